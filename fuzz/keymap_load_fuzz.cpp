// libFuzzer target: keymap text through the whole loader pipeline. Any input must give a keymap
// or one load error with a message, never a crash; a keymap that loads must survive the writer
// and the reader unchanged (plain custom modifiers aside, which the writer leaves out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "velto-engine/config/keymap_loader.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "keymap_load_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto_lib::layer_schema;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = velto_engine::config::load_keymap_text(text, "fuzz.jsonc");
    if (!loaded) {
        if (loaded.error().message().empty()) finding("load error without a message");
        return 0;
    }
    Config& config = loaded->config;
    const auto value = config_to_value(config);
    if (!value) finding("a loaded keymap could not be written");
    const auto back = read_config(*value);
    if (!back) finding("a written keymap does not read back");
    std::erase_if(config.custom_modifiers,
                  [](const auto& entry) { return is_plain(entry.first, entry.second); });
    if (!(*back == config)) finding("a written keymap reads back as another keymap");
    return 0;
}
