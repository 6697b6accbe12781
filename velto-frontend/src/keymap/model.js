// The page-side keymap model: read from the answer of GET /vle/config, and written back in the
// file form. The model knows only part of the file's forms (no `when`, labels, variables or
// references), so the writer is for requests only, never for saving the user's file.

const json = (v) => JSON.stringify(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const kept = (source, names) =>
  Object.fromEntries(names.filter((n) => source[n] !== undefined).map((n) => [n, source[n]]));
const text = (v) => (v === undefined || v === null ? '' : v);

const NO_MEMBERS = ['no_op', 'toggle_caps_lock', 'show_preferences', 'show_cheat_sheet', 'edit_keymap', 'show_app_info', 'hidden_show_keyboard_map'];
const SLOT_ACTIONS = ['clipboard_copy', 'clipboard_cut', 'clipboard_paste', 'clipboard_paste_plain', 'bind_window', 'activate_window'];
const LAYER_ACTIONS = ['layer_push', 'layer_pop', 'layer_toggle', 'layer_swap'];
const DEFAULT_TIMEOUT_MS = 200;
const DEFAULT_THRESHOLD_MS = 500;

export function parseAction(value) {
  if (typeof value === 'string') return value === 'noop' ? { action: 'no_op' } : { action: 'send_keys', keys: value };
  if (!isObject(value) || !('action' in value)) throw new Error(`Cannot parse Action from: ${json(value)}`);
  const tag = value.action;
  if (NO_MEMBERS.includes(tag)) return { action: tag };
  if (SLOT_ACTIONS.includes(tag)) return { action: tag, slot: text(value.slot) };
  if (LAYER_ACTIONS.includes(tag)) return { action: tag, ...kept(value, ['target']) };
  switch (tag) {
    case 'send_keys':
      return { action: tag, keys: value.keys };
    case 'action_sequence': {
      const out = { action: tag, ...kept(value, ['keys']) };
      if (value.actions !== undefined) out.actions = value.actions.map(parseAction);
      return out;
    }
    case 'shell_action':
      return { action: tag, command: value.command };
    case 'show_command_pad':
      return {
        action: tag,
        ...kept(value, ['template']),
        context: Array.isArray(value.context) ? value.context : [],
        confirm: value.confirm === true,
      };
    case 'hotstring':
      return { action: tag, text: text(value.text) };
    default:
      throw new Error(`Unknown Action tag: ${tag}`);
  }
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

function shorthand(action) {
  if (action.action === 'no_op') return 'noop';
  if (action.action === 'send_keys') return action.keys;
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
