/*
 * Keeps the process-wide keymap state in separate slots, each a value with its own lock. The free
 * functions are thin doors to them: a setter moves a new value in, a getter returns a copy that
 * the caller owns. Storing a keymap also tells the clipboard monitor whether that keymap uses the
 * clipboard. Nothing else is linked, so code that loads a keymap has to set the error, source,
 * index and warnings itself.
 */
#include "velto-engine/config/config_state.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"

namespace velto_engine::config {
namespace {

using velto_lib::layer_schema::Config;
using velto_lib::layer_schema::Layer;

// One value behind its own reader-writer lock. Readers copy out, writers replace whole.
template <typename T>
class Slot {
  public:
    void set(T value) {
        // The old value is destroyed after the lock is released: a large keymap's destructor
        // should not hold up readers.
        std::unique_lock lock(mutex_);
        // After the swap the parameter holds the old value. Parameters outlive local variables, so
        // `lock` is released before that value is destroyed.
        std::swap(value_, value);
    }
    // The copy is made before the shared lock is released, and several readers may copy at once. A
    // returned reference would let a writer change the value under its reader.
    [[nodiscard]] T get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

  private:
    mutable std::shared_mutex mutex_;
    T value_{};
};

// Function-local statics: built on first use, whichever thread comes first.
Slot<std::optional<Config>>& current_config_slot() {
    static Slot<std::optional<Config>> slot;
    return slot;
}
Slot<std::optional<std::string>>& error_slot() {
    static Slot<std::optional<std::string>> slot;
    return slot;
}
Slot<std::optional<ConfigErrorDetails>>& details_slot() {
    static Slot<std::optional<ConfigErrorDetails>> slot;
    return slot;
}
Slot<std::optional<std::string>>& source_slot() {
    static Slot<std::optional<std::string>> slot;
    return slot;
}
Slot<std::optional<LayerBindingCounts>>& layer_index_slot() {
    static Slot<std::optional<LayerBindingCounts>> slot;
    return slot;
}
Slot<std::vector<KeymapWarning>>& warnings_slot() {
    static Slot<std::vector<KeymapWarning>> slot;
    return slot;
}

}  // namespace

// The clipboard check has to come before the move below, which empties `config`. It also means
// that the monitor knows of the need before readers can see the new keymap.
void set_current_config(Config config) {
    // Keymap clipboard slots need the clipboard service to keep what is copied.
    clipboard_monitor::set_keymap_uses_clipboard(
        clipboard_monitor::keymap_has_clipboard_actions(config));
    current_config_slot().set(std::move(config));
}
std::optional<Config> loaded_config_snapshot() {
    return current_config_slot().get();
}

void set_config_error(std::optional<std::string> error) {
    error_slot().set(std::move(error));
}
std::optional<std::string> get_config_error() {
    return error_slot().get();
}

// Held apart from the plain error text: setting or clearing one leaves the other as it was, so
// callers update both.
void set_config_error_details(std::optional<ConfigErrorDetails> details) {
    details_slot().set(std::move(details));
}
std::optional<ConfigErrorDetails> get_config_error_details() {
    return details_slot().get();
}

void set_config_source(std::string source) {
    source_slot().set(std::move(source));
}
std::string get_config_source() {
    // The fallback applies only while nothing is stored; a label set to an empty string is
    // returned as it is.
    return source_slot().get().value_or(std::string(SOURCE_UNKNOWN));
}

LayerBindingCounts build_layer_index(std::span<const Layer> layers) {
    LayerBindingCounts index;
    // insert_or_assign makes the later layer win: ids base, nav, base with 3, 5 and 2 bindings
    // give base 2 and nav 5. With emplace, base would stay at 3.
    for (const auto& layer : layers) index.insert_or_assign(layer.id, layer.bindings.size());
    return index;
}
void set_layer_index(LayerBindingCounts index) {
    layer_index_slot().set(std::move(index));
}
std::optional<LayerBindingCounts> clone_layer_index() {
    return layer_index_slot().get();
}

void set_config_warnings(std::vector<KeymapWarning> warnings) {
    warnings_slot().set(std::move(warnings));
}
// Empty both before the first store and after a load without warnings; unlike the layer index, the
// two cases look the same.
std::vector<KeymapWarning> get_config_warnings() {
    return warnings_slot().get();
}

namespace detail {
void reset_config_state_for_tests() {
    current_config_slot().set(std::nullopt);
    // Reset by hand, because the slot is cleared directly here and set_current_config, which
    // normally updates this flag, is not called.
    clipboard_monitor::set_keymap_uses_clipboard(false);
    error_slot().set(std::nullopt);
    details_slot().set(std::nullopt);
    source_slot().set(std::nullopt);
    layer_index_slot().set(std::nullopt);
    warnings_slot().set({});
}
}  // namespace detail

}  // namespace velto_engine::config
