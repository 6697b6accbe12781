// Loading and writing back the large keymaps that a keymap may legitimately reach (a chain of
// variables, many bindings, custom modifiers sharing an alias), and refusing the hostile ones
// (references that double at every level) quickly. Budget: each legitimate case is linear in its
// size, well under a second in a release build.
#include <benchmark/benchmark.h>

#include <string>

#include "velto-engine/config/keymap_loader.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"

namespace {

// Each builder below fills the slots of keymap_with to write one keymap as text, and load passes
// that text through load_keymap_text once per iteration, told beforehand whether it should load or
// be refused. The text is built before the timing loop, so only the loader is measured. An outcome
// other than the expected one ends the benchmark with an error in place of a time. The write
// benchmark loads once outside its loop and times config_to_value alone.
std::string keymap_with(const std::string& vars, const std::string& modifiers,
                        const std::string& bindings) {
    return R"({"version": "1.0", "custom_modifiers": {)" + modifiers + R"(}, "vars": {)" + vars +
           R"(}, "layers": [{"id": "l", "on_miss": "pass_to_os", "bindings": {)" + bindings +
           "}}]}";
}

// Each variable refers to the next and the last holds ctrl-c, so the one binding, which names v0,
// is resolved only by walking every step: chain(2) gives v0 to v1 to v2.
std::string chain(int steps) {
    std::string vars;
    for (int i = 0; i < steps; ++i) {
        vars +=
            "\"v" + std::to_string(i) + R"(": {"$ref": "/vars/v)" + std::to_string(i + 1) + "\"}, ";
    }
    return keymap_with(vars + "\"v" + std::to_string(steps) + R"(": "ctrl-c")", "",
                       R"("a": {"$ref": "/vars/v0"})");
}

std::string many_bindings(int count) {
    std::string bindings;
    for (int i = 0; i < count; ++i) {
        // The four steps are the digits of i in a mixed base (20, 10, 26, then the rest), so no
        // key repeats: 19,999 becomes "ctrl-f20 9 v d". The last step stays within a to z for
        // counts up to 135,200.
        bindings += (i == 0 ? "\"ctrl-f" : ", \"ctrl-f") + std::to_string(i % 20 + 1) + " " +
                    std::to_string(i / 20 % 10) + " " + std::string(1, char('a' + i / 200 % 26)) +
                    " " + std::string(1, char('a' + i / 5200)) + "\": \"enter\"";
    }
    return keymap_with("", "", bindings);
}

// With every modifier naming the same alias, each dv step can stand for any of them, so the
// bindings grow as modifiers to the power of steps.
std::string shared_alias(int modifiers, const std::string& key) {
    std::string text;
    for (int i = 1; i <= modifiers; ++i)
        text += (i == 1 ? "\"f" : ", \"f") + std::to_string(i) + "\": \"dv\"";
    return keymap_with("", text, "\"" + key + "\": \"enter\"");
}

// Each level lists the level below twice, so a short text stands for 2^levels copies of a0:
// 1,048,576 at 20 levels. No binding uses them, so the variables alone must bring the refusal.
std::string doubling(int levels) {
    std::string vars;
    for (int i = levels; i > 0; --i) {
        vars += "\"a" + std::to_string(i) + R"(": [{"$ref": "/vars/a)" + std::to_string(i - 1) +
                R"("}, {"$ref": "/vars/a)" + std::to_string(i - 1) + "\"}], ";
    }
    return keymap_with(vars + R"("a0": "x")", "", "");
}

void load(benchmark::State& state, const std::string& text, bool loads) {
    for (auto _ : state) {
        auto loaded = velto_engine::config::load_keymap_text(text, "bench.jsonc");
        if (loaded.has_value() != loads) {
            state.SkipWithError(loaded ? "loaded" : loaded.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_LoadChainOf400(benchmark::State& state) {
    load(state, chain(400), true);
}
BENCHMARK(BM_LoadChainOf400)->Unit(benchmark::kMillisecond);

void BM_LoadChainOf20000(benchmark::State& state) {
    load(state, chain(20'000), true);
}
BENCHMARK(BM_LoadChainOf20000)->Unit(benchmark::kMillisecond);

void BM_Load20000Bindings(benchmark::State& state) {
    load(state, many_bindings(20'000), true);
}
BENCHMARK(BM_Load20000Bindings)->Unit(benchmark::kMillisecond);

void BM_Write20000Bindings(benchmark::State& state) {
    auto loaded = velto_engine::config::load_keymap_text(many_bindings(20'000), "bench.jsonc");
    if (!loaded) {
        state.SkipWithError(loaded.error().message().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(velto_lib::layer_schema::config_to_value(loaded->config));
}
BENCHMARK(BM_Write20000Bindings)->Unit(benchmark::kMillisecond);

void BM_LoadSixteenModifiersThreeSteps(benchmark::State& state) {
    load(state, shared_alias(16, "dv-a dv-b dv-c"), true);  // 4,096 bindings
}
BENCHMARK(BM_LoadSixteenModifiersThreeSteps)->Unit(benchmark::kMillisecond);

// A fourth step would make 16^4 = 65,536 bindings.
void BM_RefuseSixteenModifiersFourSteps(benchmark::State& state) {
    load(state, shared_alias(16, "dv-a dv-b dv-c dv-d"), false);
}
BENCHMARK(BM_RefuseSixteenModifiersFourSteps)->Unit(benchmark::kMillisecond);

void BM_RefuseDoublingReferences(benchmark::State& state) {
    load(state, doubling(20), false);
}
BENCHMARK(BM_RefuseDoublingReferences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
