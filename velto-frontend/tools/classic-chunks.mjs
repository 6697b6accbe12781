// The chunks a document runs at its start, run by classic scripts in its head instead of as
// module scripts: WebKit takes several times longer to prepare a module script than a classic one
// of the same code. The main document runs so its entry and what its start loads whatever the
// window (and all they import); another document those of them its entry imports. Each such chunk
// becomes a function, run once by a script of its own in the head (deferred: after the document
// is parsed, in order, before its module scripts), that keeps its exports in one registry object
// under the chunk's name. A chunk that every document loading it runs after those reads their
// exports from the registry instead of importing them; a dynamic import of one reads it when the
// document ran it. Its module file is a facade of the same exports, which runs the chunk's script
// (and those of what it imports that the document did not run) as modules where the document did
// not: a chunk of the main start that the overlays load later, say. The preloads of dynamic
// imports leave the classic chunks out. Vue's runtime, which they may import, runs from a classic
// script of its own before them (classicRuntime).
//
// Checked here (the build fails otherwise): a classic chunk imports classic chunks alone (or Vue's
// runtime), no export of one is written after its declaration (the registry holds values, not
// live bindings), no two import each other, each document runs each after every chunk it imports
// and the main one its entry last, and each script parses.
import { createHash } from 'node:crypto';
import { Script } from 'node:vm';
import { parseAst } from 'vite';

export const REGISTRY = '__dravel_chunks__';

// A chunk's code (`code`: its own, its imports and export list taken out) as a classic script that
// `emitFile`s (`context`: the plug-in's) as `<stem>.classic.<hash>.js`, whose name it returns. The
// script runs the code once in a function, strict as a module is, with `this` undefined at its top
// level, after `prologue`; the function's frozen result holds the exports (`exports`: [local,
// exported] pairs, each exported name written as a property by `property`) and goes to `into` (the
// left side of an assignment and its operator). The build fails (`name` names the chunk) when an
// export is written after its declaration (in `ast`, the chunk's code parsed): the result holds
// values, not live bindings; or when the script does not parse.
function emitClassic(context, { name, ast, code, exports, property, into, stem, prologue = '' }) {
  const written = writtenNames(ast);
  const reassigned = exports.filter(([local]) => written.has(local));
  if (reassigned.length) throw new Error(`${name}: exports written after their declaration: ${reassigned.map(([l]) => l).join(' ')}`);
  const script = `${into}function(){"use strict";${prologue}${code}\nreturn Object.freeze({${exports.map(([l, n]) => `${property(n)}:${l}`).join(',')}})}.call(void 0);\n`;
  new Script(script, { filename: name }); // a syntax error fails the build
  const hash = createHash('sha256').update(script).digest('base64url').slice(0, 8);
  const fileName = `${stem}.classic.${hash}.js`;
  context.emitFile({ type: 'asset', fileName, source: script });
  return fileName;
}

// A module of the same exports (`exports` and `property` as emitClassic's) read from the value of
// the expression `source`: a classic script's result.
const facade = (exports, source, property) =>
  `const{${exports.map(([, n], i) => `${property(n)}:r${i}`).join(',')}}=${source};export{${exports.map(([, n], i) => `r${i} as ${property(n)}`).join(',')}};\n`;

