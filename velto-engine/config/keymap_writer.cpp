// keymap_writer.cpp -- render_keymap, atomic keymap writes and the built-in presets.
#include "velto-engine/config/keymap_writer.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "velto-engine/config/builtin_presets.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-lib/layer_schema/action.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"
#include "velto-platform/os/file_replace.hpp"
#include "velto-platform/os/final_path.hpp"

namespace velto_engine::config {
namespace fs = std::filesystem;
using velto_lib::json::Json;

std::string KeymapWriteError::message() const {
    switch (kind) {
        case Kind::CreateDir:
            return fmt::format("failed to create config dir '{}': {}", path_text(path), detail);
        case Kind::Serialize:
            return fmt::format("failed to serialize config: {}", detail);
        case Kind::WriteTemp:
            return fmt::format("failed to write temp file '{}': {}", path_text(path), detail);
        case Kind::Rename:
            return fmt::format("failed to rename '{}' → '{}': {}", path_text(path),
                               path_text(target), detail);
    }
    // Reached only by a value outside the enumeration, since each named kind returns above.
    return {};
}

namespace {

// Dumps on one line (indent -1) and leaves non-ASCII characters unescaped. The `replace` handler
// writes U+FFFD for invalid UTF-8, where the default handler would throw.
std::string scalar_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes a value on one line with a blank inside each bracket, recursing into arrays and objects:
// {"a":[1,2]} becomes { "a": [ 1, 2 ] }. Empty containers get two blanks.
std::string inline_value(const Json& value) {
    if (value.is_array()) {
        if (value.empty()) return "[  ]";
        std::string out = "[ ";
        bool first = true;
        for (const Json& element : value) {
            if (!first) out += ", ";
            first = false;
            out += inline_value(element);
        }
        return out + " ]";
    }
    if (value.is_object()) {
        if (value.empty()) return "{  }";
        std::string out = "{ ";
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += scalar_text(Json(key)) + ": " + inline_value(member);
        }
        return out + " }";
    }
    return scalar_text(value);
}

using VarPointers = std::vector<std::pair<Json, std::string>>;

// Declared ahead because the walks call each other: a binding's `when` leads to clauses, and a
// clause's `action` leads back to a binding value.
void restore_refs_in_when(Json& when, const VarPointers& vars);

// Applied to a binding value and, recursively, to its nested actions.
void restore_refs(Json& value, const VarPointers& vars) {
    // A plain string, such as a binding in its short form, has nothing nested, so the recursion
    // ends here.
    if (!value.is_object()) return;
    if (auto when = value.find("when"); when != value.end()) restore_refs_in_when(*when, vars);
    if (auto action = value.find("action"); action != value.end()) restore_refs(*action, vars);
    if (auto actions = value.find("actions"); actions != value.end() && actions->is_array())
        for (Json& element : *actions) restore_refs(element, vars);
    // These names are tried whatever the object's type is, so a new binding type with differently
    // named nested actions has to be added here, or references inside it stay written out.
    for (const char* key : {"tap", "hold", "short", "long"})
        if (auto nested = value.find(key); nested != value.end()) restore_refs(*nested, vars);
}

// Puts a "$ref" back where `apps` equals a variable's value. With the variable "browsers" set to
// ["a", "b"], an `apps` of ["a", "b"] becomes {"$ref": "/vars/browsers"}. The whole value must
// match: ["b", "a"] or a longer list stays inline.
void restore_refs_in_clause(Json& clause, const VarPointers& vars) {
    if (!clause.is_object()) return;
    if (auto apps = clause.find("apps"); apps != clause.end()) {
        for (const auto& [var_value, pointer] : vars) {
            // The first equal variable wins. When two variables hold the same value, the reference
            // names the earlier one in the order of `vars`, whichever one the user's file had
            // named.
            if (var_value == *apps) {
                *apps = Json::object({{"$ref", pointer}});
                break;
            }
        }
    }
    if (auto action = clause.find("action"); action != clause.end()) restore_refs(*action, vars);
}

// `when` is either one clause or an array of them; both forms are handled and the form is kept.
void restore_refs_in_when(Json& when, const VarPointers& vars) {
    if (when.is_array()) {
        for (Json& clause : when) restore_refs_in_clause(clause, vars);
    } else {
        restore_refs_in_clause(when, vars);
    }
}

// The fields written first for a binding object, chosen by its `type`, else its `action`: an
// action kind's own member follows "action".
std::vector<std::string_view> leading_fields(const Json& object) {
    std::string name;
    if (auto type = object.find("type"); type != object.end() && type->is_string())
        name = type->get<std::string>();
    else if (auto action = object.find("action"); action != object.end() && action->is_string())
        name = action->get<std::string>();
    // Action kinds are tried before the table below. A kind without a member of its own gives just
    // "action" and "when".
    if (const auto kind = velto_lib::layer_schema::action_kind_from_name(name)) {
        const std::string_view member = velto_lib::layer_schema::action_kind_row(*kind).member;
        if (member.empty()) return {"action", "when"};
        return {"action", member, "when"};
    }
    struct Row {
        std::string_view name;
        std::vector<std::string_view> fields;
    };
    static const std::array<Row, 3> rows = {{
        {"mod_tap", {"type", "tap", "timeout_ms"}},
        {"tap_hold", {"type", "tap", "hold", "timeout_ms"}},
        {"long_press", {"type", "short", "long", "threshold_ms"}},
    }};
    for (const Row& row : rows)
        if (row.name == name) return row.fields;
    // For a name found in neither place only "type" is pulled forward; the other fields follow in
    // the object's own order.
    return {"type"};
}

// Writes one binding without a trailing comma or line break, which `write_layer` adds. A string
// stays on the key's line; an object gets one line per field, with whatever is nested in a field
// kept inline.
void write_binding(std::string& out, const std::string& key, const Json& value) {
    out += "        " + scalar_text(Json(key));
    if (value.is_string()) {
        out += ": " + scalar_text(value);
        return;
    }
    if (!value.is_object()) {
        out += ": " + inline_value(value);
        return;
    }
    out += ": {";
    const std::vector<std::string_view> leading = leading_fields(value);
    // Filled in two passes: first the leading fields that are present, then the ones left over, so
    // that each member is written exactly once. An object holding "hold", "note", "tap" and "type"
    // with type "tap_hold" comes out as type, tap, hold, note. The pointers refer to members of
    // `value`, which stays unchanged until they are written.
    std::vector<std::pair<std::string, const Json*>> fields;
    for (std::string_view field : leading)
        if (auto found = value.find(std::string(field)); found != value.end())
            fields.emplace_back(std::string(field), &*found);
    for (const auto& [field, member] : value.items()) {
        bool is_leading = false;
        for (std::string_view lead : leading) is_leading = is_leading || lead == field;
        if (!is_leading) fields.emplace_back(field, &member);
    }
    bool first = true;
    for (const auto& [field, member] : fields) {
        if (!first) out += ",";
        first = false;
        out += "\n          " + scalar_text(Json(field)) + ": " + inline_value(*member);
    }
    out += "\n        }";
}

// Writes one layer with its members in a fixed order. Only the five keys listed here and
// "bindings" are written, so a new layer field has to be added to this function to reach the file.
void write_layer(std::string& out, const Json& layer) {
    out += "\n    {\n";
    bool first = true;
    for (const char* key : {"id", "name", "activation", "on_miss", "enabled"}) {
        auto found = layer.find(key);
        if (found == layer.end()) continue;
        // The separator goes in front of every member but the first, so an absent member leaves no
        // stray comma.
        if (!first) out += ",\n";
        first = false;
        out += fmt::format("      \"{}\": {}", key, inline_value(*found));
    }
    if (auto bindings = layer.find("bindings"); bindings != layer.end()) {
        if (!first) out += ",\n";
        out += "      \"bindings\": {";
        bool first_binding = true;
        if (bindings->is_object()) {
            for (const auto& [key, value] : bindings->items()) {
                if (!first_binding) out += ",";
                first_binding = false;
                out += "\n";
                write_binding(out, key, value);
            }
        }
        // Without a binding no line break is added, and the closing brace lands on the same line
        // as the opening one.
        if (!first_binding) out += "\n";
        out += "      }";
    }
    out += "\n    }";
}

}  // namespace

