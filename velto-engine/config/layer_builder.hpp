// layer_builder.hpp -- a read keymap's binding keys rewritten into the keys the input engine looks
// up. Any thread; pure.
#pragma once

#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::config {

// Every layer's bindings, rewritten key by key: a custom modifier's alias becomes each key that
// declares it ("dv-h" -> "caps-h", "f13-h"), "cmd"/"win"/"meta"/"opt" and their side forms their
// canonical names ("cmd-h" -> "super-h"), and in a combo of three or more parts the modifiers are
// ordered by rank (custom-modifier keys other than caps first). A key produced twice keeps its
// first position and takes the later binding.
void build_layers(velto_lib::layer_schema::Config& config);

}  // namespace velto_engine::config