// Vue's runtime (the chunk `chunk` of its packages that every window loads) is run by a classic
// script in each document's head, which the parser runs before any module script: WebKit takes
// several times longer to load a module script than a classic one of the same code (a warm
// Preferences start spends about 6 ms less before its app starts). The classic script keeps the
// runtime's exports in the global `global`; the chunk's module file becomes a facade that exports
// them under the same names, so every other chunk imports it as before. The runtime imports nothing
// and no export is reassigned after it runs, so the facade's bindings are the runtime's own
// (checked here: the build fails otherwise).
export function classicRuntime({ chunk: runtimeName, global }) {
  return {
    name: 'dravel-classic-runtime',
    enforce: 'post',
    generateBundle(_, bundle) {
      const chunk = Object.values(bundle).find((c) => c.type === 'chunk' && c.name === runtimeName);
      if (!chunk) throw new Error(`no ${runtimeName} chunk`);
      if (chunk.imports.length || chunk.dynamicImports.length) throw new Error(`${runtimeName} imports other chunks`);
      const tail = /export\s*\{([^}]*)\};?\s*$/.exec(chunk.code);
      if (!tail) throw new Error(`${runtimeName} does not end with its export list`);
      const body = chunk.code.slice(0, tail.index);
      if (/\bimport\s*[.(]|^\s*(import|export)\b/m.test(body)) throw new Error(`${runtimeName} has imports or exports of its own`);
      const pairs = tail[1].split(',').map((s) => s.trim()).filter(Boolean).map((s) => {
        const [local, name = local] = s.split(/\s+as\s+/);
        if (![local, name].every((n) => /^[A-Za-z_$][\w$]*$/.test(n))) throw new Error(`${runtimeName}: export ${s}`);
        return [local, name];
      });
      // An export written after its declaration would need a live binding the facade cannot give:
      // emitClassic fails the build on it.
      const plain = (n) => n;
      const fileName = emitClassic(this, {
        name: runtimeName, ast: parseAst(chunk.code), code: body, exports: pairs, property: plain,
        into: `globalThis.${global}=`, stem: chunk.fileName.replace(/[^/]*$/, '') + runtimeName,
      });
      chunk.code = facade(pairs, `globalThis.${global}`, plain);
      const documents = Object.values(bundle).filter((a) => a.type === 'asset' && a.fileName.endsWith('.html'));
      if (documents.length < 2) throw new Error('the documents are not in the bundle yet');
      for (const doc of documents) {
        const html = String(doc.source);
        const at = html.indexOf('<script type="module"');
        if (at < 0) throw new Error(`${doc.fileName}: no module script`);
        doc.source = `${html.slice(0, at)}<script src="/${fileName}"></script>\n  ${html.slice(at)}`;
      }
    },
  };
}

