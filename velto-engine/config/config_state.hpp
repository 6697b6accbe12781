// config_state.hpp -- the process-wide keymap state that the status and config routes report:
// the keymap in use, the current error and its details, the origin label, the per-layer binding
// counts and the warnings of the last good load. Any thread. Each slot has its own lock, held
// only while a value is copied in or out; no two are ever held together, so a reader may see a
// new keymap beside an old error for a moment.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velto-engine/config/keymap_warning.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

inline constexpr std::string_view SOURCE_USER_KEYMAP = "user_keymap";
inline constexpr std::string_view SOURCE_LAST_GOOD_USER_KEYMAP = "last_good_user_keymap";
inline constexpr std::string_view SOURCE_UNKNOWN = "unknown";  // read while never set

inline constexpr std::string_view ERROR_KIND_LOAD_FAILED = "load_failed";
inline constexpr std::string_view ERROR_KIND_RELOAD_FAILED = "reload_failed";

// The kind of the current error and its details text.
struct ConfigErrorDetails {
    std::string kind;   // "load_failed" or "reload_failed"
    std::string cause;  // the structured cause as JSON, or the error's message

    friend bool operator==(const ConfigErrorDetails&, const ConfigErrorDetails&) = default;
};

// Layer id -> number of bindings as read (shorthand flattened, before the rewriting for custom
// modifiers). A later layer with the same id replaces the earlier count.
using LayerBindingCounts = std::map<std::string, std::size_t>;

void set_current_config(velto_lib::layer_schema::Config config);
// A copy of the keymap in use, or none while no keymap is loaded.
[[nodiscard]] std::optional<velto_lib::layer_schema::Config> loaded_config_snapshot();

// Given none, clears.
void set_config_error(std::optional<std::string> error);
[[nodiscard]] std::optional<std::string> get_config_error();

void set_config_error_details(std::optional<ConfigErrorDetails> details);
[[nodiscard]] std::optional<ConfigErrorDetails> get_config_error_details();

void set_config_source(std::string source);
// "unknown" until the first set_config_source.
[[nodiscard]] std::string get_config_source();

[[nodiscard]] LayerBindingCounts build_layer_index(
    std::span<const velto_lib::layer_schema::Layer> layers);
void set_layer_index(LayerBindingCounts index);
// A copy, or none while no index was stored.
[[nodiscard]] std::optional<LayerBindingCounts> clone_layer_index();

void set_config_warnings(std::vector<KeymapWarning> warnings);
[[nodiscard]] std::vector<KeymapWarning> get_config_warnings();

namespace detail {
// Tests only: every value back to what the process starts with, so that cases sharing one
// process (the Windows test run) each start without a keymap.
void reset_config_state_for_tests();
}  // namespace detail

}  // namespace velto_engine::config
