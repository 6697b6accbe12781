// Parse speed of our JSON parser modes against a bare nlohmann parse of the same large keymap
// text (the keymap loader's budget is five times the bare parse).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "velto-lib/json/json_parser.hpp"

namespace {

// A keymap of a few thousand bindings in plain JSON, so that nlohmann reads it too.
std::string large_keymap() {
    // Five layers of 1000 bindings each, 5000 in all. The separator goes before every element but
    // the first, so no trailing comma is left for a strict parser to reject.
    std::string text = "{\"version\": \"1.0\", \"layers\": [";
    for (int layer = 0; layer < 5; ++layer) {
        if (layer > 0) text += ',';
        text += "{\"id\": \"layer" + std::to_string(layer) +
                "\", \"activation\": {\"type\": \"manual\"}, \"on_miss\": \"continue\", "
                "\"bindings\": {";
        for (int i = 0; i < 1000; ++i) {
            if (i > 0) text += ',';
            // The layer and binding numbers make each key unique, for example dv-2-k17, so no
            // parser meets a duplicate within an object.
            const std::string key = "dv-" + std::to_string(layer) + "-k" + std::to_string(i);
            // The remainder picks one of three value shapes: a plain string (334 per layer), a
            // nested object (333), or an array mixing strings, an object, a number, a boolean and
            // null (333).
            if (i % 3 == 0) {
                text += "\n  \"" + key + "\": \"ctrl-shift-left*5\"";
            } else if (i % 3 == 1) {
                text += "\n  \"" + key +
                        "\": {\"type\": \"mod_tap\", \"tap\": {\"action\": \"send_keys\", "
                        "\"keys\": \"esc\"}, \"timeout_ms\": 200}";
            } else {
                text += "\n  \"" + key +
                        "\": {\"action\": \"action_sequence\", \"actions\": [\"home\", "
                        "{\"action\": \"layer_push\", \"target\": \"nav\"}, 1.5, true, null]}";
            }
        }
        text += "}}";
    }
    text += "]}";
    return text;
}

const std::string& keymap_text() {
    // Built on the first call and kept until exit, so the benchmarks that use it parse the very
    // same bytes and their rates compare directly.
    static const std::string text = large_keymap();
    return text;
}

void BM_NlohmannOrdered(benchmark::State& state) {
    // The parsed tree is a temporary that dies within the iteration, so the time covers freeing it
    // as well as building it.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(keymap_text()));
    // The total over all iterations, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_NlohmannOrdered);

void BM_Jsonc(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velto_lib::json::parse_jsonc(keymap_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_Jsonc);

void BM_Strict(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velto_lib::json::parse_json(keymap_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_Strict);

void BM_RawJsonc(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velto_lib::json::parse_raw(keymap_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keymap_text().size()));
}
BENCHMARK(BM_RawJsonc);

void BM_JsoncBenchKeymap(benchmark::State& state) {
    // The file is read before the timed loop, so disk access stays out of the figure.
    std::ifstream in(DRAVEL_BENCH_DATA_DIR "/bench_keymap.jsonc", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // A file that cannot be opened also leaves the text empty. After SkipWithError the loop below
    // runs no iterations, so no early return is needed.
    if (text.empty()) state.SkipWithError("bench_keymap.jsonc not found");
    for (auto _ : state) benchmark::DoNotOptimize(velto_lib::json::parse_jsonc(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsoncBenchKeymap);

}  // namespace

BENCHMARK_MAIN();