// The names of a program's top-level bindings that it assigns to or updates anywhere (an inner
// binding of the same name, as minified code reuses names, is not one of them).
export function writtenNames(ast) {
  const names = new Set();
  const patternNames = (node, out = []) => {
    if (!node) return out;
    if (node.type === 'Identifier') out.push(node.name);
    else if (node.type === 'ArrayPattern') node.elements.forEach((e) => patternNames(e, out));
    else if (node.type === 'ObjectPattern') node.properties.forEach((p) => patternNames(p.type === 'RestElement' ? p.argument : p.value, out));
    else if (node.type === 'AssignmentPattern') patternNames(node.left, out);
    else if (node.type === 'RestElement') patternNames(node.argument, out);
    return out;
  };
  const isFunction = (n) => /^(FunctionDeclaration|FunctionExpression|ArrowFunctionExpression)$/.test(n?.type);
  // The `var`s of a function's body, not those of the functions in it.
  const vars = (node, out) => {
    if (!node || typeof node.type !== 'string' || isFunction(node)) return out;
    if (node.type === 'VariableDeclaration' && node.kind === 'var') node.declarations.forEach((d) => patternNames(d.id, out));
    for (const value of Object.values(node))
      if (Array.isArray(value)) value.forEach((v) => vars(v, out));
      else if (value && typeof value === 'object' && value.type) vars(value, out);
    return out;
  };
  // The block-scoped declarations among a list of statements (functions too: the code is strict).
  const lexical = (statements) =>
    statements.flatMap((st) => {
      const d = st.type === 'ExportNamedDeclaration' ? st.declaration : st;
      if (d?.type === 'VariableDeclaration' && d.kind !== 'var') return d.declarations.flatMap((x) => patternNames(x.id));
      if ((d?.type === 'FunctionDeclaration' || d?.type === 'ClassDeclaration') && d.id) return [d.id.name];
      if (d?.type === 'ImportDeclaration') return d.specifiers.map((x) => x.local.name);
      return [];
    });
  const top = new Set();
  const write = (scope, node) => {
    for (const name of patternNames(node)) {
      let s = scope;
      while (s && !s.names.has(name)) s = s.up;
      if (s?.names === top) names.add(name);
    }
  };
  const visit = (node, scope) => {
    if (!node || typeof node.type !== 'string') return;
    let inner = scope;
    const open = (list) => (inner = { names: new Set(list), up: scope });
    if (node.type === 'Program') {
      for (const n of [...lexical(node.body), ...vars(node, [])]) top.add(n);
      inner = { names: top, up: null };
    } else if (isFunction(node)) {
      open([...node.params.flatMap((p) => patternNames(p)), ...(node.type === 'FunctionExpression' && node.id ? [node.id.name] : []), ...vars(node.body, []), ...(node.body.type === 'BlockStatement' ? lexical(node.body.body) : [])]);
    } else if (node.type === 'BlockStatement' || node.type === 'StaticBlock') open(lexical(node.body));
    else if (node.type === 'SwitchStatement') open(lexical(node.cases.flatMap((c) => c.consequent)));
    else if (/^For(In|Of)?Statement$/.test(node.type)) {
      const d = node.type === 'ForStatement' ? node.init : node.left;
      open(d?.type === 'VariableDeclaration' && d.kind !== 'var' ? d.declarations.flatMap((x) => patternNames(x.id)) : []);
    } else if (node.type === 'CatchClause') open(patternNames(node.param));
    else if (node.type === 'ClassExpression' && node.id) open([node.id.name]);
    if (node.type === 'AssignmentExpression') write(inner, node.left);
    if (node.type === 'UpdateExpression') write(inner, node.argument);
    if ((node.type === 'ForInStatement' || node.type === 'ForOfStatement') && node.left.type !== 'VariableDeclaration') write(inner, node.left);
    // A function's body shares the scope of its parameters.
    const body = isFunction(node) && node.body.type === 'BlockStatement' ? node.body : null;
    for (const [k, value] of Object.entries(node)) {
      if (k === 'type') continue;
      if (body && value === body) body.body.forEach((st) => visit(st, inner));
      else if (Array.isArray(value)) value.forEach((v) => visit(v, inner));
      else if (value && typeof value === 'object') visit(value, inner);
    }
  };
  visit(ast, null);
  return names;
}

function walk(node, visit) {
  if (!node || typeof node.type !== 'string') return;
  visit(node);
  for (const value of Object.values(node)) {
    if (Array.isArray(value)) value.forEach((v) => walk(v, visit));
    else if (value && typeof value === 'object') walk(value, visit);
  }
}

