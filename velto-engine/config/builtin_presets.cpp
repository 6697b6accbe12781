// builtin_presets.cpp -- the preset texts. They keep the layout the keymap writer produces so
// that a preset opened in the editor and saved again changes as little as possible; the two
// presets that equal a 2.x migration are rendered from it.
#include "velto-engine/config/builtin_presets.hpp"

#include <array>
#include <string>

#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/scheme_conversion/scheme_migration.hpp"
#include "velto-lib/scheme/built_in_key_scheme.hpp"

namespace velto_engine::config {
namespace {

// Also the first-start keymap; its trailing commas show that the reader accepts them.
constexpr std::string_view DRAVEL_3_0_WINDOWS = R"jsonc({
  "$schema": "https://dravel.app/schema/keymap.schema.json",
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": { "action": "toggle_caps_lock" } } },
  "layers": [
    {
      "id": "dravel_3_0_win",
      "name": "Dravel 3.0 (Windows)",
      "activation": { "type": "base" },
      "on_miss": "pass_to_os",
      "bindings": {
        "dv-space": "enter",
        "dv-enter": "end enter",
        "dv-shift-,": {
          "action": "show_preferences"
        },
        "dv-shift-/": {
          "action": "edit_keymap"
        },
        "dv-e": "up",
        "dv-d": "down",
        "dv-alt-e": "up*5",
        "dv-alt-d": "down*5",
        "dv-s": "left",
        "dv-f": "right",
        "dv-alt-s": "left*5",
        "dv-alt-f": "right*5",
        "dv-a": "ctrl-left",
        "dv-g": "ctrl-right",
        "dv-alt-a": "ctrl-left*5",
        "dv-alt-g": "ctrl-right*5",
        "dv-p": "home",
        "dv-;": "end",
        "dv-alt-p": "ctrl-home",
        "dv-alt-;": "ctrl-end",
        "dv-i": "shift-up",
        "dv-k": "shift-down",
        "dv-alt-i": "shift-up*5",
        "dv-alt-k": "shift-down*5",
        "dv-j": "shift-left",
        "dv-l": "shift-right",
        "dv-alt-j": "shift-left*5",
        "dv-alt-l": "shift-right*5",
        "dv-h": "shift-ctrl-left",
        "dv-.": "shift-ctrl-right",
        "dv-alt-h": "shift-ctrl-left*5",
        "dv-alt-.": "shift-ctrl-right*5",
        "dv-n": "ctrl-left shift-ctrl-right",
        "dv-alt-n": "home shift-end",
        "dv-u": "shift-home",
        "dv-o": "shift-end",
        "dv-alt-u": "shift-ctrl-home",
        "dv-alt-o": "shift-ctrl-end",
        "dv-w": "backspace",
        "dv-r": "delete",
        "dv-alt-w": "ctrl-backspace",
        "dv-alt-r": "ctrl-delete",
        "dv-[": "shift-home backspace",
        "dv-/": "shift-end delete",
        "dv-alt-[": "shift-ctrl-home backspace",
        "dv-alt-/": "shift-ctrl-end delete",
        "dv-backspace": "end shift-home backspace",
        "dv-alt-backspace": "ctrl-a backspace",
        "dv-x": {
          "action": "clipboard_cut",
          "slot": "1"
        },
        "dv-c": {
          "action": "clipboard_copy",
          "slot": "1"
        },
        "dv-v": {
          "action": "clipboard_paste",
          "slot": "1"
        },
        "dv-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "1"
        },
        "dv-alt-x": {
          "action": "clipboard_cut",
          "slot": "2"
        },
        "dv-alt-c": {
          "action": "clipboard_copy",
          "slot": "2"
        },
        "dv-alt-v": {
          "action": "clipboard_paste",
          "slot": "2"
        },
        "dv-alt-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "2"
        },
        "dv-1": {
          "action": "activate_window",
          "slot": "1"
        },
        "dv-alt-1": {
          "action": "bind_window",
          "slot": "1"
        },
        "dv-2": {
          "action": "activate_window",
          "slot": "2"
        },
        "dv-alt-2": {
          "action": "bind_window",
          "slot": "2"
        },
        "dv-3": {
          "action": "activate_window",
          "slot": "3"
        },
        "dv-alt-3": {
          "action": "bind_window",
          "slot": "3"
        },
        "dv-4": {
          "action": "activate_window",
          "slot": "4"
        },
        "dv-alt-4": {
          "action": "bind_window",
          "slot": "4"
        },
        "dv-5": {
          "action": "activate_window",
          "slot": "5"
        },
        "dv-alt-5": {
          "action": "bind_window",
          "slot": "5"
        },
        "dv-6": {
          "action": "activate_window",
          "slot": "6"
        },
        "dv-alt-6": {
          "action": "bind_window",
          "slot": "6"
        },
        "dv-7": {
          "action": "activate_window",
          "slot": "7"
        },
        "dv-alt-7": {
          "action": "bind_window",
          "slot": "7"
        },
        "dv-8": {
          "action": "activate_window",
          "slot": "8"
        },
        "dv-alt-8": {
          "action": "bind_window",
          "slot": "8"
        },
        "dv-9": {
          "action": "activate_window",
          "slot": "9"
        },
        "dv-alt-9": {
          "action": "bind_window",
          "slot": "9"
        },
        "dv-0": {
          "action": "activate_window",
          "slot": "10"
        },
        "dv-alt-0": {
          "action": "bind_window",
          "slot": "10"
        },
      },
    },
  ],
}
)jsonc";

