// keymap_routes.cpp -- the keymap editor's and overview's routes: the keymap as an object and as
// raw text, the configuration paths, the status report, and the keymap file on the desktop.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "velto-engine/app/app.hpp"
#include "velto-engine/config/config_paths.hpp"
#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/hot_reload.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/config/keymap_writer.hpp"
#include "velto-engine/input_engine/action_value.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/url/web_links.hpp"
#include "velto-lib/utils/utf8.hpp"
#include "velto-platform/os/file_association.hpp"
#include "velto-platform/os/processes.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

namespace fs = std::filesystem;
namespace schema = velto_lib::layer_schema;
using velto_lib::json::Json;
using velto_lib::socket::BAD_REQUEST;
using velto_lib::socket::INTERNAL_ERROR;
using velto_lib::socket::OK;

// Answers requests about the keymap in two forms: the parsed config held in memory and the text of
// the file on disk. Handlers work out the paths on each call, do their work, and turn a failure
// into a response with an "error" text. The structured save writes the file and then replaces the
// config, layer index, source and error state in memory; the raw save writes only the file. The
// status report reads state held in memory and is the one handler registered as never blocking, so
// it must not gain file access or a wait. The table at the end ties each handler to its method and
// path.
constexpr std::string_view KEYMAP_ROUTES_TARGET =
    "velto_engine::socket_server::request_handler::app";
constexpr std::string_view KEYMAP_TEMP_NAME = ".keymap.jsonc.tmp";

VlResponse failure(velto_lib::socket::ResponseStatus status, const std::string& text) {
    return respond(status, Json{{"error", text}});
}

// No result is kept between calls, so each handler works with the paths as they are resolved at
// the time of its own request.
std::expected<config::ResolvedConfigPaths, config::ConfigPathError> resolve_paths() {
    return config::resolve_config_paths(app::app_accessor().env.app_data_dir);
}

// Where a save goes: the keymap file in use, or "keymap.jsonc" in the configuration folder when
// that folder has no keymap file yet (the user removed it), so that the editor can save again.
std::expected<fs::path, config::ConfigPathError> save_target() {
    auto paths = resolve_paths();
    if (paths) return paths->keymap_file;
    // For this kind of error the path it carries is the configuration folder, so a folder "C:/cfg"
    // without a keymap gives "C:/cfg/keymap.jsonc". Every other kind is passed on, and the save is
    // then refused.
    if (paths.error().kind == config::ConfigPathError::Kind::NoKeymapFile)
        return paths.error().path / config::KEYMAP_FILE_NAME;
    return std::unexpected(std::move(paths.error()));
}

// Answers from the config in memory and turns to the file only when none is loaded. A keymap that
// is missing or does not load is not a failure here: the answer is OK with a null config and
// source. Only a config that cannot be turned into JSON gives INTERNAL_ERROR.
VlResponse get_config(const RequestContext&) {
    if (!config::loaded_config_snapshot()) {
        if (auto paths = resolve_paths()) {
            std::error_code ec;
            // The error_code form keeps a failed check from throwing; such a failure counts as "no
            // file", and the load is skipped.
            if (fs::exists(paths->keymap_file, ec) && !ec) {
                auto loaded = config::load_keymap(paths->keymap_file);
                if (!loaded) {
                    VLOG_WARN(KEYMAP_ROUTES_TARGET, "get_config: lazy-load failed — {}",
                              config::format_load_error(loaded.error()));
                } else {
                    VLOG_INFO(KEYMAP_ROUTES_TARGET, "get_config: lazy-loaded config from {}",
                              config::path_text(paths->keymap_file));
                    // Unlike put_config, no layer index or source is set alongside the config.
                    // get_config_status counts bindings from the layers themselves when no index
                    // is stored.
                    config::set_current_config(std::move(loaded->config));
                }
            }
        }
    }
    // Taken a second time because the block above may just have stored a config; without this the
    // first request after a lazy load would still answer null.
    auto current = config::loaded_config_snapshot();
    if (!current) return respond(OK, Json{{"config", nullptr}, {"source", nullptr}});
    auto value = schema::config_to_value(*current);
    if (!value) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "get_config: failed to serialize config: {}",
                   value.error().message);
        return failure(INTERNAL_ERROR, value.error().message);
    }
    return respond(OK, Json{{"config", std::move(*value)}, {"source", "jsonc"}});
}

