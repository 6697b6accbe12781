// The hook procedure's cost per key event on the simulated desktop: from the event entering the
// hook procedure to its decision being carried out (the engine's synthetic keys handed to the
// desktop, the verdict returned), for the engine's hook procedure over the end-to-end keymap and
// for a hook that passes everything, in the same run. One round types the end-to-end stream
// (plain keys, caps chords, a chord under a held Ctrl, caps taps); only the typed events
// are counted, not our own synthetic keys coming back through the hook. The summary line gives
// the medians, their ratio and what the engine adds per key (target: under 50 µs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dravel-next/host/hook_timing.hpp"
#include "dravel-next/host/pass_through_handler.hpp"
#include "dravel-next/keyboard/engine_keyboard.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-platform/os/clock.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace {

namespace win_vk = velto_os::win_vk;

using dravel_next::host::TimedKeyEvent;

struct Stroke {
    std::uint16_t vk;
    bool up;
};

// The end-to-end stream: a, b; caps+h; caps+u; Ctrl + u; caps alone twice.
constexpr Stroke STREAM[] = {
    {'A', false},
    {'A', true},
    {'B', false},
    {'B', true},
    {win_vk::capital, false},
    {'H', false},
    {'H', true},
    {win_vk::capital, true},
    {win_vk::capital, false},
    {'U', false},
    {'U', true},
    {win_vk::capital, true},
    {win_vk::lcontrol, false},
    {'U', false},
    {'U', true},
    {win_vk::lcontrol, true},
    {win_vk::capital, false},
    {win_vk::capital, true},
    {win_vk::capital, false},
    {win_vk::capital, true},
};

// Per-event times of the typed events, by hook, for the summary.
std::vector<std::uint64_t> engine_samples;
std::vector<std::uint64_t> passing_samples;
constexpr std::size_t SAMPLE_LIMIT = 4'000'000;

void load_keymap() {
    auto loaded = velto_engine::config::load_keymap(DRAVEL_SOURCE_DIR
                                                    "/dravel-next/e2e/fixtures/keymap.jsonc");
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
        std::exit(1);
    }
    velto_engine::input_engine::put_initial_keymap(std::move(loaded->config));
}

// Types the stream on `desk` with `handler` as the hook procedure; the iteration time is the time
// spent in the hook procedure for the typed events.
void run_stream(benchmark::State& state, velto_os::KeyEventHandler& handler,
                velto_os::sim::SimDesktop& desk, std::vector<std::uint64_t>& samples, bool remaps) {
    dravel_next::host::TimingRecorder recorder(std::size(STREAM) * 4);
    dravel_next::host::TimingKeyboardHook timing(desk.keyboard_hook(), velto_os::clock(), recorder);
    const dravel_next::services::ScopedHookPlatform platform(
        dravel_next::services::HookPlatform{timing, desk.message_loop(), desk.input_injector(),
                                            desk.clock(), velto_os::keyboard_layout()});
    // The hook on this thread: the desktop hands it each event at once, inside key_down/key_up.
    auto installed = timing.install(handler);
    if (!installed) {
        state.SkipWithError("no hook");
        return;
    }
    std::uint64_t typed = 0;
    std::uint64_t total_ns = 0;
    for (auto _ : state) {
        recorder.clear();
        for (const Stroke& s : STREAM) {
            if (s.up) {
                desk.key_up(s.vk);
            } else {
                desk.key_down(s.vk);
            }
        }
        std::uint64_t round_ns = 0;
        for (const TimedKeyEvent& e : recorder.events()) {
            if (e.own_input) continue;
            round_ns += e.nanoseconds;
            ++typed;
            if (samples.size() < SAMPLE_LIMIT) samples.push_back(e.nanoseconds);
        }
        total_ns += round_ns;
        state.SetIterationTime(static_cast<double>(round_ns) * 1e-9);
        // Figures of a hook that did not do its work would mean nothing.
        const auto keys = desk.system_keys();
        const bool left = std::any_of(keys.begin(), keys.end(), [](const velto_os::KeyEvent& e) {
            return e.vk == win_vk::left;
        });
        if (left != remaps) {
            state.SkipWithError(remaps ? "caps+h did not give the left arrow"
                                       : "the passing hook changed a key");
            break;
        }
        desk.clear_system_inputs();
    }
    (void)timing.uninstall(*installed);
    state.counters["ns_per_key"] =
        benchmark::Counter(typed ? static_cast<double>(total_ns) / static_cast<double>(typed) : 0);
}

void BM_EngineHook(benchmark::State& state) {
    velto_os::sim::SimDesktop desk;
    load_keymap();
    dravel_next::services::KeyboardHookHost host;
    run_stream(state, host, desk, engine_samples, true);
}

void BM_PassingHook(benchmark::State& state) {
    velto_os::sim::SimDesktop desk;
    dravel_next::host::PassThroughHandler handler;
    run_stream(state, handler, desk, passing_samples, false);
}

BENCHMARK(BM_EngineHook)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PassingHook)->UseManualTime()->Unit(benchmark::kMicrosecond);

double median(std::vector<std::uint64_t>& samples) {
    if (samples.empty()) return 0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return static_cast<double>(*middle);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (engine_samples.empty() || passing_samples.empty()) return 0;
    const double engine = median(engine_samples);
    const double passing = median(passing_samples);
    std::printf(
        "hook procedure per typed key, median: engine %.0f ns, passing %.0f ns, ratio %.1f; the "
        "engine adds %.0f ns per key (target: under 50000 ns)\n",
        engine, passing, passing > 0 ? engine / passing : 0.0, engine - passing);
    return 0;
}