// Binds the same keys as DRAVEL_3_0_WINDOWS but sends the macOS text-editing chords: "dv-enter"
// sends "cmd-right enter" where the Windows text has "end enter", and "dv-alt-p" sends "cmd-up"
// where it has "ctrl-home". A binding added to one text has to be added to the other by hand to
// keep them in step. The alias "dv" stands for caps lock, whose tap toggles caps lock, so the
// alias and the "dv-" prefixes must change together. Unlike the Windows text, this one has no
// trailing commas and is also valid as strict JSON.
constexpr std::string_view DRAVEL_3_0_MACOS = R"jsonc({
  "$schema": "https://dravel.app/schema/keymap.schema.json",
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": { "action": "toggle_caps_lock" } } },
  "layers": [
    {
      "id": "dravel_3_0_mac",
      "name": "Dravel 3.0 (macOS)",
      "activation": { "type": "base" },
      "on_miss": "pass_to_os",
      "bindings": {
        "dv-space": "enter",
        "dv-enter": "cmd-right enter",
        "dv-shift-,": {
          "action": "show_preferences"
        },
        "dv-shift-/": {
          "action": "edit_keymap"
        },
        "dv-e": "up",
        "dv-d": "down",
        "dv-alt-e": "up*5",
        "dv-alt-d": "down*5",
        "dv-s": "left",
        "dv-f": "right",
        "dv-alt-s": "left*5",
        "dv-alt-f": "right*5",
        "dv-a": "opt-left",
        "dv-g": "opt-right",
        "dv-alt-a": "opt-left*5",
        "dv-alt-g": "opt-right*5",
        "dv-p": "cmd-left",
        "dv-;": "cmd-right",
        "dv-alt-p": "cmd-up",
        "dv-alt-;": "cmd-down",
        "dv-i": "shift-up",
        "dv-k": "shift-down",
        "dv-alt-i": "shift-up*5",
        "dv-alt-k": "shift-down*5",
        "dv-j": "shift-left",
        "dv-l": "shift-right",
        "dv-alt-j": "shift-left*5",
        "dv-alt-l": "shift-right*5",
        "dv-h": "shift-opt-left",
        "dv-.": "shift-opt-right",
        "dv-alt-h": "shift-opt-left*5",
        "dv-alt-.": "shift-opt-right*5",
        "dv-n": "opt-left shift-opt-right",
        "dv-alt-n": "cmd-left shift-cmd-right",
        "dv-u": "shift-cmd-left",
        "dv-o": "shift-cmd-right",
        "dv-alt-u": "shift-cmd-up",
        "dv-alt-o": "shift-cmd-down",
        "dv-w": "backspace",
        "dv-r": "delete",
        "dv-alt-w": "opt-backspace",
        "dv-alt-r": "opt-delete",
        "dv-[": "shift-cmd-left backspace",
        "dv-/": "shift-cmd-right delete",
        "dv-alt-[": "shift-cmd-up backspace",
        "dv-alt-/": "shift-cmd-down delete",
        "dv-backspace": "cmd-right shift-cmd-left backspace",
        "dv-alt-backspace": "cmd-a backspace",
        "dv-x": {
          "action": "clipboard_cut",
          "slot": "1"
        },
        "dv-c": {
          "action": "clipboard_copy",
          "slot": "1"
        },
        "dv-v": {
          "action": "clipboard_paste",
          "slot": "1"
        },
        "dv-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "1"
        },
        "dv-alt-x": {
          "action": "clipboard_cut",
          "slot": "2"
        },
        "dv-alt-c": {
          "action": "clipboard_copy",
          "slot": "2"
        },
        "dv-alt-v": {
          "action": "clipboard_paste",
          "slot": "2"
        },
        "dv-alt-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "2"
        },
        "dv-1": {
          "action": "activate_window",
          "slot": "1"
        },
        "dv-alt-1": {
          "action": "bind_window",
          "slot": "1"
        },
        "dv-2": {
          "action": "activate_window",
          "slot": "2"
        },
        "dv-alt-2": {
          "action": "bind_window",
          "slot": "2"
        },
        "dv-3": {
          "action": "activate_window",
          "slot": "3"
        },
        "dv-alt-3": {
          "action": "bind_window",
          "slot": "3"
        },
        "dv-4": {
          "action": "activate_window",
          "slot": "4"
        },
        "dv-alt-4": {
          "action": "bind_window",
          "slot": "4"
        },
        "dv-5": {
          "action": "activate_window",
          "slot": "5"
        },
        "dv-alt-5": {
          "action": "bind_window",
          "slot": "5"
        },
        "dv-6": {
          "action": "activate_window",
          "slot": "6"
        },
        "dv-alt-6": {
          "action": "bind_window",
          "slot": "6"
        },
        "dv-7": {
          "action": "activate_window",
          "slot": "7"
        },
        "dv-alt-7": {
          "action": "bind_window",
          "slot": "7"
        },
        "dv-8": {
          "action": "activate_window",
          "slot": "8"
        },
        "dv-alt-8": {
          "action": "bind_window",
          "slot": "8"
        },
        "dv-9": {
          "action": "activate_window",
          "slot": "9"
        },
        "dv-alt-9": {
          "action": "bind_window",
          "slot": "9"
        },
        "dv-0": {
          "action": "activate_window",
          "slot": "10"
        },
        "dv-alt-0": {
          "action": "bind_window",
          "slot": "10"
        }
      }
    }
  ]
}
)jsonc";