// Works in a fixed order: parse the request, find the target, write the file, then update memory.
// Bad input gives BAD_REQUEST, and a path or write failure gives INTERNAL_ERROR; each of these
// returns before the state in memory is touched.
VlResponse put_config(const RequestContext& context) {
    auto read = schema::read_config(context.request.data);
    if (!read) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "put_config: failed to deserialize config: {}",
                   read.error().message);
        return failure(BAD_REQUEST, read.error().message);
    }
    auto target = save_target();
    if (!target) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "put_config: failed to resolve config paths: {}",
                   target.error().message());
        return failure(INTERNAL_ERROR, target.error().message());
    }
    // The write comes before the setters below, so a failed write leaves the running keymap and
    // its error state as they were.
    if (auto written = config::write_keymap_atomically(*read, target->parent_path()); !written) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "put_config: failed to write keymap: {}",
                   written.error().message());
        return failure(INTERNAL_ERROR, written.error().message());
    }
    // The index must be built while read still holds its layers; the move into set_current_config
    // below empties them.
    config::set_layer_index(config::build_layer_index(read->layers));
    config::set_config_source(std::string(config::SOURCE_USER_KEYMAP));
    // Both errors are cleared because the keymap just saved has been parsed. A leftover error
    // would keep get_config_status at health "error" even with this config loaded.
    config::set_config_error(std::nullopt);
    config::set_config_error_details(std::nullopt);
    config::set_current_config(std::move(*read));
    return respond(OK);
}

// Gives the text on disk, not the loaded config, so the two can differ, for instance when the last
// valid keymap is still in use after a bad edit. Reading has no fallback such as save_target: with
// no keymap file the answer is an error.
VlResponse get_config_raw(const RequestContext&) {
    auto paths = resolve_paths();
    if (!paths) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "get_config_raw: failed to resolve config paths: {}",
                   paths.error().message());
        return failure(INTERNAL_ERROR, paths.error().message());
    }
    auto text = config::read_keymap_file(paths->keymap_file);
    if (!text) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "get_config_raw: failed to read file: {}", text.error());
        return failure(INTERNAL_ERROR, text.error());
    }
    return respond(
        OK, Json{{"content", std::move(*text)}, {"path", config::path_text(paths->keymap_file)}});
}

// Written like the structured save, through a temporary file and a rename, so that a crash
// mid-write never leaves a truncated keymap; the target is the keymap file in use.
VlResponse put_config_raw(const RequestContext& context) {
    const Json& data = context.request.data;
    // The end iterator stands for "no content" when data is not an object, so the check below can
    // treat both cases alike.
    const auto content = data.is_object() ? data.find("content") : data.end();
    // The order matters: content is dereferenced only after it is known not to be the end. So [] ,
    // {} and {"content": 5} are all refused, while an empty text is accepted and written.
    if (!data.is_object() || content == data.end() || !content->is_string())
        return failure(BAD_REQUEST, "data.content (string) is required");
    auto target = save_target();
    if (!target) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "put_config_raw: failed to resolve config paths: {}",
                   target.error().message());
        return failure(INTERNAL_ERROR, target.error().message());
    }
    // The text goes to the writer unparsed, so a keymap with a mistake in it can be saved too, and
    // this handler sets no config or error state. The temporary file lies in the target's own
    // folder, since a rename can replace a file in one step only within the same volume.
    auto written = config::write_file_atomically(target->parent_path(), KEYMAP_TEMP_NAME,
                                                 config::path_text(target->filename()),
                                                 content->get_ref<const std::string&>());
    if (!written) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "put_config_raw: failed to write file: {}",
                   written.error().message());
        return failure(INTERNAL_ERROR, written.error().message());
    }
    return respond(OK);
}

// A failure to resolve the paths is still answered OK, with null paths and the reason in "error".
// In that case "source" and "docs_url" are absent, so a reader of the answer must not count on
// them.
VlResponse get_config_paths(const RequestContext&) {
    const auto links = velto_lib::url::web_links(std::nullopt);
    auto paths = resolve_paths();
    if (!paths) {
        return respond(OK, Json{{"config_dir", nullptr},
                                {"keymap_file", nullptr},
                                {"error", paths.error().message()}});
    }
    return respond(OK, Json{{"config_dir", config::path_text(paths->config_dir)},
                            {"keymap_file", config::path_text(paths->keymap_file)},
                            {"source", config::config_source_name(paths->source)},
                            {"docs_url", links.docs_getting_started}});
}

