// Help from the keymap JSON schema: completion of property names and values, a check of the text
// against the schema and hover descriptions. The schema is generated from the engine's keymap
// tables when the pages are built and served with them, at the path of the address the engine
// writes as "$schema". Without it (a failed fetch) the editor offers none of these.
import JSON5 from 'json5';
import { syntaxTree } from '@codemirror/language';
import { KEYMAP_SCHEMA_PATH } from '../generated/vocabulary.js';

// A build may point elsewhere with VITE_KEYMAP_SCHEMA_URL.
export const KEYMAP_SCHEMA_URL = import.meta.env?.VITE_KEYMAP_SCHEMA_URL || KEYMAP_SCHEMA_PATH;

export async function fetchKeymapSchema(url = KEYMAP_SCHEMA_URL, fetchImpl = (...a) => globalThis.fetch(...a)) {
  if (!url) return null;
  try {
    const res = await fetchImpl(url);
    if (!res.ok) {
      console.warn('[keymap-editor] schema fetch HTTP', res.status);
      return null;
    }
    return await res.json();
  } catch (e) {
    console.warn('[keymap-editor] failed to fetch schema:', e);
    return null;
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function pointer(root, ref) {
  if (typeof ref !== 'string' || !ref.startsWith('#')) return undefined;
  return ref
    .slice(1)
    .split('/')
    .filter(Boolean)
    .map((p) => decodeURIComponent(p).replace(/~1/g, '/').replace(/~0/g, '~'))
    .reduce((node, part) => (isObject(node) || Array.isArray(node) ? node[part] : undefined), root);
}

// The schemas that a schema stands for, references followed and combinations opened.
export function expand(root, schema, seen = new Set()) {
  if (!isObject(schema) || seen.has(schema)) return [];
  seen.add(schema);
  const own = schema.$ref ? expand(root, pointer(root, schema.$ref), seen) : [];
  const parts = ['allOf', 'anyOf', 'oneOf'].flatMap((k) => (Array.isArray(schema[k]) ? schema[k] : []));
  return [schema, ...own, ...parts.flatMap((s) => expand(root, s, seen))];
}

function child(root, schemas, segment) {
  return schemas.flatMap((s) => {
    if (typeof segment === 'number') {
      if (Array.isArray(s.prefixItems) && s.prefixItems[segment]) return expand(root, s.prefixItems[segment]);
      return isObject(s.items) ? expand(root, s.items) : [];
    }
    if (isObject(s.properties) && s.properties[segment]) return expand(root, s.properties[segment]);
    const patterns = Object.entries(s.patternProperties ?? {}).filter(([p]) => {
      try {
        return new RegExp(p, 'u').test(segment);
      } catch {
        return false;
      }
    });
    if (patterns.length) return patterns.flatMap(([, sub]) => expand(root, sub));
    return isObject(s.additionalProperties) ? expand(root, s.additionalProperties) : [];
  });
}

export const schemasAt = (root, path) => path.reduce((schemas, seg) => child(root, schemas, seg), expand(root, root));

const unquote = (text) => (/^["']/.test(text) && text.length >= 2 ? text.slice(1, -1) : text);
const VALUES = new Set(['String', 'Number', 'True', 'False', 'Null', 'Object', 'Array']);

// The path from the root value to `node`: property names and array positions.
export function pathOf(state, node) {
  const path = [];
  for (let n = node, parent = node.parent; parent; n = parent, parent = parent.parent) {
    if (parent.name === 'Property' && n.name !== 'PropertyName') {
      const name = parent.getChild('PropertyName');
      if (name) path.unshift(unquote(state.doc.sliceString(name.from, name.to)));
    } else if (parent.name === 'Array') {
      let index = 0;
      for (let c = parent.firstChild; c && c.from < n.from; c = c.nextSibling) if (VALUES.has(c.name)) index++;
      path.unshift(index);
    }
  }
  return path;
}

const describe = (schemas) => schemas.map((s) => s.markdownDescription ?? s.description).find((d) => typeof d === 'string' && d !== '');

// Completion: property names inside an object, enumerated values after a colon or in an array.
export function schemaCompletion(schema) {
  return (context) => {
    const tree = syntaxTree(context.state);
    const node = tree.resolveInner(context.pos, -1);
    const word = context.matchBefore(/["']?[\w$-]*/);
    const from = word ? word.from : context.pos;
    let container = null;
    let keys = false;
    if (node.name === 'PropertyName') {
      container = node.parent?.parent;
      keys = true;
    } else if (node.name === 'Object' || node.name === '{') {
      container = node.name === 'Object' ? node : node.parent;
      keys = true;
    } else if (node.name === 'String' && node.parent?.name === 'Object') {
      container = node.parent;
      keys = true;
    }
    if (keys && container) {
      const schemas = schemasAt(schema, pathOf(context.state, container));
      const names = [...new Set(schemas.flatMap((s) => Object.keys(s.properties ?? {})))];
      if (!names.length) return null;
      return {
        from,
        options: names.map((name) => ({
          label: name,
          type: 'property',
          apply: JSON.stringify(name),
          info: describe(child(schema, schemas, name)),
        })),
      };
    }
    const valueNode = node.name === 'PropertyColon' || node.name === 'Property' ? node : VALUES.has(node.name) ? node : null;
    if (!valueNode) return null;
    let path;
    if (valueNode.name === 'PropertyColon' || valueNode.name === 'Property') {
      const property = valueNode.name === 'Property' ? valueNode : valueNode.parent;
      const name = property.getChild('PropertyName');
      if (!name) return null;
      path = [...pathOf(context.state, property), unquote(context.state.doc.sliceString(name.from, name.to))];
    } else {
      path = pathOf(context.state, valueNode);
    }
    const values = schemasAt(schema, path).flatMap((s) => [...(Array.isArray(s.enum) ? s.enum : []), ...('const' in s ? [s.const] : [])]);
    const unique = [...new Set(values.map((v) => JSON.stringify(v)))];
    if (!unique.length) return null;
    return { from: VALUES.has(valueNode.name) ? valueNode.from : from, options: unique.map((v) => ({ label: v, type: 'enum', apply: v })) };
  };
}

// A completion source whose single-quoted insertions become double-quoted ones.
export function quoteCompletionsDouble(source) {
  const convert = (result) => {
    if (!result) return result;
    return {
      ...result,
      options: result.options.map((o) => {
        const text = o.apply;
        if (typeof text !== 'string' || text.length < 2 || !text.startsWith("'") || !text.endsWith("'")) return o;
        const inner = text.slice(1, -1).replace(/\\'/g, "'").replace(/"/g, '\\"');
        return { ...o, apply: `"${inner}"` };
      }),
    };
  };
  return (context) => {
    const result = source(context);
    return result && typeof result.then === 'function' ? result.then(convert) : convert(result);
  };
}

const TYPES = {
  string: (v) => typeof v === 'string',
  number: (v) => typeof v === 'number',
  integer: (v) => Number.isInteger(v),
  boolean: (v) => typeof v === 'boolean',
  object: isObject,
  array: Array.isArray,
  null: (v) => v === null,
};

// Findings of one value against one schema: {path, message}. Alternatives (anyOf, oneOf) are
// met by any one of them; when none is, the findings of the closest one are given.
function check(root, value, schema, path, out) {
  if (schema === false) {
    out.push({ path, message: 'No value is allowed here' });
    return;
  }
  if (!isObject(schema)) return;
  // A keymap reference ({"$ref": "/vars/..."}) stands for a value the engine looks up.
  if (isObject(value) && typeof value.$ref === 'string') return;
  if (schema.$ref) check(root, value, pointer(root, schema.$ref), path, out);
  const types = schema.type === undefined ? [] : [].concat(schema.type);
  if (types.length && !types.some((t) => TYPES[t]?.(value))) {
    out.push({ path, message: `Expected ${types.join(' or ')}` });
    return;
  }
  if (Array.isArray(schema.enum) && !schema.enum.some((e) => JSON.stringify(e) === JSON.stringify(value))) {
    out.push({ path, message: `Value must be one of ${schema.enum.map((e) => JSON.stringify(e)).join(', ')}` });
    return;
  }
  if ('const' in schema && JSON.stringify(schema.const) !== JSON.stringify(value)) {
    out.push({ path, message: `Value must be ${JSON.stringify(schema.const)}` });
    return;
  }
  const findings = (sub) => {
    const found = [];
    check(root, value, sub, path, found);
    return found;
  };
  if (isObject(value)) {
    for (const name of Array.isArray(schema.required) ? schema.required : [])
      if (!(name in value)) out.push({ path, message: `Missing property "${name}"` });
    if (schema.additionalProperties === false) {
      const known = Object.keys(schema.properties ?? {});
      const patterns = Object.keys(schema.patternProperties ?? {});
      for (const key of Object.keys(value))
        if (!known.includes(key) && !patterns.some((p) => new RegExp(p, 'u').test(key)))
          out.push({ path: [...path, key], message: `Property "${key}" is not allowed`, onName: true });
    }
  }
  for (const sub of Array.isArray(schema.allOf) ? schema.allOf : []) check(root, value, sub, path, out);
  for (const key of ['anyOf', 'oneOf']) {
    if (!Array.isArray(schema[key]) || !schema[key].length) continue;
    const tried = schema[key].map(findings);
    if (!tried.some((f) => f.length === 0)) out.push(...tried.reduce((a, b) => (b.length < a.length ? b : a)));
  }
  if (schema.not !== undefined && findings(schema.not).length === 0) out.push({ path, message: 'Value is not allowed here' });
  if (schema.if !== undefined) {
    const branch = findings(schema.if).length === 0 ? schema.then : schema.else;
    if (branch !== undefined) check(root, value, branch, path, out);
  }
  if (isObject(value)) {
    for (const [k, v] of Object.entries(value)) {
      const own = isObject(schema.properties) && k in schema.properties ? [schema.properties[k]] : [];
      const patterns = Object.entries(schema.patternProperties ?? {}).filter(([p]) => new RegExp(p, 'u').test(k)).map(([, sub]) => sub);
      const subs = own.length || patterns.length ? [...own, ...patterns] : isObject(schema.additionalProperties) ? [schema.additionalProperties] : [];
      for (const sub of subs) check(root, v, sub, [...path, k], out);
    }
  }
  if (Array.isArray(value)) {
    value.forEach((v, i) => {
      const sub = Array.isArray(schema.prefixItems) && i < schema.prefixItems.length ? schema.prefixItems[i] : schema.items;
      if (sub !== undefined) check(root, v, sub, [...path, i], out);
    });
  }
}

// The text range of the value (or the name) at a path.
function rangeOf(state, path, onName) {
  let node = syntaxTree(state).topNode.firstChild;
  let name = null;
  for (const seg of path) {
    if (!node) return null;
    if (typeof seg === 'number') {
      let i = 0;
      let found = null;
      for (let c = node.firstChild; c; c = c.nextSibling) if (VALUES.has(c.name) && i++ === seg) found = c;
      node = found;
      name = null;
    } else {
      const property = node.getChildren('Property').find((p) => {
        const n = p.getChild('PropertyName');
        return n && unquote(state.doc.sliceString(n.from, n.to)) === seg;
      });
      if (!property) return null;
      name = property.getChild('PropertyName');
      node = property.lastChild && VALUES.has(property.lastChild.name) ? property.lastChild : null;
    }
  }
  const target = onName && name ? name : node;
  return target ? { from: target.from, to: target.to } : null;
}

export function schemaDiagnostics(schema, state) {
  let value;
  try {
    value = JSON5.parse(state.doc.toString());
  } catch {
    return [];
  }
  const found = [];
  check(schema, value, schema, [], found);
  const seen = new Set();
  return found.filter((f) => {
    const key = JSON.stringify([f.path, f.message]);
    return !seen.has(key) && seen.add(key);
  }).map((f) => {
    const range = rangeOf(state, f.path, f.onName) ?? { from: 0, to: 0 };
    return { ...range, severity: 'warning', message: f.message, source: 'schema' };
  });
}

// Findings of the schema check that only add noise.
export const keepFinding = (d) =>
  !d.message.includes(', undefined') && !(d.from === 0 && d.to === 0 && d.message.startsWith('Expected one of'));

// The first syntax error of a JSON5 text, at its line and column.
export function parseDiagnostics(state) {
  try {
    JSON5.parse(state.doc.toString());
    return [];
  } catch (e) {
    const line = Math.min(Math.max(e.lineNumber ?? 1, 1), state.doc.lines);
    const at = Math.min(state.doc.line(line).from + Math.max((e.columnNumber ?? 1) - 1, 0), state.doc.length);
    return [{ from: at, to: Math.min(at + 1, state.doc.length), severity: 'error', message: e.message, source: 'json5' }];
  }
}

export function schemaHover(schema) {
  return (view, pos) => {
    const node = syntaxTree(view.state).resolveInner(pos, 1);
    if (node.name !== 'PropertyName') return null;
    const property = node.parent;
    const path = [...pathOf(view.state, property), unquote(view.state.doc.sliceString(node.from, node.to))];
    const text = describe(schemasAt(schema, path));
    if (!text) return null;
    return {
      pos: node.from,
      end: node.to,
      create: () => {
        const dom = document.createElement('div');
        const p = document.createElement('p');
        p.textContent = text;
        dom.append(p);
        return { dom };
      },
    };
  };
}

// A hover result with nothing to show is dropped; one whose element cannot be made is kept.
export function filterHover(source) {
  return async (view, pos, side) => {
    const result = await source(view, pos, side);
    if (!result) return null;
    try {
      const { dom } = result.create(view);
      if ((dom?.textContent ?? '').replace(/\s/g, '') === '') return null;
    } catch {
      return result;
    }
    return result;
  };
}