// The macOS 3.0 layout plus eight long-distance bindings: "dv-t" and "dv-z" send up and down with
// a count of 20, "dv-m" and "dv-," do the same with shift, and adding alt raises the count to 50.
// The 3.0 text leaves these keys unbound, so its "on_miss" value applies to them. The window keys
// come in pairs that must name the same slot: "dv-alt-0" binds slot "10" and "dv-0" activates it.
// This text is a literal, so a change in the scheme migration does not reach it, unlike the
// Windows 2.0 preset.
constexpr std::string_view DRAVEL_2_0_MACOS = R"jsonc({
  "$schema": "https://dravel.app/schema/keymap.schema.json",
  "version": "1.0",
  "custom_modifiers": { "caps": { "alias": "dv", "tap": { "action": "toggle_caps_lock" } } },
  "layers": [
    {
      "id": "dravel_2_0_mac",
      "name": "Dravel 2.0 (macOS)",
      "activation": { "type": "base" },
      "on_miss": "pass_to_os",
      "bindings": {
        "dv-space": "enter",
        "dv-enter": "cmd-right enter",
        "dv-shift-,": {
          "action": "show_preferences"
        },
        "dv-shift-/": {
          "action": "edit_keymap"
        },
        "dv-e": "up",
        "dv-d": "down",
        "dv-alt-e": "up*5",
        "dv-alt-d": "down*5",
        "dv-s": "left",
        "dv-f": "right",
        "dv-alt-s": "left*5",
        "dv-alt-f": "right*5",
        "dv-a": "opt-left",
        "dv-g": "opt-right",
        "dv-alt-a": "opt-left*5",
        "dv-alt-g": "opt-right*5",
        "dv-p": "cmd-left",
        "dv-;": "cmd-right",
        "dv-alt-p": "cmd-up",
        "dv-alt-;": "cmd-down",
        "dv-i": "shift-up",
        "dv-k": "shift-down",
        "dv-alt-i": "shift-up*5",
        "dv-alt-k": "shift-down*5",
        "dv-j": "shift-left",
        "dv-l": "shift-right",
        "dv-alt-j": "shift-left*5",
        "dv-alt-l": "shift-right*5",
        "dv-h": "shift-opt-left",
        "dv-.": "shift-opt-right",
        "dv-alt-h": "shift-opt-left*5",
        "dv-alt-.": "shift-opt-right*5",
        "dv-t": "up*20",
        "dv-z": "down*20",
        "dv-alt-t": "up*50",
        "dv-alt-z": "down*50",
        "dv-m": "shift-up*20",
        "dv-,": "shift-down*20",
        "dv-alt-m": "shift-up*50",
        "dv-alt-,": "shift-down*50",
        "dv-n": "opt-left shift-opt-right",
        "dv-alt-n": "cmd-left shift-cmd-right",
        "dv-u": "shift-cmd-left",
        "dv-o": "shift-cmd-right",
        "dv-alt-u": "shift-cmd-up",
        "dv-alt-o": "shift-cmd-down",
        "dv-w": "backspace",
        "dv-r": "delete",
        "dv-alt-w": "opt-backspace",
        "dv-alt-r": "opt-delete",
        "dv-[": "shift-cmd-left backspace",
        "dv-/": "shift-cmd-right delete",
        "dv-alt-[": "shift-cmd-up backspace",
        "dv-alt-/": "shift-cmd-down delete",
        "dv-backspace": "cmd-right shift-cmd-left backspace",
        "dv-alt-backspace": "cmd-a backspace",
        "dv-x": {
          "action": "clipboard_cut",
          "slot": "1"
        },
        "dv-c": {
          "action": "clipboard_copy",
          "slot": "1"
        },
        "dv-v": {
          "action": "clipboard_paste",
          "slot": "1"
        },
        "dv-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "1"
        },
        "dv-alt-x": {
          "action": "clipboard_cut",
          "slot": "2"
        },
        "dv-alt-c": {
          "action": "clipboard_copy",
          "slot": "2"
        },
        "dv-alt-v": {
          "action": "clipboard_paste",
          "slot": "2"
        },
        "dv-alt-shift-v": {
          "action": "clipboard_paste_plain",
          "slot": "2"
        },
        "dv-1": {
          "action": "activate_window",
          "slot": "1"
        },
        "dv-alt-1": {
          "action": "bind_window",
          "slot": "1"
        },
        "dv-2": {
          "action": "activate_window",
          "slot": "2"
        },
        "dv-alt-2": {
          "action": "bind_window",
          "slot": "2"
        },
        "dv-3": {
          "action": "activate_window",
          "slot": "3"
        },
        "dv-alt-3": {
          "action": "bind_window",
          "slot": "3"
        },
        "dv-4": {
          "action": "activate_window",
          "slot": "4"
        },
        "dv-alt-4": {
          "action": "bind_window",
          "slot": "4"
        },
        "dv-5": {
          "action": "activate_window",
          "slot": "5"
        },
        "dv-alt-5": {
          "action": "bind_window",
          "slot": "5"
        },
        "dv-6": {
          "action": "activate_window",
          "slot": "6"
        },
        "dv-alt-6": {
          "action": "bind_window",
          "slot": "6"
        },
        "dv-7": {
          "action": "activate_window",
          "slot": "7"
        },
        "dv-alt-7": {
          "action": "bind_window",
          "slot": "7"
        },
        "dv-8": {
          "action": "activate_window",
          "slot": "8"
        },
        "dv-alt-8": {
          "action": "bind_window",
          "slot": "8"
        },
        "dv-9": {
          "action": "activate_window",
          "slot": "9"
        },
        "dv-alt-9": {
          "action": "bind_window",
          "slot": "9"
        },
        "dv-0": {
          "action": "activate_window",
          "slot": "10"
        },
        "dv-alt-0": {
          "action": "bind_window",
          "slot": "10"
        }
      }
    }
  ]
}
)jsonc";

