// The page-side keymap model: read from the answer of GET /vle/config, and written back in the
// file form. The model knows only part of the file's forms (no `when`, labels, variables or
// references), so the writer is for requests only, never for saving the user's file.

import { ACTION_KINDS } from '../generated/vocabulary.js';

const json = (v) => JSON.stringify(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const kept = (source, names) =>
  Object.fromEntries(names.filter((n) => source[n] !== undefined).map((n) => [n, source[n]]));
const text = (v) => (v === undefined || v === null ? '' : v);

// The action kinds are the engine's own (its loader's table, generated into the pages); the
// engine writes its "noop" as "no_op" of this model. "show_command_pad" is the pages' only kind of
// their own.
const MODEL_NAME = { noop: 'no_op' };
const modelName = (kind) => MODEL_NAME[kind.name] ?? kind.name;
// Tag to kind, by the engine's name and by the model's.
const KINDS = new Map(ACTION_KINDS.flatMap((k) => [[k.name, k], [modelName(k), k]]));
const PAGE_KINDS = ['show_command_pad'];
export const ACTION_TAGS = [...KINDS.keys(), ...PAGE_KINDS];
const SLOT_ACTIONS = ACTION_KINDS.filter((k) => k.member === 'slot').map((k) => k.name);
const BLANK_WHEN_ABSENT = new Set(['slot', 'text']);
const DEFAULT_TIMEOUT_MS = 200;
const DEFAULT_THRESHOLD_MS = 500;

// One kind's member as the model holds it: texts that may be left out read as "", a layer target
// and an optional text stay absent.
function memberOf(kind, value) {
  switch (kind.memberKind) {
    case 'none':
      return {};
    case 'keys':
      return { keys: value.keys };
    case 'actions':
      return { ...kept(value, ['keys']), ...(value.actions !== undefined ? { actions: value.actions.map(parseAction) } : {}) };
    case 'optional_text':
      return kept(value, [kind.member]);
    default:
      return BLANK_WHEN_ABSENT.has(kind.member) ? { [kind.member]: text(value[kind.member]) } : kept(value, [kind.member]);
  }
}

export function parseAction(value) {
  if (typeof value === 'string') return value === 'noop' ? { action: 'no_op' } : { action: 'send_keys', keys: value };
  if (!isObject(value) || !('action' in value)) throw new Error(`Cannot parse Action from: ${json(value)}`);
  const tag = value.action;
  const kind = typeof tag === 'string' ? KINDS.get(tag) : undefined;
  if (kind) return { action: modelName(kind), ...memberOf(kind, value) };
  if (tag === 'show_command_pad')
    return {
      action: tag,
      ...kept(value, ['template']),
      context: Array.isArray(value.context) ? value.context : [],
      confirm: value.confirm === true,
    };
  throw new Error(`Unknown Action tag: ${tag}`);
}

const ms = (v, fallback) => (v === undefined || v === null ? fallback : v);

export function parseBinding(value) {
  if (value === 'pass') return { type: 'pass' };
  if (typeof value === 'string') return { type: 'action', action: parseAction(value) };
  if (!isObject(value)) throw new Error(`Cannot parse Binding from: ${json(value)}`);
  switch (value.type) {
    case 'pass':
      return { type: 'pass' };
    case 'complex':
      return { type: 'complex', ...kept(value, ['trigger']), action: parseAction(value.action) };
    case 'mod_tap':
      return { type: 'mod_tap', tap: parseAction(value.tap), timeout_ms: ms(value.timeout_ms, DEFAULT_TIMEOUT_MS) };
    case 'tap_hold':
      return {
        type: 'tap_hold',
        tap: parseAction(value.tap),
        hold: parseAction(value.hold),
        timeout_ms: ms(value.timeout_ms, DEFAULT_TIMEOUT_MS),
      };
    case 'long_press':
      return {
        type: 'long_press',
        short: parseAction(value.short),
        long: parseAction(value.long),
        threshold_ms: ms(value.threshold_ms, DEFAULT_THRESHOLD_MS),
      };
    default:
      return { type: 'action', action: parseAction(value) };
  }
}

export function parseLayerActivation(value) {
  if (!isObject(value)) throw new Error(`Cannot parse LayerActivation from: ${json(value)}`);
  switch (value.type) {
    case 'base':
    case 'manual':
      return { type: value.type };
    case 'auto_app':
      return { type: 'auto_app', bundle_ids: Array.isArray(value.bundle_ids) ? value.bundle_ids : [] };
    default:
      throw new Error(`Unknown LayerActivation type: ${value.type}`);
  }
}

export function parseLayer(value) {
  const layer = value ?? {};
  const out = { ...kept(layer, ['id', 'name']), activation: parseLayerActivation(layer.activation) };
  Object.assign(out, kept(layer, ['on_miss']));
  out.enabled = layer.enabled === undefined || layer.enabled === null ? true : layer.enabled;
  out.bindings = new Map(Object.entries(layer.bindings ?? {}).map(([k, b]) => [k, parseBinding(b)]));
  return out;
}

export function parseKeymap(value) {
  const keymap = value ?? {};
  return {
    version: keymap.version === undefined || keymap.version === null ? '1' : keymap.version,
    ...kept(keymap, ['custom_modifiers']),
    layers: (keymap.layers ?? []).map(parseLayer),
    ...kept(keymap, ['key_sequence_timeout_ms']),
  };
}

export function parseConfigResponse(data) {
  return {
    config: data?.config !== undefined && data?.config !== null ? parseKeymap(data.config) : null,
    source: data?.source ?? null,
  };
}

// Keys "noop" or "" as a text would read back as another action (or none): they keep the object.
function shorthand(action) {
  if (action.action === 'no_op') return 'noop';
  if (action.action === 'send_keys') return action.keys === 'noop' || action.keys === '' ? undefined : action.keys;
  if (action.action === 'action_sequence' && action.keys !== undefined) return action.keys;
  return undefined;
}

export function actionToFile(action) {
  const short = shorthand(action);
  if (short !== undefined) return short;
  const { action: tag } = action;
  const out = { action: tag };
  if (tag === 'action_sequence') {
    if (action.actions !== undefined) out.actions = action.actions.map(actionToFile);
  } else if (tag === 'layer_pop') {
    if (action.target !== undefined) out.target = action.target;
  } else if (tag === 'show_command_pad') {
    if (action.template !== undefined) out.template = action.template;
    if (action.context?.length) out.context = action.context;
    if (action.confirm === true) out.confirm = true;
  } else if (SLOT_ACTIONS.includes(tag)) {
    if (action.slot) out.slot = action.slot;
  } else if (tag === 'hotstring') {
    if (action.text) out.text = action.text;
  } else {
    Object.assign(out, action);
  }
  return out;
}

export function bindingToFile(binding) {
  switch (binding.type) {
    case 'pass':
      return 'pass';
    case 'action':
      return shorthand(binding.action) ?? actionToFile(binding.action);
    case 'complex':
      return { type: 'complex', trigger: binding.trigger, action: actionToFile(binding.action) };
    case 'mod_tap':
      return { type: 'mod_tap', tap: actionToFile(binding.tap), timeout_ms: binding.timeout_ms };
    case 'tap_hold':
      return { type: 'tap_hold', tap: actionToFile(binding.tap), hold: actionToFile(binding.hold), timeout_ms: binding.timeout_ms };
    case 'long_press':
      return { type: 'long_press', short: actionToFile(binding.short), long: actionToFile(binding.long), threshold_ms: binding.threshold_ms };
    default:
      return binding;
  }
}

export function layerToFile(layer) {
  const out = {
    id: layer.id,
    activation: layer.activation,
    on_miss: layer.on_miss,
    bindings: Object.fromEntries([...layer.bindings].map(([k, b]) => [k, bindingToFile(b)])),
  };
  if (layer.name !== undefined) out.name = layer.name;
  if (layer.enabled === false) out.enabled = false;
  return out;
}

export function keymapToFile(keymap) {
  const out = { version: keymap.version, layers: keymap.layers.map(layerToFile) };
  const modifiers = Object.entries(keymap.custom_modifiers ?? {}).filter(([k, v]) => v !== k);
  if (modifiers.length) out.custom_modifiers = Object.fromEntries(modifiers);
  if (keymap.key_sequence_timeout_ms !== undefined) out.key_sequence_timeout_ms = keymap.key_sequence_timeout_ms;
  return out;
}