// Works on a JSON copy of the config: variable references are put back in it first, then the text
// is printed by hand to get the fixed layout. The only failure is that of `config_to_value`,
// passed on unchanged.
std::expected<std::string, velto_lib::Error> render_keymap(
    const velto_lib::layer_schema::Config& config) {
    auto value = velto_lib::layer_schema::config_to_value(config);
    if (!value) return std::unexpected(value.error());
    Json root = std::move(*value);

    // Only layer bindings are searched. `vars` itself is printed in full below, so that the
    // restored references have something to point at; without a `vars` object there is nothing to
    // restore.
    if (auto vars = root.find("vars"); vars != root.end() && vars->is_object()) {
        VarPointers pointers;
        for (const auto& [name, var_value] : vars->items())
            pointers.emplace_back(var_value, "/vars/" + name);
        if (auto layers = root.find("layers"); layers != root.end() && layers->is_array())
            for (Json& layer : *layers)
                if (auto bindings = layer.find("bindings");
                    bindings != layer.end() && bindings->is_object())
                    for (auto& [key, binding] : bindings->items()) restore_refs(binding, pointers);
    }

    // "$schema" is written unconditionally as the first member, which lets every later member
    // begin with a comma without tracking whether it is the first.
    std::string out = "{\n  \"$schema\": " + scalar_text(Json(std::string(KEYMAP_SCHEMA_URL)));
    // This list sets both the order and the selection of the top-level members: one that is absent
    // from `root` is skipped, and one in `root` but not listed here is not written.
    for (const char* key : {"version", "custom_modifiers", "vars", "layers",
                            "key_sequence_timeout_ms", "experimental_actions"}) {
        auto found = root.find(key);
        if (found == root.end()) continue;
        out += ",\n";
        // Only "layers" gets the multi-line layout; the other members each fit on one line through
        // `inline_value`.
        if (std::string_view(key) != "layers") {
            out += fmt::format("  \"{}\": {}", key, inline_value(*found));
            continue;
        }
        out += "  \"layers\": [";
        bool first = true;
        if (found->is_array()) {
            for (const Json& layer : *found) {
                if (!first) out += ",";
                first = false;
                write_layer(out, layer);
            }
        }
        out += "\n  ]";
    }
    out += "\n}\n";
    return out;
}