const nameOf = (node) => (node.type === 'Identifier' ? node.name : node.value);
const key = (fileName) => fileName.replace(/^.*\//, '').replace(/\.js$/, '');
const read = (name) => `globalThis.${REGISTRY}[${JSON.stringify(key(name))}]`;
// The file a relative specifier of `from` names ("./x.js" in _build/y.js: "_build/x.js").
const target = (from, specifier) => (specifier.startsWith('./') ? from.replace(/[^/]*$/, '') + specifier.slice(2) : null);
const literal = (node) =>
  node.type === 'Literal' && typeof node.value === 'string' ? node.value : node.type === 'TemplateLiteral' && !node.expressions.length ? node.quasis[0].value.cooked : null;

// Destructuring of the registry's entry for an import declaration's specifiers.
function binding(decl, source) {
  const parts = [];
  let whole = null;
  for (const s of decl.specifiers) {
    if (s.type === 'ImportNamespaceSpecifier') whole = s.local.name;
    else parts.push(`${JSON.stringify(s.type === 'ImportDefaultSpecifier' ? 'default' : nameOf(s.imported))}:${s.local.name}`);
  }
  return [whole && `const ${whole}=${source};`, parts.length && `const{${parts.join(',')}}=${source};`].filter(Boolean).join('');
}

// A dynamic import of a classic chunk: its registry entry when its document ran it, else its facade.
const imported = (file) => `(${read(file)}?Promise.resolve(${read(file)}):import(${JSON.stringify(`/${file}`)}))`;

// Edits of a chunk's code. Its static imports of the chunks in `direct` read the registry (at the
// start, before any code); its dynamic imports of classic chunks read it when their document ran
// them. In a classic chunk (`inClassic`) every static import must be of `direct` or Vue's runtime
// (`runtime`: its facade's file and global), the other dynamic imports name their files from the
// site's root, `import.meta` is the chunk's own, and the export list goes (returned).
function rewrite(chunk, ast, { classic, direct, runtime, inClassic }) {
  const edits = [];
  const head = [];
  let exports;
  for (const node of ast.body) {
    if (node.type === 'ImportDeclaration') {
      const file = target(chunk.fileName, node.source.value);
      const source = inClassic && file === runtime.fileName ? `globalThis.${runtime.global}` : direct.has(file) ? read(file) : null;
      if (!source) {
        if (inClassic) throw new Error(`${chunk.fileName}: a classic chunk imports ${node.source.value}, which its documents do not run before it`);
        continue;
      }
      head.push(binding(node, source));
      edits.push([node.start, node.end, '']);
    } else if (inClassic && node.type === 'ExportNamedDeclaration' && !node.source && !node.declaration) {
      exports = node.specifiers.map((s) => [s.local.name, nameOf(s.exported)]);
      edits.push([node.start, node.end, '']);
    } else if (inClassic && /^Export/.test(node.type)) throw new Error(`${chunk.fileName}: a classic chunk with ${node.type}`);
  }
  walk(ast, (node) => {
    if (node.type === 'ImportExpression') {
      const specifier = literal(node.source);
      const file = specifier && target(chunk.fileName, specifier);
      if (file && classic.has(file)) edits.push([node.start, node.end, imported(file)]);
      else if (inClassic) {
        if (!file) throw new Error(`${chunk.fileName}: a classic chunk imports a module it cannot name: ${specifier ?? 'an expression'}`);
        edits.push([node.source.start, node.source.end, JSON.stringify(`/${file}`)]);
      }
    } else if (inClassic && node.type === 'MetaProperty' && node.meta.name === 'import') edits.push([node.start, node.end, '__meta__']);
  });
  let code = chunk.code;
  for (const [start, end, text] of edits.sort((a, b) => b[0] - a[0])) {
    if (start < 0 || end > code.length) throw new Error(`${chunk.fileName}: an edit out of the code`);
    code = code.slice(0, start) + text + code.slice(end);
  }
  return { code: head.join('') + code, exports };
}

// The preloads of a chunk's dynamic imports (Vite's `__vite__mapDeps` table of files) without the
// classic chunks: their code runs from the documents' heads (or through their facades).
function withoutClassicPreloads(code, classic) {
  const table = /__vite__mapDeps=\(i,m=__vite__mapDeps,d=\(m\.f\|\|\(m\.f=(\[[^\]]*\])\)\)\)=>i\.map\(i=>d\[i\]\);/.exec(code);
  if (!table) {
    if (code.includes('__vite__mapDeps')) throw new Error('a table of preloads this build cannot read');
    return code;
  }
  const files = JSON.parse(table[1]);
  const index = [];
  let n = 0;
  files.forEach((f, i) => (index[i] = classic.has(f) ? undefined : n++));
  const kept = files.filter((f) => !classic.has(f));
  const start = table.index + table[0].indexOf(table[1]);
  const rest = code.slice(0, start) + JSON.stringify(kept) + code.slice(start + table[1].length);
  return rest.replace(/__vite__mapDeps\(\[([\d,]*)\]\)/g, (_, list) => `__vite__mapDeps([${list.split(',').filter((i) => i !== '' && index[+i] !== undefined).map((i) => index[+i]).join(',')}])`);
}

// The chunks `from` reaches through static imports (and dynamic ones too when `dynamic`).
function reach(bundle, from, dynamic) {
  const seen = new Set();
  const pending = [...from];
  while (pending.length) {
    const name = pending.pop();
    if (seen.has(name) || !bundle[name]) continue;
    seen.add(name);
    pending.push(...bundle[name].imports, ...(dynamic ? bundle[name].dynamicImports : []));
  }
  return seen;
}

