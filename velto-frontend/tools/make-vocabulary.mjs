// The keymap's vocabulary for the pages, read from the tables the engine's loader reads (action
// kinds and their members, binding types, directive, activation and trigger names, layer, keymap
// and custom-modifier members, key names, the schema address), written as a module the pages
// import and as the keymap JSON schema the editor fetches. A table that cannot be found stops the
// build: the pages never fall back to a copy of their own. The same module carries the labels and
// pages of the UI program's windows, read from its window table.
//   node make-vocabulary.mjs            writes src/generated/vocabulary.js and keymap.schema.json
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '../..');
export const SOURCES = {
  actions: 'velto-lib/layer_schema/action.hpp',
  actionReader: 'velto-lib/layer_schema/action_reader.cpp',
  configReader: 'velto-lib/layer_schema/config_reader.cpp',
  keys: 'velto-lib/key/virtual_key.cpp',
  writer: 'velto-engine/config/keymap_writer.hpp',
};

const fail = (what, file) => {
  throw new Error(`make-vocabulary: cannot read ${what} from ${file}`);
};
const strings = (text) => [...text.matchAll(/"([^"]*)"/g)].map((m) => m[1]);

// The body of `name(...) {` up to its closing brace at the start of a line.
function functionBody(source, signature, file) {
  const at = source.indexOf(signature);
  if (at < 0) fail(signature, file);
  const end = source.indexOf('\n}\n', at);
  return source.slice(at, end < 0 ? undefined : end);
}

// A `constexpr std::array<std::string_view, N> NAME = {...};` as its texts, checked against N.
function nameArray(source, name, file) {
  const m = source.match(new RegExp(`std::array<std::string_view,\\s*(\\d+)>\\s+${name}\\s*=\\s*\\{([^;]*)\\};`));
  if (!m) fail(name, file);
  const names = strings(m[2]);
  if (names.length !== Number(m[1])) fail(`${name} (${names.length} of ${m[1]} names)`, file);
  return names;
}

// The members a reader takes, from its `name == "..."` tests.
const membersRead = (body) => [...body.matchAll(/name == "([^"]+)"/g)].map((m) => m[1]);

export function readVocabulary(root = REPO) {
  const read = (key) => readFileSync(resolve(root, SOURCES[key]), 'utf8');
  const actions = read('actions');
  const count = Number(actions.match(/ACTION_KIND_COUNT = (\d+);/)?.[1] ?? fail('ACTION_KIND_COUNT', SOURCES.actions));
  // A row: kind, keymap name, trigger name, family, stability, window, once per press, member,
  // member kind.
  const row = /\{ActionKind::(\w+),\s*"(\w+)",\s*"(\w+)",\s*ActionFamily::\w+,\s*ActionStability::\w+,\s*"\w*",\s*(?:true|false),\s*"(\w*)",\s*ActionMember::(\w+)\}/g;
  const actionKinds = [...actions.matchAll(row)].map(([, , name, trigger, member, memberKind]) => ({ name, trigger, member, memberKind }));
  if (actionKinds.length !== count) fail(`ACTION_KINDS (${actionKinds.length} of ${count} rows)`, SOURCES.actions);

  const config = read('configReader');
  const bindingTypes = [...config.matchAll(/\{BindingType::\w+,\s*"(\w+)",\s*\{([^}]*)\},\s*("(\w*)"|\{\})/g)].map(([, name, required, , timing]) => ({
    name,
    required: strings(required),
    timing: timing ?? '',
  }));
  const typeCount = Number(config.match(/std::array<BindingTypeRow, (\d+)> BINDING_TYPES/)?.[1] ?? fail('BINDING_TYPES', SOURCES.configReader));
  if (bindingTypes.length !== typeCount) fail(`BINDING_TYPES (${bindingTypes.length} of ${typeCount} rows)`, SOURCES.configReader);
  const bindingBody = functionBody(config, 'read_binding_object(const Json& object', SOURCES.configReader);
  const bindingMembers = [...bindingBody.matchAll(/object\.find\("(\w+)"\)/g)].map((m) => m[1]);

  const actionReader = read('actionReader');
  const whenMembers = membersRead(functionBody(actionReader, 'read_when_clause(const Json& value', SOURCES.actionReader));

  const keys = read('keys');
  const keyNames = [...keys.matchAll(/\{VirtualKey::\w+,\s*"\w+",\s*"([^"]+)",/g)].map((m) => m[1].replace(/\\\\/g, '\\'));
  const keyCount = Number(keys.match(/NAMED_KEY_COUNT = (\d+);/)?.[1] ?? fail('NAMED_KEY_COUNT', SOURCES.keys));
  if (keyNames.length !== keyCount) fail(`key names (${keyNames.length} of ${keyCount})`, SOURCES.keys);

  const address = read('writer').match(/KEYMAP_SCHEMA_URL =\s*"([^"]+)"/)?.[1] ?? fail('KEYMAP_SCHEMA_URL', SOURCES.writer);

  return {
    actionKinds,
    bindingTypes,
    bindingMembers,
    whenMembers,
    directives: nameArray(config, 'DIRECTIVE_NAMES', SOURCES.configReader),
    activations: nameArray(config, 'ACTIVATION_NAMES', SOURCES.configReader),
    triggers: nameArray(config, 'TRIGGER_NAMES', SOURCES.configReader),
    customModifierMembers: nameArray(actionReader, 'CUSTOM_MODIFIER_FIELDS', SOURCES.actionReader),
    layerMembers: membersRead(functionBody(config, 'read_layer(const Json& value', SOURCES.configReader)),
    keymapMembers: membersRead(functionBody(config, 'read_config(const Json& value, ReadContext& context)', SOURCES.configReader)),
    keyNames,
    schemaAddress: address,
  };
}