namespace {

std::string error_text(const std::error_code& error) {
    return error.message();
}

}  // namespace

std::expected<void, KeymapWriteError> write_file_atomically(const fs::path& folder,
                                                            std::string_view temp_name,
                                                            std::string_view target_name,
                                                            std::string_view text) {
    // Built from a `u8string` so that the name is read as UTF-8; on Windows a path made from plain
    // `char` text is read in the system code page instead.
    const fs::path name(std::u8string(target_name.begin(), target_name.end()));
    fs::path target = folder / name;
    // A keymap kept elsewhere (a link into a dotfiles folder) stays a link: the file it finally
    // names is the one replaced, with the temporary file beside it.
    const auto file = velto_os::final_path(target);
    // The folder is resolved too, so that a link in the folder's own path does not count as a
    // linked file. If `cfg` leads to `real`, then `real/keymap.jsonc` matches and the target
    // stays; if the file leads to `dots/keymap.jsonc`, that becomes the target. When either path
    // cannot be resolved, the target stays as given.
    const auto place = velto_os::final_path(folder);
    if (file && place && *file != *place / name) target = *file;
    // Uses the final target's parent, not `folder`: a rename replaces a file in one step only
    // within one volume, and a linked file may lie on another.
    const fs::path temp =
        target.parent_path() / fs::path(std::u8string(temp_name.begin(), temp_name.end()));
    auto replaced = velto_os::replace_file_content(temp, target, text);
    if (replaced) return {};
    // The failed step picks the kind. Writing the temporary file needs just that path in its
    // message; any other step is reported as a rename with both paths.
    if (replaced.error().step == velto_os::FileReplaceError::Step::write_temp)
        return std::unexpected(KeymapWriteError{
            KeymapWriteError::Kind::WriteTemp, temp, {}, std::move(replaced.error().message)});
    return std::unexpected(KeymapWriteError{.kind = KeymapWriteError::Kind::Rename,
                                            .path = temp,
                                            .target = target,
                                            .detail = std::move(replaced.error().message)});
}

namespace {

std::expected<void, KeymapWriteError> create_folder(const fs::path& folder) {
    std::error_code error;
    // Creates missing parent folders as well, and a folder that already exists is no error. This
    // overload reports failures through `error` instead of throwing.
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(
            KeymapWriteError{KeymapWriteError::Kind::CreateDir, folder, {}, error_text(error)});
    return {};
}

}  // namespace

std::expected<void, KeymapWriteError> write_keymap_atomically(
    const velto_lib::layer_schema::Config& config, const fs::path& folder) {
    if (auto created = create_folder(folder); !created) return created;
    // Rendering comes before any file is touched, so a config that cannot be serialized leaves the
    // current keymap as it was, though the folder may already have been created.
    auto text = render_keymap(config);
    if (!text)
        return std::unexpected(
            KeymapWriteError{KeymapWriteError::Kind::Serialize, {}, {}, text.error().message});
    // The engine loads the platform variant when it exists; writing the other file would report
    // a save that never takes effect.
    std::error_code ignored;
    // If `exists` fails, it answers false, and the write goes to `KEYMAP_FILE_NAME`.
    const std::string_view target = fs::exists(folder / PLATFORM_KEYMAP_FILE_NAME, ignored)
                                        ? PLATFORM_KEYMAP_FILE_NAME
                                        : KEYMAP_FILE_NAME;
    return write_file_atomically(folder, ".keymap.jsonc.tmp", target, *text);
}

// Stops at the first failure: presets written before it stay on the disk, but the caller gets the
// error and not their count. An existing file with a preset's name is replaced, including any
// edits made to it.
std::expected<std::size_t, KeymapWriteError> write_builtin_presets(const fs::path& folder) {
    const fs::path presets = folder / "keymap-presets";
    if (auto created = create_folder(presets); !created) return std::unexpected(created.error());
    std::size_t written = 0;
    for (const BuiltinPreset& preset : builtin_presets()) {
        // A preset that names no platform passes; one for a platform other than Windows is skipped
        // and not counted.
        if (preset.platform && *preset.platform != "windows") continue;
        auto done = write_file_atomically(presets, fmt::format(".{}.tmp", preset.name), preset.name,
                                          preset.text);
        if (!done) return std::unexpected(done.error());
        ++written;
    }
    return written;
}

}  // namespace velto_engine::config
