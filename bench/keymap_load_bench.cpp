// Loading a generated keymap of 2,000 bindings (key sequences through the shorthand, variables
// and references, when clauses, two custom modifiers sharing an alias) through the whole loader
// pipeline, beside a bare nlohmann parse of the same text. Budget: under 10 ms, and under five
// times the bare parse.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velto-engine/config/keymap_loader.hpp"

namespace {

// The benchmarks share one generated keymap text: generated_keymap assembles it from PREFIXES,
// key_names and value_for, and keymap_text keeps it for the whole process. It is loaded from
// memory, loaded again through a temporary file, and parsed by nlohmann alone as the yardstick. A
// running number picks the form of each binding's value, so the kinds of value are spread almost
// evenly over the layers.
constexpr int LAYERS = 4;
// This and SEQUENCE_CHILDREN index the list from key_names unchecked, so neither may exceed its 50
// entries.
constexpr int SEQUENCE_STARTS = 10;
constexpr int SEQUENCE_CHILDREN = 20;

// 6 modifier prefixes x 50 keys = 300 single-step bindings per layer, plus 10 blocks of 20
// two-step sequences: 500 per layer, 2,000 in all.
const char* const PREFIXES[] = {"dv", "dv-shift", "dv-alt", "ctrl-alt", "hy", "hy-shift"};

// 26 letters, 10 digits and 14 function keys make the 50 names. The letters come first, so the
// sequences start with a to j and continue with a to t.
std::vector<std::string> key_names() {
    std::vector<std::string> names;
    for (char c = 'a'; c <= 'z'; ++c) names.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) names.emplace_back(1, c);
    for (int f = 1; f <= 14; ++f) names.push_back("f" + std::to_string(f));
    return names;
}

// The remainder by 6 picks the form and the remainder by 10 the slot or variable: 27 leaves 3 and
// 7, so it gives the noop with a when clause on apps_7.
std::string value_for(int n) {
    switch (n % 6) {
        case 0:
            return "\"ctrl-left*3\"";
        case 1:
            return "\"(shift-tab enter)*2 home\"";
        case 2:
            return "{\"action\": \"clipboard_copy\", \"slot\": \"" + std::to_string(n % 10) + "\"}";
        case 3:
            return "{\"action\": \"noop\", \"label\": \"apps\", \"when\": {\"apps\": {\"$ref\": "
                   "\"/vars/apps_" +
                   std::to_string(n % 10) + "\"}, \"action\": \"ctrl-c\"}}";
        // Numbers that land here are even, so they name an even action variable, which itself
        // refers to action_base: two references to follow. The leading # also exercises the other
        // spelling of a reference.
        case 4:
            return "{\"$ref\": \"#/vars/action_" + std::to_string(n % 10) + "\"}";
        default:
            return "{\"action\": \"action_sequence\", \"actions\": [\"home\", {\"action\": "
                   "\"layer_push\", \"target\": \"layer1\"}]}";
    }
}

std::string generated_keymap() {
    const auto names = key_names();
    std::string text = "{\n  \"version\": \"1.0\",\n";
    text +=
        "  \"custom_modifiers\": {\"caps\": \"dv\", \"f13\": \"dv\", "
        "\"f14\": {\"alias\": \"hy\", \"tap\": \"esc\"}},\n  \"vars\": {\n";
    // The first variable is written without a comma, so every later one can begin with its own.
    text += "    \"action_base\": {\"action\": \"layer_toggle\", \"target\": \"layer2\"}";
    for (int i = 0; i < 10; ++i) {
        text += ",\n    \"apps_" + std::to_string(i) + "\": [\"code.exe\", \"app" +
                std::to_string(i) + ".exe\", \"term*\"]";
        // Half the actions reach their value through a second variable.
        text += ",\n    \"action_" + std::to_string(i) + "\": " +
                (i % 2 == 0 ? std::string("{\"$ref\": \"/vars/action_base\"}")
                            : "{\"action\": \"activate_window\", \"slot\": \"" + std::to_string(i) +
                                  "\"}");
    }
    text += "\n  },\n  \"layers\": [";
    // The number runs on across layers instead of restarting, so the same key differs between
    // them: dv-a is value 0 (ctrl-left*3) in layer0 and value 500 (a clipboard_copy) in layer1.
    int n = 0;
    for (int layer = 0; layer < LAYERS; ++layer) {
        text += layer == 0 ? "\n" : ",\n";
        text += "    {\"id\": \"layer" + std::to_string(layer) +
                "\", \"activation\": {\"type\": \"" + (layer == 0 ? "base" : "manual") +
                "\"}, \"on_miss\": \"" + (layer == 0 ? "pass_to_os" : "continue") +
                "\", \"bindings\": {";
        bool first = true;
        for (const char* prefix : PREFIXES) {
            for (const auto& name : names) {
                text += first ? "\n" : ",\n";
                first = false;
                text += "      \"" + std::string(prefix) + "-" + name + "\": " + value_for(n++);
            }
        }
        // Each block is one key ending in > whose object holds the second steps. No entry of
        // PREFIXES is dv-ctrl, so these starts do not collide with the single-step keys, and the
        // leading comma holds because those were written first.
        for (int s = 0; s < SEQUENCE_STARTS; ++s) {
            text += ",\n      \"dv-ctrl-" + names[s] + ">\": {";
            for (int c = 0; c < SEQUENCE_CHILDREN; ++c) {
                text +=
                    (c == 0 ? "" : ", ") + std::string("\"") + names[c] + "\": " + value_for(n++);
            }
            text += "}";
        }
        text += "\n    }}";
    }
    text += "\n  ]\n}\n";
    return text;
}

const std::string& keymap_text() {
    static const std::string text = generated_keymap();
    return text;
}

void BM_LoadKeymapText(benchmark::State& state) {
    const std::filesystem::path path = "bench_keymap.jsonc";
    std::size_t bindings = 0;
    for (auto _ : state) {
        auto loaded = velto_engine::config::load_keymap_text(keymap_text(), path);
        if (!loaded) {
            state.SkipWithError(loaded.error().message().c_str());
            return;
        }
        // Reset on each pass, so the counter reports one load and not the sum of all iterations.
        bindings = 0;
        for (const auto& layer : loaded->config.layers) bindings += layer.bindings.size();
        benchmark::DoNotOptimize(loaded);
    }
    // Every "dv" key is built twice (caps and f13 share the alias).
    state.counters["built_bindings"] = static_cast<double>(bindings);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_LoadKeymapText)->Unit(benchmark::kMillisecond);

// The whole of load_keymap: the file read and the config state's update included.
void BM_LoadKeymapFile(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "dravel_keymap_load_bench.jsonc";
    // The stream is a temporary, closed at the end of this statement, so the whole text is written
    // out before the first load.
    std::ofstream(path, std::ios::binary) << keymap_text();
    for (auto _ : state) {
        auto loaded = velto_engine::config::load_keymap(path);
        if (!loaded) {
            state.SkipWithError(loaded.error().message().c_str());
            // Leaves the loop without returning, so the temporary file is still removed.
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadKeymapFile)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    // nlohmann's default parse throws on comments and trailing commas, so the generated text has
    // to stay plain JSON despite the jsonc file names.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(keymap_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