// A sampler whose single layer is switched off. That also matters to keymap_has_clipboard_actions:
// it skips a disabled layer, and the caps lock tap is a plain "esc", so the text as it stands
// yields false despite its clipboard bindings. Once the layer is enabled, "dv-x" alone is enough
// for true. The toggle, push and swap examples target "showcase", the layer's own id, so a new id
// has to be written in all four places. The text uses comments and trailing commas, so it needs a
// reader that accepts both.
constexpr std::string_view SHOWCASE_WINDOWS = R"jsonc({
  "$schema": "https://dravel.app/schema/keymap.schema.json",
  "version": "1.0",
  // A custom modifier: hold caps lock for the "dv" layer keys, tap it for escape.
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "layers": [
    {
      "id": "showcase",
      "name": "The quick brown fox",
      "activation": { "type": "manual" },
      "on_miss": "continue",
      // Switched off: turn it on to try the examples.
      "enabled": false,
      "bindings": {
        // Plain text values send keys.
        "dv-e": "up",
        "dv-d": "down",
        "dv-s": "left",
        "dv-f": "right",
        "dv-alt-e": "up*5",
        "dv-alt-d": "down*5",
        "dv-enter": "end enter",
        "dv-n": "ctrl-left shift-ctrl-right",
        // Send keys written out as an action object, with a label.
        "dv-h": { "action": "send_keys", "keys": "home", "label": "Line start" },
        "dv-;": { "action": "send_keys", "keys": "end", "label": "Line end" },
        // Type a text.
        "dv-t": { "action": "hotstring", "text": "The quick brown fox jumps over the lazy dog." },
        "dv-alt-t": { "action": "hotstring", "text": "Dravel" },
        // Tap for one action, hold for a modifier.
        "space": { "type": "mod_tap", "tap": "space", "timeout_ms": 200 },
        // A short press and a long press do different things.
        "dv-q": { "type": "long_press", "short": "esc", "long": "alt-f4", "threshold_ms": 400 },
        // The extra clipboards.
        "dv-x": { "action": "clipboard_cut", "slot": "1" },
        "dv-c": { "action": "clipboard_copy", "slot": "1" },
        "dv-v": { "action": "clipboard_paste", "slot": "1" },
        "dv-shift-v": { "action": "clipboard_paste_plain", "slot": "1" },
        "dv-alt-x": { "action": "clipboard_cut", "slot": "2" },
        "dv-alt-c": { "action": "clipboard_copy", "slot": "2" },
        "dv-alt-v": { "action": "clipboard_paste", "slot": "2" },
        // Bind the foreground window to a slot, then bring it back.
        "dv-alt-1": { "action": "bind_window", "slot": "1" },
        "dv-1": { "action": "activate_window", "slot": "1" },
        "dv-alt-2": { "action": "bind_window", "slot": "2" },
        "dv-2": { "action": "activate_window", "slot": "2" },
        // Layers.
        "dv-l": { "action": "layer_toggle", "target": "showcase" },
        "dv-alt-l": { "action": "layer_pop" },
        "dv-shift-l": { "action": "layer_push", "target": "showcase" },
        "dv-ctrl-l": { "action": "layer_swap", "target": "showcase" },
        // Several actions in a row.
        "dv-w": {
          "action": "action_sequence",
          "actions": ["ctrl-left", "shift-ctrl-right", { "action": "clipboard_copy", "slot": "3" }],
          "label": "Copy the word",
        },
        // Open the product's web site.
        "dv-o": { "action": "shell_action", "command": "start https://dravel.app", "label": "Dravel" },
        "dv-shift-,": { "action": "show_preferences" },
        "dv-shift-/": { "action": "edit_keymap" },
        "dv-i": { "action": "show_app_info" },
        "dv-k": { "action": "toggle_caps_lock" },
        // A key sequence in flat form: press dv-y, then p.
        "dv-y p": "ctrl-v",
        // Does nothing, so the key is swallowed.
        "dv-z": "noop",
        // A key sequence block: dv-m, then one of these keys.
        "dv-m>": {
          "c": "ctrl-c",
          "v": "ctrl-v",
          "x": "ctrl-x",
          "z": "ctrl-z",
        },
      },
    },
  ],
}
)jsonc";