// What hover help says of each word. A word of the tables without a text here stops the build.
const KIND_TEXTS = {
  send_keys: 'Sends keys, written in key syntax ("ctrl-c", "end shift-home", "left*5").',
  action_sequence: 'Runs its "actions" one after another.',
  toggle_caps_lock: 'Toggles Caps Lock.',
  show_preferences: 'Opens the Preferences window.',
  show_cheat_sheet: 'Opens the cheat sheet.',
  edit_keymap: 'Opens the keymap editor.',
  clipboard_copy: 'Copies the selection into the clipboard slot "slot".',
  clipboard_cut: 'Cuts the selection into the clipboard slot "slot".',
  clipboard_paste: 'Pastes the clipboard slot "slot".',
  clipboard_paste_plain: 'Pastes the clipboard slot "slot" as plain text.',
  bind_window: 'Binds the active window to the window slot "slot".',
  activate_window: 'Brings the window bound to the window slot "slot" to the front.',
  hotstring: 'Types the text "text".',
  show_app_info: 'Opens the Active App window.',
  hidden_show_keyboard_map: 'Shows the keyboard map.',
  layer_push: 'Puts the layer "target" on top of the active layers.',
  layer_pop: 'Takes the top layer (or the layer "target") off the active layers.',
  layer_toggle: 'Turns the layer "target" on or off.',
  layer_swap: 'Replaces the top layer with the layer "target".',
  shell_action: 'Runs the command "command".',
  noop: 'Does nothing.',
};
const MEMBER_TEXTS = {
  keys: 'Keys in key syntax: modifiers joined to a key by "-", steps separated by spaces, "*n" repeats.',
  actions: 'The actions to run in order.',
  slot: 'The name of the slot.',
  text: 'The text to type.',
  target: 'The id of a layer.',
  command: 'The command line to run.',
};
const TYPE_TEXTS = {
  action: 'An action binding: "action" holds the action.',
  complex: 'Runs "action" on a key event named by "trigger".',
  continue: 'Looks the key up in the next active layer.',
  block: 'Swallows the key.',
  pass_to_os: 'Passes the key to the system unchanged.',
  mod_tap: 'Acts as the modifier when held, runs "tap" when tapped within "timeout_ms".',
  tap_hold: 'Runs "tap" when tapped, "hold" when held longer than "timeout_ms".',
  long_press: 'Runs "short" on a short press, "long" on a press longer than "threshold_ms".',
};
const BINDING_MEMBER_TEXTS = {
  type: 'The kind of binding; without it the object is an action.',
  when: 'Runs the clause\'s "action" in place of this one in the applications "apps" (one clause or a list).',
  label: 'A name for the binding, shown in the cheat sheet.',
  trigger: 'The key event that runs "action".',
  tap: 'The action of a tap.',
  hold: 'The action of a hold.',
  short: 'The action of a short press.',
  long: 'The action of a long press.',
  timeout_ms: 'Milliseconds that tell a tap from a hold.',
  threshold_ms: 'Milliseconds that tell a short press from a long one.',
};
const KEYMAP_TEXTS = {
  $schema: 'The address of this schema.',
  version: 'The keymap format version, "1.0".',
  custom_modifiers: 'Keys that act as modifiers, by key name: an alias ("dv") or {"alias", "tap", "timeout_ms"}.',
  vars: 'Named values the bindings refer to.',
  layers: 'The layers of the keymap, the first one at the bottom.',
  key_sequence_timeout_ms: 'Milliseconds a key sequence waits for its next key.',
  experimental_actions: 'Allows actions that are still experimental.',
};
const LAYER_TEXTS = {
  id: 'The layer\'s id, which layer actions name as "target".',
  name: 'The name shown for the layer.',
  activation: 'When the layer is active: "base", "manual" or "auto_app" with "bundle_ids".',
  on_miss: 'What a key without a binding in this layer does.',
  bindings: 'Key (in key syntax) to binding.',
  enabled: 'Whether the layer takes part at all.',
};
const CUSTOM_MODIFIER_TEXTS = {
  alias: 'The modifier name the bindings use for this key.',
  tap: 'The action of a tap of the key alone.',
  timeout_ms: 'Milliseconds that tell a tap from a hold.',
};

