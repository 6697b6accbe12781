// layer_builder.hpp -- a read keymap's binding keys rewritten into the keys the input engine looks
// up. Any thread; pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

// Every rewritten key is a binding the engine holds, and custom modifiers sharing an alias
// multiply: 16 of them and a four-step key give 65,536 keys from one line. The largest keymaps
// people write hold a few thousand bindings (the built-in ones hold under 100), so this bound
// leaves room for any of them and stops a file that would take seconds and gigabytes to build.
inline constexpr std::size_t MAX_BUILT_BINDINGS = 50'000;

struct BindingOverflow {
    std::string layer_id;
    std::string key;  // as read
};

// The first binding, in layer and binding order, whose rewritten keys take the keys built so far
// past `limit`. Counts without building anything.
[[nodiscard]] std::optional<BindingOverflow> find_binding_overflow(
    const velto_lib::layer_schema::Config& config, std::size_t limit = MAX_BUILT_BINDINGS);

// Every layer's bindings, rewritten key by key: a custom modifier's alias becomes each key that
// declares it ("dv-h" -> "caps-h", "f13-h"), "cmd"/"win"/"meta"/"opt" and their side forms their
// canonical names ("cmd-h" -> "super-h"), and in a combo of three or more parts the modifiers are
// ordered by rank (custom-modifier keys other than caps first). A key produced twice keeps its
// first position and takes the later binding.
void build_layers(velto_lib::layer_schema::Config& config);

}  // namespace velto_engine::config