// Equal to SHOWCASE_WINDOWS except for two values: the long press of "dv-q" sends "cmd-q" instead
// of "alt-f4", and "dv-o" runs "open" instead of "start", since the two systems open a web page
// with different commands. Everything else, including the comments a user reads in the editor, has
// to be kept equal by hand. Both texts use the layer id "showcase"; the table tells them apart by
// file name and platform. The "dv-w" example nests a clipboard copy in a sequence, which is the
// case that makes the clipboard search descend into inner actions.
constexpr std::string_view SHOWCASE_MACOS = R"jsonc({
  "$schema": "https://dravel.app/schema/keymap.schema.json",
  "version": "1.0",
  // A custom modifier: hold caps lock for the "dv" layer keys, tap it for escape.
  "custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } },
  "layers": [
    {
      "id": "showcase",
      "name": "The quick brown fox",
      "activation": { "type": "manual" },
      "on_miss": "continue",
      // Switched off: turn it on to try the examples.
      "enabled": false,
      "bindings": {
        // Plain text values send keys.
        "dv-e": "up",
        "dv-d": "down",
        "dv-s": "left",
        "dv-f": "right",
        "dv-alt-e": "up*5",
        "dv-alt-d": "down*5",
        "dv-enter": "end enter",
        "dv-n": "ctrl-left shift-ctrl-right",
        // Send keys written out as an action object, with a label.
        "dv-h": { "action": "send_keys", "keys": "home", "label": "Line start" },
        "dv-;": { "action": "send_keys", "keys": "end", "label": "Line end" },
        // Type a text.
        "dv-t": { "action": "hotstring", "text": "The quick brown fox jumps over the lazy dog." },
        "dv-alt-t": { "action": "hotstring", "text": "Dravel" },
        // Tap for one action, hold for a modifier.
        "space": { "type": "mod_tap", "tap": "space", "timeout_ms": 200 },
        // A short press and a long press do different things.
        "dv-q": { "type": "long_press", "short": "esc", "long": "cmd-q", "threshold_ms": 400 },
        // The extra clipboards.
        "dv-x": { "action": "clipboard_cut", "slot": "1" },
        "dv-c": { "action": "clipboard_copy", "slot": "1" },
        "dv-v": { "action": "clipboard_paste", "slot": "1" },
        "dv-shift-v": { "action": "clipboard_paste_plain", "slot": "1" },
        "dv-alt-x": { "action": "clipboard_cut", "slot": "2" },
        "dv-alt-c": { "action": "clipboard_copy", "slot": "2" },
        "dv-alt-v": { "action": "clipboard_paste", "slot": "2" },
        // Bind the foreground window to a slot, then bring it back.
        "dv-alt-1": { "action": "bind_window", "slot": "1" },
        "dv-1": { "action": "activate_window", "slot": "1" },
        "dv-alt-2": { "action": "bind_window", "slot": "2" },
        "dv-2": { "action": "activate_window", "slot": "2" },
        // Layers.
        "dv-l": { "action": "layer_toggle", "target": "showcase" },
        "dv-alt-l": { "action": "layer_pop" },
        "dv-shift-l": { "action": "layer_push", "target": "showcase" },
        "dv-ctrl-l": { "action": "layer_swap", "target": "showcase" },
        // Several actions in a row.
        "dv-w": {
          "action": "action_sequence",
          "actions": ["ctrl-left", "shift-ctrl-right", { "action": "clipboard_copy", "slot": "3" }],
          "label": "Copy the word",
        },
        // Open the product's web site.
        "dv-o": { "action": "shell_action", "command": "open https://dravel.app", "label": "Dravel" },
        "dv-shift-,": { "action": "show_preferences" },
        "dv-shift-/": { "action": "edit_keymap" },
        "dv-i": { "action": "show_app_info" },
        "dv-k": { "action": "toggle_caps_lock" },
        // A key sequence in flat form: press dv-y, then p.
        "dv-y p": "ctrl-v",
        // Does nothing, so the key is swallowed.
        "dv-z": "noop",
        // A key sequence block: dv-m, then one of these keys.
        "dv-m>": {
          "c": "ctrl-c",
          "v": "ctrl-v",
          "x": "ctrl-x",
          "z": "ctrl-z",
        },
      },
    },
  ],
}
)jsonc";