// `names` in an order where each comes after every one of them it imports (`importsOf`), after
// those it may import later (`laterOf`) where that makes no cycle, and `last` as late as it can;
// a cycle of the first fails.
export function ordered(names, importsOf, laterOf = () => [], last = undefined) {
  const order = [];
  const state = new Map();
  const visit = (name, path) => {
    if (state.get(name) === 'done') return;
    if (state.get(name) === 'open') throw new Error(`classic chunks import each other: ${[...path, name].join(' -> ')}`);
    state.set(name, 'open');
    for (const dep of importsOf(name)) if (names.has(dep)) visit(dep, [...path, name]);
    for (const dep of laterOf(name)) if (names.has(dep) && !state.has(dep) && !reaches(dep, name)) visit(dep, [...path, name]);
    state.set(name, 'done');
    order.push(name);
  };
  // Whether `from` reaches `to` through imports of the first kind.
  const reaches = (from, to, seen = new Set()) =>
    from === to || (!seen.has(from) && (seen.add(from), importsOf(from).some((d) => names.has(d) && reaches(d, to, seen))));
  [...names].sort((a, b) => (a === last) - (b === last) || (a < b ? -1 : 1)).forEach((n) => visit(n, []));
  return order;
}

// A document's classic scripts: each after every chunk it imports, and those all among them.
export function checkHead(doc, scripts, importsOf) {
  const at = new Map(scripts.map((s, i) => [s, i]));
  for (const [i, name] of scripts.entries())
    for (const dep of importsOf(name)) {
      if (!at.has(dep)) throw new Error(`${doc}: ${name} imports ${dep}, which the document does not run`);
      if (at.get(dep) > i) throw new Error(`${doc}: ${name} runs before ${dep}, which it imports`);
    }
}