// A tap action that sends keys: its steps' key texts; any other: the kind its keymap form names.
std::optional<std::string> tap_text(const schema::ActionTagged& tap) {
    // Key sequences are handled first because their useful text is the keys themselves; the
    // general path below would give only the name of the action kind.
    if (const auto* keys = std::get_if<schema::ActionTagged::KeySequence>(&tap.value)) {
        std::string text;
        for (const auto& step : keys->keys) {
            // Empty steps are skipped before the separator is added, so steps a, empty, b give "a
            // b" with one space. A sequence made only of empty steps gives an empty text, which is
            // still a value and not nullopt.
            if (step.combos.empty()) continue;
            if (!text.empty()) text += ' ';
            text += schema::to_key_syntax(step);
        }
        return text;
    }
    auto value = input_engine::action_to_value(tap);
    // The kind's name is read back from the action's JSON form, so no list of names is needed
    // here. If the conversion fails or "action" is not a string, the result is nullopt and
    // custom_modifier_items leaves "tap" out.
    if (!value || !value->is_object()) return std::nullopt;
    const auto kind = value->find("action");
    if (kind == value->end() || !kind->is_string()) return std::nullopt;
    return kind->get<std::string>();
}

// Lists the layers in the order of the config. "name" and "apps" appear only where they apply, so
// their absence is normal and not an error.
Json layer_items(const schema::Config& current, const config::LayerBindingCounts& counts) {
    Json items = Json::array();
    for (const auto& layer : current.layers) {
        Json item = Json::object();
        item["id"] = layer.id;
        item["type"] = schema::activation_type_name(layer.activation.type);
        const auto count = counts.find(layer.id);
        // A count from the index wins over the layer's own size. A layer with 12 bindings whose id
        // is not in the index is reported with 12.
        item["binding_count"] = count != counts.end() ? count->second : layer.bindings.size();
        if (layer.name) item["name"] = *layer.name;
        if (layer.activation.type == schema::ActivationType::auto_app)
            item["apps"] = layer.activation.bundle_ids;
        items.push_back(std::move(item));
    }
    return items;
}