// The presets that are 2.x migrations are made from the built-in schemes by the migration
// itself, so that they cannot drift from what a migrated user gets.
std::string migrated_preset(const velto_lib::scheme::HotkeyScheme& scheme, std::string name) {
    // The migration takes a list of schemes, so the single scheme is wrapped in a span of length
    // 1. The span copies nothing and points at the caller's object, which stays alive until this
    // function returns, even when the caller passed a temporary. Each preset gets a migration call
    // of its own: one for the built-in Windows scheme and one for "dravel_1_0". Passing both in
    // one list would put them into one config, while the table needs a separate text for each.
    auto config = scheme_conversion::migrate_schemes(std::span(&scheme, 1));
    // The layer's name is part of the rendered text, so it has to be replaced before rendering;
    // for the Windows scheme it becomes "Dravel 2.0 (Windows)". Index 0 relies on the migration
    // producing at least one layer for a scheme. With an empty list, at() throws, where plain
    // indexing would be undefined behaviour. Only the name of the first layer is set here; its id
    // and bindings stay as the migration made them.
    config.layers.at(0).name = std::move(name);
    // Rendering goes through the keymap writer, so these texts get the writer's layout without
    // being kept by hand. If the result held an error, value() would throw instead of handing out
    // an incomplete text. The table is built inside a noexcept function, so such an exception
    // would not reach a caller but end the program.
    return render_keymap(config).value();  // fixed input: rendering cannot fail
}