// `mainEntry`: the main document's entry chunk; `start`: which chunks it runs at its start beyond
// its entry's own imports (a test of the ids of a chunk's modules); `runtime`: Vue's runtime chunk's
// name and global (classicRuntime). Each other document runs the classic chunks its entry imports.
// `order`, for a test: the order of a document's classic scripts, given the one this plug-in chose.
export function classicChunks({ mainEntry, start, runtime, order: reorder = (doc, order) => order }) {
  return {
    name: 'dravel-classic-chunks',
    enforce: 'post',
    // After Vite's own work on the chunks (the preloads of their dynamic imports) and documents.
    generateBundle: { order: 'post', handler: generate },
  };
  function generate(_, bundle) {
    const chunks = Object.values(bundle).filter((c) => c.type === 'chunk');
    const runtimeChunk = chunks.find((c) => c.name === runtime.chunk);
    const entry = chunks.find((c) => c.isEntry && c.name === mainEntry);
    if (!runtimeChunk || !entry) throw new Error(`no ${runtime.chunk} or ${mainEntry} chunk`);
    const seeds = [entry.fileName, ...chunks.filter((c) => c.moduleIds.some((id) => start.test(id))).map((c) => c.fileName)];
    const classic = reach(bundle, seeds, false);
    classic.delete(runtimeChunk.fileName);
    const importsOf = (name) => bundle[name].imports.filter((i) => i !== runtimeChunk.fileName);
    // A chunk runs after those it may import later too, where it can: the entry, which starts the
    // document, runs last, when the chunks its start loads have.
    const order = ordered(classic, importsOf, (name) => bundle[name].dynamicImports, entry.fileName);
    if (order.at(-1) !== entry.fileName) throw new Error(`${entry.fileName} does not run last: a chunk of the start imports it`);

    // Each document's classic chunks: the main one's all, another's those its entry imports.
    const documents = Object.values(bundle).filter((a) => a.type === 'asset' && a.fileName.endsWith('.html'));
    if (documents.length < 2) throw new Error('the documents are not in the bundle yet');
    const docs = documents.map((doc) => {
      const src = /<script type="module"[^>]*\ssrc="\/([^"]+)"/.exec(String(doc.source))?.[1];
      if (!src || !bundle[src]?.isEntry) throw new Error(`${doc.fileName}: no module script of an entry chunk`);
      const own = src === entry.fileName ? classic : reach(bundle, [src], false);
      if (src !== entry.fileName && own.has(entry.fileName)) throw new Error(`${doc.fileName}: its entry imports the main document's entry`);
      return { doc, src, head: reorder(doc.fileName, order.filter((n) => own.has(n))), reached: reach(bundle, [src], true) };
    });
    for (const { doc, head } of docs) checkHead(doc.fileName, head, importsOf);
    // A chunk reads a classic chunk it imports from the registry when every document that can
    // load it has run that chunk before: in the main document all.
    const direct = (chunk) =>
      new Set([...classic].filter((c) => docs.every(({ reached, head }) => !reached.has(chunk.fileName) || head.includes(c))));

    const scripts = new Map();
    for (const name of order) {
      const chunk = bundle[name];
      const ast = parseAst(chunk.code);
      const { code, exports = [] } = rewrite(chunk, ast, { classic, direct: classic, runtime: { fileName: runtimeChunk.fileName, global: runtime.global }, inClassic: true });
      // Run once, from the head or through the facade.
      const meta = code.includes('__meta__') ? `const __meta__={url:new URL(${JSON.stringify(`/${name}`)},document.baseURI).href,resolve:(s)=>new URL(s,__meta__.url).href};` : '';
      const fileName = emitClassic(this, {
        name, ast, exports, property: JSON.stringify, prologue: meta, code: withoutClassicPreloads(code, classic),
        into: `(globalThis.${REGISTRY}??={})[${JSON.stringify(key(name))}]??=`, stem: name.replace(/\.js$/, ''),
      });
      scripts.set(name, fileName);
      // The facade runs the chunks it imports (those its documents may not have run), then the
      // chunk's script, as modules, when its document has not.
      const ran = direct(chunk);
      const deps = importsOf(name).filter((d) => !ran.has(d)).map((d) => `import"./${d.replace(/^.*\//, '')}";`).join('');
      chunk.code = `${deps}import"./${fileName.replace(/^.*\//, '')}";${facade(exports, read(name), JSON.stringify)}`;
    }
    for (const chunk of chunks) {
      if (classic.has(chunk.fileName) || chunk === runtimeChunk) continue;
      chunk.code = withoutClassicPreloads(rewrite(chunk, parseAst(chunk.code), { classic, direct: direct(chunk), runtime: {}, inClassic: false }).code, classic);
    }

    // Each document's classic scripts before its module script, and the style sheets of their
    // chunks; no preloads of their facades.
    for (const { doc, head, src } of docs) {
      let html = String(doc.source);
      for (const name of head) html = html.replace(new RegExp(`\\s*<link rel="(?:modulepreload|prefetch)"[^>]*href="/${name.replace(/[.$]/g, '\\$&')}">`), '');
      const sheets = head.flatMap((n) => [...(bundle[n].viteMetadata?.importedCss ?? [])]).filter((css) => !html.includes(`href="/${css}"`));
      // Fetched as a module script is (crossorigin): a file fetched otherwise by another document
      // (a facade's import in the overlays') would not be the web process's copy in memory, and the
      // window opened again would ask for it again.
      const tags = [...sheets.map((css) => `<link rel="stylesheet" crossorigin href="/${css}">`), ...head.map((n) => `<script defer crossorigin src="/${scripts.get(n)}"></script>`)];
      // The main document's entry is one of them: its module script goes.
      const module = /<script type="module"[^>]*><\/script>/.exec(html);
      const rest = head.includes(src) ? html.slice(module.index + module[0].length).replace(/^\s*/, '\n  ') : html.slice(module.index);
      doc.source = `${html.slice(0, module.index)}${tags.map((t) => `${t}\n  `).join('').trimEnd()}${head.includes(src) ? '' : '\n  '}${rest}`;
    }
  }
}