const textOf = (table, word, what) => table[word] ?? fail(`a description of the ${what} "${word}"`, 'tools/make-vocabulary.mjs');
const described = (table, what) => (word, schema) => ({ ...schema, description: textOf(table, word, what) });

// The keymap JSON schema: completion, checking and hover help of the editor.
export function keymapSchema(v) {
  const kindText = described(KIND_TEXTS, 'action kind');
  const memberKinds = new Map(v.actionKinds.filter((k) => k.member).map((k) => [k.member, k.memberKind]));
  const memberSchema = (member) => {
    const kind = memberKinds.get(member);
    const schema = kind === 'actions' ? { type: 'array', items: { $ref: '#/$defs/action' } } : kind === 'optional_text' ? { type: ['string', 'null'] } : { type: 'string' };
    return { ...schema, description: textOf(MEMBER_TEXTS, member, 'member') };
  };
  const actionMembers = Object.fromEntries([...memberKinds.keys()].map((m) => [m, memberSchema(m)]));
  const requiredOf = (k) => (k.memberKind === 'none' || k.memberKind === 'optional_text' ? [] : [k.member]);
  const kindIs = (name) => ({ type: 'object', properties: { action: { const: name } }, required: ['action'] });
  const perKind = v.actionKinds.filter((k) => requiredOf(k).length).map((k) => ({ if: kindIs(k.name), then: { required: requiredOf(k) } }));
  const actionProperty = {
    description: 'What the key does: one of the action kinds.',
    anyOf: [{ $ref: '#/$defs/actionKind' }, { $ref: '#/$defs/action' }],
  };
  const bindingMember = (m) => {
    if (m === 'type') return { enum: v.bindingTypes.map((t) => t.name), description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
    if (m === 'trigger') return { enum: v.triggers, description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
    if (m === 'when')
      return { anyOf: [{ $ref: '#/$defs/whenClause' }, { type: 'array', items: { $ref: '#/$defs/whenClause' } }], description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
    if (m === 'label') return { type: 'string', description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
    if (m === 'timeout_ms' || m === 'threshold_ms') return { type: 'integer', description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
    return { $ref: '#/$defs/action', description: textOf(BINDING_MEMBER_TEXTS, m, 'binding member') };
  };
  const typedMembers = [...new Set(v.bindingTypes.flatMap((t) => [...t.required, t.timing]).filter((m) => m && m !== 'action'))];
  const bindingProperties = Object.fromEntries([
    ['action', actionProperty],
    ...v.bindingMembers.filter((m) => m !== 'action').map((m) => [m, bindingMember(m)]),
    ...typedMembers.map((m) => [m, bindingMember(m)]),
    ...Object.entries(actionMembers),
  ]);
  const perType = v.bindingTypes
    .filter((t) => t.required.some(Boolean))
    .map((t) => ({
      if: { type: 'object', properties: { type: { const: t.name } }, required: ['type'] },
      then: { required: t.required.filter(Boolean) },
    }));
  const untyped = { type: 'object', not: { required: ['type'] } };
  const layerMember = (m) => {
    const schemas = {
      id: { type: 'string' },
      name: { type: ['string', 'null'] },
      activation: { $ref: '#/$defs/activation' },
      on_miss: { enum: v.directives },
      bindings: { $ref: '#/$defs/bindings' },
      enabled: { type: 'boolean' },
    };
    return described(LAYER_TEXTS, 'layer member')(m, schemas[m] ?? {});
  };
  const keymapMember = (m) => {
    const schemas = {
      $schema: { type: 'string' },
      version: { type: 'string' },
      custom_modifiers: { type: 'object', propertyNames: { $ref: '#/$defs/keyName' }, additionalProperties: { $ref: '#/$defs/customModifier' } },
      vars: { type: 'object' },
      layers: { type: 'array', items: { $ref: '#/$defs/layer' } },
      key_sequence_timeout_ms: { type: ['integer', 'null'] },
      experimental_actions: { type: 'boolean' },
    };
    return described(KEYMAP_TEXTS, 'keymap member')(m, schemas[m] ?? {});
  };
  const customMember = (m) => {
    const schemas = { alias: { type: 'string' }, tap: { $ref: '#/$defs/action' }, timeout_ms: { type: 'integer' } };
    return described(CUSTOM_MODIFIER_TEXTS, 'custom modifier member')(m, schemas[m] ?? {});
  };
  return {
    $schema: 'https://json-schema.org/draft/2020-12/schema',
    $id: v.schemaAddress,
    title: 'Dravel keymap',
    type: 'object',
    required: ['version', 'layers'],
    additionalProperties: false,
    properties: Object.fromEntries(['$schema', ...v.keymapMembers].map((m) => [m, keymapMember(m)])),
    $defs: {
      actionKind: { enum: v.actionKinds.map((k) => k.name), oneOf: v.actionKinds.map((k) => kindText(k.name, { const: k.name })) },
      action: {
        description: 'An action: key syntax, "noop", or an object with "action".',
        type: ['string', 'object'],
        properties: { action: { $ref: '#/$defs/actionKind', description: actionProperty.description }, ...actionMembers },
        additionalProperties: false,
        allOf: [{ if: { type: 'object' }, then: { required: ['action'] } }, ...perKind],
      },
      binding: {
        description: 'A binding: key syntax, a directive ("continue", "block", "pass_to_os"), "noop", or an object with "action" or "type".',
        type: ['string', 'object'],
        properties: bindingProperties,
        additionalProperties: false,
        allOf: [{ if: untyped, then: { required: ['action'], properties: { action: { $ref: '#/$defs/actionKind' } } } }, ...perKind.map((p) => ({ if: { allOf: [untyped, p.if] }, then: p.then })), ...perType],
      },
      bindings: { type: 'object', patternProperties: { '>$': { $ref: '#/$defs/sequenceBlock' } }, additionalProperties: { $ref: '#/$defs/binding' } },
      sequenceBlock: { $ref: '#/$defs/bindings', description: 'A key sequence block: the bindings of the keys that follow this one.' },
      whenClause: {
        type: 'object',
        properties: Object.fromEntries(v.whenMembers.map((m) => [m, m === 'apps' ? { type: 'array', items: { type: 'string' }, description: 'Bundle ids of the applications.' } : { $ref: '#/$defs/action', description: 'The action in those applications.' }])),
        required: v.whenMembers,
        additionalProperties: false,
      },
      layer: {
        type: 'object',
        required: ['id', 'on_miss', 'bindings'],
        additionalProperties: false,
        properties: Object.fromEntries(v.layerMembers.map((m) => [m, layerMember(m)])),
      },
      activation: {
        type: 'object',
        required: ['type'],
        additionalProperties: false,
        properties: { type: { enum: v.activations, description: LAYER_TEXTS.activation }, bundle_ids: { type: 'array', items: { type: 'string' }, description: 'Bundle ids of the applications that activate the layer.' } },
        allOf: [{ if: { properties: { type: { const: 'auto_app' } } }, then: { required: ['bundle_ids'] } }],
      },
      customModifier: {
        type: ['string', 'object'],
        properties: Object.fromEntries(v.customModifierMembers.map((m) => [m, customMember(m)])),
        additionalProperties: false,
        allOf: [{ if: { type: 'object' }, then: { required: ['alias'] } }],
      },
      keyName: { enum: v.keyNames },
    },
  };
}

// The module of the pages: the words and the address the editor fetches the schema from (the
// path of the engine's "$schema" address, served from the pages' own origin).
export function vocabularyModule(v) {
  const path = new URL(v.schemaAddress).pathname;
  const line = (name, value) => `export const ${name} = ${JSON.stringify(value)};\n`;
  return (
    '// Generated by tools/make-vocabulary.mjs from the engine\'s keymap tables; do not edit.\n' +
    line('ACTION_KINDS', v.actionKinds.map(({ name, member, memberKind }) => ({ name, member, memberKind }))) +
    line('BINDING_TYPES', v.bindingTypes.map((t) => t.name)) +
    line('DIRECTIVE_NAMES', v.directives) +
    line('ACTIVATION_NAMES', v.activations) +
    line('TRIGGER_NAMES', v.triggers) +
    line('KEY_NAMES', v.keyNames) +
    line('KEYMAP_SCHEMA_ADDRESS', v.schemaAddress) +
    line('KEYMAP_SCHEMA_PATH', path)
  );
}

// ---- The UI program's windows --------------------------------------------------------------
// The labels and pages of the UI host's window table, in the table's order: the pages name the
// windows they ask for by these labels and never keep a list of their own.
export const WINDOW_SOURCE = 'velto/vl_host/built_in_window.hpp';

export function readWindows(root = REPO) {
  const text = readFileSync(resolve(root, WINDOW_SOURCE), 'utf8');
  const body = text.match(/enum class BuiltInWindow\b[^{]*\{([^}]*)\}/)?.[1] ?? fail('enum class BuiltInWindow', WINDOW_SOURCE);
  const names = [...body.matchAll(/\b(\w+),/g)].map((m) => m[1]).filter((n) => n !== 'count_');
  const table = text.match(/BUILT_IN_WINDOWS\{\{([\s\S]*?)\}\};/)?.[1] ?? fail('BUILT_IN_WINDOWS', WINDOW_SOURCE);
  const rows = [...table.matchAll(/\{BuiltInWindow::(\w+),\s*"(\w+)",\s*"[^"]*",\s*"([^"]*)",[^{}]*?,\s*(?:true|false),\s*"[^"]*"\}/g)].map(([, window, label, page]) => ({ window, label, page }));
  if (rows.length !== names.length || rows.some((r, i) => r.window !== names[i])) fail(`BUILT_IN_WINDOWS (${rows.length} rows for ${names.length} windows)`, WINDOW_SOURCE);
  return rows.map(({ label, page }) => ({ label, page }));
}

export function windowsModule(windows) {
  const line = (name, value) => `export const ${name} = ${value};\n`;
  return (
    "// The UI program's windows, from its window table (velto/vl_host/built_in_window.hpp).\n" +
    line('BUILT_IN_WINDOWS', JSON.stringify(windows)) +
    line('BuiltInWindow', `Object.freeze(${JSON.stringify(Object.fromEntries(windows.map((w) => [w.label, w.label])))})`)
  );
}
// ---- end of the windows ----------------------------------------------------------------------

export function generate(out = resolve(here, '../src/generated')) {
  const v = readVocabulary();
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, 'vocabulary.js'), vocabularyModule(v) + windowsModule(readWindows()));
  writeFileSync(resolve(out, 'keymap.schema.json'), `${JSON.stringify(keymapSchema(v), null, 2)}\n`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) generate();