// Holds the two rendered texts next to the list that names them. The order of the members matters:
// default member initialisers run in the order of declaration, so both strings are complete when
// the presets are initialised from them. Moving the array above the strings would read them before
// they exist. As members of the table the strings also live exactly as long as the list does. A
// further preset made by migration needs its own string member here, declared before the array,
// and then a row in the array.
struct Table {
    // dravel 2.0 for Windows: the built-in Windows scheme.
    std::string dravel_2_0_windows =
        migrated_preset(velto_lib::scheme::built_in_key_scheme_by_kind(
                            velto_lib::scheme::BuiltInKeySchemeKind::Windows),
                        "Dravel 2.0 (Windows)");
    // dravel 1.0: the built-in layout under the id "dravel_1_0" (not a Windows scheme, so macOS
    // keys to send and Emacs alternatives for the terminal applications), with alt as its second
    // modifier as in the 1.0 keymap: "dv-alt-e" sends "up*5".
    std::string dravel_1_0 = migrated_preset(
        velto_lib::scheme::build_key_scheme("dravel_1_0", velto_lib::key::VirtualKey::Option),
        "Dravel 1.0");
    // Each row gives a file name, the text and the platform it is meant for; the 1.0 preset has no
    // platform value because it is not tied to one. The seven rows are three for macOS, three for
    // Windows and this neutral one. The size is written out, so a new row needs a larger number:
    // too many rows do not compile, while a number larger than the rows leaves blank presets at
    // the end. Five texts come from the constants above and two from the strings rendered by
    // migrated_preset.
    std::array<BuiltinPreset, 7> presets = {{
        {"dravel_3.0.macos.jsonc", DRAVEL_3_0_MACOS, "macos"},
        {"dravel_3.0.windows.jsonc", DRAVEL_3_0_WINDOWS, "windows"},
        {"dravel_2.0.macos.jsonc", DRAVEL_2_0_MACOS, "macos"},
        {"dravel_2.0.windows.jsonc", dravel_2_0_windows, "windows"},
        {"dravel_1.0.jsonc", dravel_1_0, std::nullopt},
        {"showcase.macos.jsonc", SHOWCASE_MACOS, "macos"},
        {"showcase.windows.jsonc", SHOWCASE_WINDOWS, "windows"},
    }};
};

}  // namespace