Json custom_modifier_items(const schema::Config& current) {
    // Holds pointers to the entries so that sorting copies no modifiers. They stay valid because
    // the loop below binds by reference and current outlives this function's use of them.
    std::vector<const std::pair<const std::string, schema::CustomModifier>*> sorted;
    for (const auto& entry : current.custom_modifiers) sorted.push_back(&entry);
    // Sorting by key makes the answer's order independent of the container's. The comparison is by
    // character code, so "Tab" comes before "a".
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    Json items = Json::array();
    for (const auto* entry : sorted) {
        Json item = Json::object();
        item["key"] = entry->first;
        item["alias"] = entry->second.alias;
        if (entry->second.tap) {
            if (auto tap = tap_text(*entry->second.tap)) item["tap"] = std::move(*tap);
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Gathers the state through separate accessor calls, then builds the answer from these local
// copies. It runs on the session's own strand, where a wait would hold up that session's next
// frame.
VlResponse get_config_status(const RequestContext&) {
    const auto current = config::loaded_config_snapshot();
    const auto error = config::get_config_error();
    const auto details = config::get_config_error_details();
    const auto links = velto_lib::url::web_links(std::nullopt);

    Json effective = nullptr;
    Json layers = Json{{"total", 0}, {"items", Json::array()}};
    Json modifiers = Json::array();
    Json warnings = Json::array();
    // An error decides the health whether or not a config is loaded: with the last valid keymap in
    // use, the answer has health "error" and still lists its layers. "unknown" remains only when
    // there is neither an error nor a config.
    std::string health = error ? "error" : "unknown";
    if (current) {
        const std::string source = config::get_config_source();
        // A source other than the two known ones leaves effective_config null, although layers and
        // modifiers are still filled in.
        if (source == config::SOURCE_LAST_GOOD_USER_KEYMAP) {
            effective = Json{{"kind", "last_good_user_keymap"}, {"label", "Last valid keymap"}};
        } else if (source == config::SOURCE_USER_KEYMAP) {
            effective = Json{{"kind", "user_keymap"}, {"label", "keymap.jsonc"}};
        }
        // Without a stored index the counts come from this same snapshot, so they match the layers
        // listed next to them.
        const auto counts =
            config::clone_layer_index().value_or(config::build_layer_index(current->layers));
        layers = Json{{"total", current->layers.size()}, {"items", layer_items(*current, counts)}};
        modifiers = custom_modifier_items(*current);
        for (const auto& warning : config::get_config_warnings()) {
            Json params = Json::object();
            for (const auto& [name, text] : warning.params) params[name] = text;
            warnings.push_back(Json{{"kind", warning.kind}, {"params", std::move(params)}});
        }
        // Must follow the loop, since it looks at the collected warnings: none gives "ok", one or
        // more gives "warning". An existing error is not overwritten.
        if (!error) health = warnings.empty() ? "ok" : "warning";
    }
    Json data = Json::object();
    data["health"] = health;
    // Both branches are spelled as Json because the conditional operator needs a common type; the
    // answer then has an explicit null and not a missing member.
    data["config_error"] = error ? Json(*error) : Json(nullptr);
    data["config_error_details"] =
        details ? Json{{"kind", details->kind}, {"cause", details->cause}} : Json(nullptr);
    data["effective_config"] = std::move(effective);
    data["docs"] = Json{{"general", links.docs}, {"getting_started", links.docs_getting_started}};
    data["layers"] = std::move(layers);
    data["custom_modifiers"] = std::move(modifiers);
    data["warnings"] = std::move(warnings);
    return respond(OK, std::move(data));
}

// Needs an existing keymap file: it uses resolve_paths and not save_target, so when the user has
// removed the file this fails and creates nothing.
VlResponse open_config_in_editor(const RequestContext&) {
    auto paths = resolve_paths();
    if (!paths) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET,
                   "open_config_in_editor: failed to resolve config paths: {}",
                   paths.error().message());
        return failure(INTERNAL_ERROR, paths.error().message());
    }
    // The system's own association for the file, which works on every Windows installation.
    if (auto opened = velto_os::open_file_for_editing(paths->keymap_file); !opened) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "open_config_in_editor: failed to open file: {}",
                   opened.error().message);
        return failure(INTERNAL_ERROR, opened.error().message);
    }
    return respond(OK);
}

// Despite the name, this opens Windows Explorer. As with opening the editor, a keymap file that
// cannot be resolved is an error.
VlResponse reveal_config_in_finder(const RequestContext&) {
    auto paths = resolve_paths();
    if (!paths) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET,
                   "reveal_config_in_finder: failed to resolve config paths: {}",
                   paths.error().message());
        return failure(INTERNAL_ERROR, paths.error().message());
    }
    // The switch and the path are joined into one argument with no space after the comma, the form
    // Explorer expects for selecting a file. Only a failure to start the process is reported; what
    // Explorer does afterwards is not checked.
    auto started = velto_os::processes().spawn_detached(
        "explorer.exe", {"/select," + config::path_text(paths->keymap_file)});
    if (!started) {
        VLOG_ERROR(KEYMAP_ROUTES_TARGET, "reveal_config_in_finder: failed to reveal file: {}",
                   started.error().message);
        return failure(INTERNAL_ERROR, started.error().message);
    }
    return respond(OK);
}

// Entries made with sync_route alone keep the default Blocking::may and run as tasks of their own,
// which suits handlers that touch files or start programs. Move one to never_blocking only if it
// can no longer wait. Shared paths such as "/vle/config" are told apart by the method.
constexpr Route ROUTES[] = {
    {RequestMethod::get, "/vle/config", sync_route<get_config>},
    {RequestMethod::put, "/vle/config", sync_route<put_config>},
    {RequestMethod::get, "/vle/config/raw", sync_route<get_config_raw>},
    {RequestMethod::put, "/vle/config/raw", sync_route<put_config_raw>},
    {RequestMethod::get, "/vle/config/paths", sync_route<get_config_paths>},
    never_blocking<get_config_status>(RequestMethod::get, "/vle/config/status"),
    {RequestMethod::post, "/vle/config/open-in-editor", sync_route<open_config_in_editor>},
    {RequestMethod::post, "/vle/config/reveal-in-finder", sync_route<reveal_config_in_finder>},
};

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const Route> keymap_routes() {
    return ROUTES;
}

}  // namespace velto_engine::socket_server::request_handler
