/*
 * Loads a keymap in stages: the text is parsed to JSON, its references and key shorthand are
 * resolved there, the result is read into a Config, and the layers are checked, built and checked
 * again. The first fault ends the run with a KeymapLoadError, while lesser findings collect as
 * warnings beside the config. run_pipeline holds this sequence, and the order of its steps matters
 * because each relies on what earlier ones have ruled out or rewritten. load_keymap_text returns
 * the result only; load_keymap also reads the file and publishes binding counts and warnings to
 * the shared config state. load_initialised_keymap adds the config source and clears the stored
 * error.
 */
#include "velto-engine/config/keymap_loader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velto-engine/config/config_state.hpp"
#include "velto-engine/config/key_name_check.hpp"
#include "velto-engine/config/key_sequence_sugar.hpp"
#include "velto-engine/config/keymap_warning.hpp"
#include "velto-engine/config/layer_builder.hpp"
#include "velto-engine/config/ref_resolver.hpp"
#include "velto-engine/config/validate.hpp"
#include "velto-engine/input_engine/prefix_map.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/layer_schema/key_syntax_parser.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/utf8.hpp"

namespace velto_engine::config {
namespace {

using velto_lib::json::Json;
using namespace velto_lib::layer_schema;

constexpr const char* KEYMAP_LOADER_TARGET = "velto_engine::config::loader";
constexpr const char* APP_LOG_TARGET = "velto_engine::app";

using LoadResult = std::expected<LoadedKeymap, KeymapLoadError>;

// The first layer action that `action`, a sequence, holds at any depth.
const ActionTagged* layer_action_in_sequence(const ActionTagged& action) {
    // An action that is no sequence gives null, so a layer action bound directly to a key passes.
    const auto* sequence = std::get_if<ActionTagged::ActionSequence>(&action.value);
    if (sequence == nullptr) return nullptr;
    for (const ActionTagged& nested : sequence->actions) {
        // Each element is tested before its own contents, so in [a, [b, layer_push]] the inner
        // layer_push is found on the second element's descent. The pointer leads into the caller's
        // config and is valid only while that stays unchanged.
        if (action_kind_row(nested.kind()).family == ActionFamily::layer) return &nested;
        if (const ActionTagged* found = layer_action_in_sequence(nested)) return found;
    }
    return nullptr;
}

// The actions of a binding: its own (with `WithWhen`, its when clauses' too), its tap, hold,
// short and long.
template <bool WithWhen, typename Binding, typename F>
void for_each_action_of(Binding& binding, F&& each) {
    // Binding kinds not named here, directives among them, hold nothing to visit and fall through
    // without a call. The callback may run several times for one binding and can't stop the walk
    // early.
    std::visit(
        [&](auto& b) {
            using B = std::remove_cvref_t<decltype(b)>;
            if constexpr (std::is_same_v<B, BindingKind::Action> ||
                          std::is_same_v<B, BindingKind::Complex>) {
                each(b.action);
                if constexpr (WithWhen)
                    for (const auto& clause : when_clauses(b.when)) each(clause.action);
            } else if constexpr (std::is_same_v<B, BindingKind::ModTap>) {
                each(b.tap);
            } else if constexpr (std::is_same_v<B, BindingKind::TapHold>) {
                each(b.tap);
                each(b.hold);
            } else if constexpr (std::is_same_v<B, BindingKind::LongPress>) {
                each(b.short_);
                each(b.long_);
            }
        },
        binding.value);
}

// Every action a binding may run.
template <typename F>
void for_each_binding_action(const BindingKind& binding, F&& each) {
    // Includes the when clauses' actions, so a sequence hidden in a clause is found as well.
    for_each_action_of<true>(binding, std::forward<F>(each));
}

// A layer action inside an action_sequence, in layer and binding order, then in the custom
// modifiers' taps: the dispatcher runs a sequence and has no layers to change.
std::optional<KeymapLoadError::Fault> find_sequence_layer_action(const Config& config) {
    // Names the layer action that was found, not the sequence around it, by the name it has in the
    // keymap.
    const auto fault = [](const ActionTagged& found, std::string location) {
        return KeymapLoadError::SequenceLayerAction{
            std::string(action_kind_row(found.kind()).keymap_name), std::move(location)};
    };
    for (const auto& layer : config.layers) {
        for (const auto& binding : layer.bindings) {
            const ActionTagged* found = nullptr;
            for_each_binding_action(binding.kind, [&](const ActionTagged& action) {
                // The walk goes on after a hit, so this test keeps the first one from being
                // overwritten.
                if (found == nullptr) found = layer_action_in_sequence(action);
            });
            if (found != nullptr)
                return fault(*found, fmt::format("layer:{} key:{}", layer.id, binding.key));
        }
    }
    // Sorted by key so that, with several faulty modifiers, the one reported doesn't depend on the
    // map's iteration order. Pointers spare copying the keys.
    std::vector<const std::string*> keys;
    for (const auto& [key, modifier] : config.custom_modifiers) keys.push_back(&key);
    std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
    for (const std::string* key : keys) {
        const auto& tap = config.custom_modifiers.at(*key).tap;
        // A modifier without a tap has nothing to search.
        if (const ActionTagged* found = tap ? layer_action_in_sequence(*tap) : nullptr)
            return fault(*found, fmt::format("custom_modifier:{}", *key));
    }
    return std::nullopt;
}

// Returns the bare unexpected value, which converts to the result type of any function here whose
// error is a KeymapLoadError, whatever its success type.
std::unexpected<KeymapLoadError> fail(const std::filesystem::path& path,
                                      KeymapLoadError::Fault fault) {
    return std::unexpected(KeymapLoadError{path, std::move(fault)});
}

// "layer:{id} binding:{key}", written into one reused buffer: it is made for every binding.
const std::string& location(std::string& buffer, const std::string& layer_id,
                            const std::string& key) {
    // The returned reference is the buffer itself, so the next call changes the text behind every
    // label handed out earlier; copy it to keep it.
    buffer.assign("layer:").append(layer_id).append(" binding:").append(key);
    return buffer;
}

// The actions whose keys the key-syntax check walks.
template <typename F>
void for_each_checked_action(BindingKind& binding, F&& each) {
    for_each_action_of<false>(binding, std::forward<F>(each));
}

// Collects every finding instead of stopping at the first, so one load shows all the key mistakes.
// It gives nothing when the keys are in order.
std::optional<KeymapLoadError::KeyValidation> check_keys(Config& config) {
    // The extra names are gathered from the whole config before any key is checked; a key in the
    // first layer may thus use a name that only a later layer introduces.
    ExtraNames extra;
    for (const auto& [key, modifier] : config.custom_modifiers) {
        extra.insert(key);
        extra.insert(modifier.alias);
    }
    for (const auto& layer : config.layers) {
        for (const auto& binding : layer.bindings) {
            // The key of a mod-tap binding counts as a known name for other keys.
            if (std::holds_alternative<BindingKind::ModTap>(binding.kind.value))
                extra.insert(binding.key);
        }
    }
    std::vector<LocatedKeyError> findings;
    std::string buffer;
    for (auto& layer : config.layers) {
        for (auto& binding : layer.bindings) {
            const std::string& label = location(buffer, layer.id, binding.key);
            // The binding's own key comes before the keys in its actions, so findings follow the
            // order of layers and bindings.
            if (auto combos = check_key_syntax(binding.key, extra); !combos)
                findings.push_back(LocatedKeyError{label, std::move(combos.error())});
            for_each_checked_action(binding.kind, [&](const ActionTagged& action) {
                check_action_keys(action, label, extra, findings);
            });
        }
    }
    if (findings.empty()) return std::nullopt;
    // Line breaks go between findings only. Two of them give "  [layer:a binding:x] ..." and "
    // [layer:a binding:y] ..." on separate lines, with none after the last.
    std::string joined;
    for (const auto& finding : findings) {
        if (!joined.empty()) joined.push_back('\n');
        joined += fmt::format("  [{}] {}", finding.location, to_string(finding.error));
    }
    return KeymapLoadError::KeyValidation{std::move(joined), std::move(findings)};
}

// --- Checks on the built layers --------------------------------------------------------------

void gate_layers(Config& config, std::vector<KeymapWarning>& warnings) {
    // Runs over the layers after build_layers, so the bindings it gates are those the build has
    // left there. The actions are passed as mutable references, and findings go straight into the
    // shared warning list.
    std::string buffer;
    for (auto& layer : config.layers) {
        for (auto& binding : layer.bindings) {
            const std::string& label = location(buffer, layer.id, binding.key);
            const auto gate = [&](ActionTagged& action) {
                gate_experimental_actions(action, label, config.experimental_actions, warnings);
            };
            std::visit(
                [&](auto& b) {
                    using B = std::decay_t<decltype(b)>;
                    // Tap-hold has no branch: run_pipeline has already returned an error if the
                    // keymap held one.
                    if constexpr (std::is_same_v<B, BindingKind::Action> ||
                                  std::is_same_v<B, BindingKind::Complex>) {
                        gate(b.action);
                    } else if constexpr (std::is_same_v<B, BindingKind::ModTap>) {
                        gate(b.tap);
                    } else if constexpr (std::is_same_v<B, BindingKind::LongPress>) {
                        gate(b.short_);
                        gate(b.long_);
                    }
                },
                binding.kind.value);
        }
    }
}

// Reports one fault: layers are taken in order, and within a layer a prefix conflict comes before
// a misplaced directive.
std::optional<KeymapLoadError::Fault> check_sequences(const Config& config) {
    for (const auto& layer : config.layers) {
        if (auto conflict = input_engine::find_prefix_conflict(layer.bindings)) {
            return KeymapLoadError::SequenceConflict{layer.id, std::move(conflict->leaf_key),
                                                     std::move(conflict->sequence_key)};
        }
        for (const auto& binding : layer.bindings) {
            // A directive may stand on a single key such as "j", but not at the end of "m j",
            // which splits into two words.
            if (std::holds_alternative<Directive>(binding.kind.value) &&
                velto_lib::layer_schema::split_whitespace_words(binding.key).size() >= 2)
                return KeymapLoadError::DirectiveSequenceLeaf{layer.id, binding.key};
        }
    }
    return std::nullopt;
}

// Logs as well as stores, and the log line must come first because the warning is moved away after
// it.
void add_warning(std::vector<KeymapWarning>& warnings, KeymapWarning warning) {
    VLOG_WARN(KEYMAP_LOADER_TARGET, "{}", render_warning(warning));
    warnings.push_back(std::move(warning));
}

// Only stores; warnings added this way aren't logged by this function.
void append(std::vector<KeymapWarning>& warnings, std::vector<KeymapWarning> more) {
    warnings.insert(warnings.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
}

}  // namespace

namespace {

// Keeps the counts apart from the keymap so that load_keymap can publish them and load_keymap_text
// can drop them.
struct PipelineResult {
    LoadedKeymap loaded;
    LayerBindingCounts binding_counts;  // as read, before the layers were built
};

// Windows editors offer to save "UTF-8 with BOM"; the mark is no part of the document, and
// positions in messages count from the character after it.
std::string_view without_utf8_bom(std::string_view text) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    return text.starts_with(BOM) ? text.substr(BOM.size()) : text;
}

std::expected<PipelineResult, KeymapLoadError> run_pipeline(std::string_view file_text,
                                                            const std::filesystem::path& path) {
    // All later steps use this view, including the duplicate search at the end, so file_text must
    // stay alive for the whole run.
    const std::string_view text = without_utf8_bom(file_text);
    auto parsed = velto_lib::json::parse_jsonc(text);
    if (!parsed) return fail(path, KeymapLoadError::JsoncParse{parsed.error().text()});
    Json document = std::move(*parsed);

    // Has to come before references are resolved: afterwards a block filled in by a reference
    // looks just like one written out.
    if (auto blocks = find_ref_supplied_blocks(document); !blocks.empty())
        return fail(path, KeymapLoadError::NestedSugar{std::move(blocks)});
    // One budget serves both resolving passes and is built from the length of the text without its
    // mark.
    RefBudget budget(text.size());
    if (auto r = resolve_vars_refs(document, budget); !r)
        return fail(path, KeymapLoadError::RefResolution{std::move(r.error())});
    if (auto r = resolve_document_refs(document, budget); !r)
        return fail(path, KeymapLoadError::RefResolution{std::move(r.error())});
    // Comes last of the steps on the JSON, so that read_config meets flat bindings with normalised
    // keys and no continuation blocks.
    if (auto r = expand_key_sequence_sugar(document); !r)
        return fail(path, KeymapLoadError::NestedSugar{std::move(r.error())});

    // The unknown action names belong to this read alone, so a failed read leaves none behind
    // for a later load.
    ReadContext context;
    auto read = read_config(document, context);
    if (!read) return fail(path, KeymapLoadError::Deserialize{std::move(read.error().message)});
    Config config = std::move(*read);

    std::vector<KeymapWarning> warnings;
    const std::string version = to_string(config.version);
    // Another major version is refused, while another minor one only warns: "2.0" fails here,
    // "1.3" loads with a version_minor_mismatch warning.
    if (config.version.major != 1) {
        return fail(path, KeymapLoadError::UnsupportedVersion{version,
                                                              std::string(CURRENT_KEYMAP_VERSION)});
    }
    if (config.version.minor != 0) {
        add_warning(warnings,
                    {"version_minor_mismatch",
                     {{"got", version}, {"current", std::string(CURRENT_KEYMAP_VERSION)}}});
    }
    // The names are moved out, so the context is spent after this loop.
    for (auto& name : context.unknown_action_names)
        add_warning(warnings, {"unknown_action_noop", {{"action", std::move(name)}}});

    // Done on the bindings as read, before the build, so the labels carry the keys the user's file
    // led to.
    if (auto invalid = check_keys(config)) return fail(path, std::move(*invalid));

    // The reader accepts tap-hold bindings but the loader doesn't support them. Only the first is
    // reported, and only once the keys have passed, so a file with both problems shows the key
    // errors.
    for (const auto& layer : config.layers) {
        for (const auto& binding : layer.bindings) {
            if (std::holds_alternative<BindingKind::TapHold>(binding.kind.value)) {
                return fail(path,
                            KeymapLoadError::UnsupportedBinding{
                                "tap_hold", fmt::format("layer:{} key:{}", layer.id, binding.key)});
            }
        }
    }

    if (auto fault = find_sequence_layer_action(config)) return fail(path, std::move(*fault));

    // Counted before build_layers because the build may change how many bindings a layer holds.
    LayerBindingCounts binding_counts = build_layer_index(config.layers);
    // Also ahead of the build, so a keymap past the limit is refused before its bindings are made.
    if (auto overflow = find_binding_overflow(config)) {
        return fail(path,
                    KeymapLoadError::TooManyBindings{std::move(overflow->layer_id),
                                                     std::move(overflow->key), MAX_BUILT_BINDINGS});
    }
    // The order is fixed from here: the build first, then gating and the sequence checks, which
    // both work on the built layers.
    build_layers(config);
    gate_layers(config, warnings);
    if (auto fault = check_sequences(config)) return fail(path, std::move(*fault));

    append(warnings, validate_custom_modifiers(config));
    append(warnings, validate_base_layers(config.layers));
    // Takes the raw text, since a parsed object holds one member per key and no longer shows that
    // a key was written twice.
    append(warnings, find_duplicate_keys(text));
    return PipelineResult{{std::move(config), std::move(warnings)}, std::move(binding_counts)};
}

}  // namespace

std::expected<std::string, std::string> read_keymap_file(const std::filesystem::path& path) {
    std::error_code ignored;
    // Tested first because on some systems a folder opens like a file and fails only when read,
    // with a less helpful text. An error from this query is ignored; the opening below reports the
    // real cause.
    if (std::filesystem::is_directory(path, ignored))
        return std::unexpected(std::string("it is a folder, not a file"));
    // Cleared so that a code left by some earlier call isn't taken for the cause. The standard
    // doesn't oblige streams to set errno, hence the fallback codes below.
    errno = 0;
    // Binary mode keeps the bytes as they are, line ends included.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int code = errno != 0 ? errno : ENOENT;
        return std::unexpected(std::generic_category().message(code));
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // libstdc++ throws from a failed read instead of setting badbit.
        const int code = errno != 0 ? errno : EIO;
        return std::unexpected(std::generic_category().message(code));
    }
    if (in.bad()) {
        const int code = errno != 0 ? errno : EIO;
        return std::unexpected(std::generic_category().message(code));
    }
    // Checks the whole file, with any leading byte order mark still in it; run_pipeline cuts that
    // off later.
    if (!velto_lib::utils::utf8_valid(text))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

// The path serves only to name the file in errors and isn't opened. Unlike load_keymap this leaves
// the shared counts and warnings as they were.
LoadResult load_keymap_text(std::string_view text, const std::filesystem::path& path) {
    auto result = run_pipeline(text, path);
    if (!result) return std::unexpected(std::move(result.error()));
    // The explicit move is needed: a member of a local isn't moved implicitly on return, so the
    // whole config would be copied.
    return std::move(result->loaded);
}

// On any failure the function returns before the setters, so the counts and warnings of the
// previous keymap stay in place.
LoadResult load_keymap(const std::filesystem::path& path) {
    auto text = read_keymap_file(path);
    if (!text) return fail(path, KeymapLoadError::Read{std::move(text.error())});
    auto result = run_pipeline(*text, path);
    if (!result) return std::unexpected(std::move(result.error()));
    // The counts are published only for a keymap that loaded, so the status never shows a
    // refused keymap's counts beside the last good one.
    set_layer_index(std::move(result->binding_counts));
    // Passed without a move because the caller receives the same warnings in the result.
    set_config_warnings(result->loaded.warnings);
    VLOG_INFO(KEYMAP_LOADER_TARGET, "Loaded keymap: {}", display_path(path));
    return std::move(result->loaded);
}

std::optional<Config> load_initialised_keymap(
    const std::filesystem::path& config_dir,
    const std::function<void(std::string)>& notify_config_warning) {
    const auto path = config_dir / "keymap.jsonc";
    auto loaded = load_keymap(path);
    // A failure is only logged and answered with nullopt; the stored config error and source
    // aren't touched here.
    if (!loaded) {
        VLOG_ERROR(APP_LOG_TARGET, "F13: failed to load initialised keymap from {}: {}",
                   display_path(path), loaded.error().message());
        return std::nullopt;
    }
    VLOG_INFO(APP_LOG_TARGET, "F13: loaded initialised keymap from {}", display_path(path));
    // Reached only after a successful load, so an error kept from an earlier attempt is dropped
    // together with the change of source.
    set_config_error(std::nullopt);
    set_config_source(std::string(SOURCE_USER_KEYMAP));
    // Called at most once, with all warnings in one text, on the calling thread. The callback must
    // hold a target: calling an empty std::function throws, and that would show only for keymaps
    // with warnings.
    if (!loaded->warnings.empty()) notify_config_warning(render_warnings(loaded->warnings));
    // The warnings aren't returned; they remain in the state load_keymap has set.
    return std::move(loaded->config);
}

}  // namespace velto_engine::config