// Hands out a view of the table and not a copy, so a call after the first costs next to nothing.
// The view has seven elements in the order of the array and remains valid until static objects are
// destroyed at exit, so a caller may keep it, but should not use it from the destructor of another
// static object. The elements are const, which lets several threads read them at the same time
// without a lock.
std::span<const BuiltinPreset> builtin_presets() noexcept {
    // Construction runs two migrations and two renderings, so the first call is much dearer than
    // later ones, and threads that arrive meanwhile wait for it to finish. Being local, the table
    // is not built during program start, which avoids depending on the initialisation order of
    // statics in other translation units that the schemes or the writer may use. Because the
    // function is noexcept, an exception during construction, for instance from a migration
    // without layers, calls std::terminate.
    static const Table table;  // built once, on first use; thread-safe
    // The array converts to a span that takes its length from the array type, so adding a row
    // needs no change here. Returning it is valid because the table is static; with an ordinary
    // local table the span would dangle as soon as the function returned.
    return table.presets;
}

// Returns the same text as the preset "dravel_3.0.windows.jsonc", whatever the platform. It reads
// the constant directly and does not go through builtin_presets, so a first start can get its
// keymap without running the two migrations or depending on their success. The text is a literal
// with static storage, so the view stays valid for the whole run, needs no lock and cannot be
// empty. Nothing in the call allocates or throws, which is what makes noexcept hold here.
std::string_view default_keymap_text() noexcept {
    // An edit to this constant changes both the keymap given to new users and the preset offered
    // in the list, because the table uses the same constant. Keymaps that were already written to
    // disk are separate copies and do not change with it.
    return DRAVEL_3_0_WINDOWS;
}

}  // namespace velto_engine::config
