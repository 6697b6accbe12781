// The input engine on the benchmark stream (typing, caps chords, a key sequence, mod-tap and
// tap-hold keys, pauses, application switches), replayed the way the hook thread drives it:
// key-down and key-up texts with their times, timer ticks every 10 ms of stream time while
// anything is pending, foreground changes through the pending-application slot. Beside it a
// floor that only looks each key up in a table. Heap allocations are counted per event.
//
//   input_engine_bench                         Google Benchmark rounds on a 1,000,000-event stream
//   input_engine_bench --callgrind=100000      one instrumented replay, for
//       valgrind --tool=callgrind --instr-atstart=no input_engine_bench --callgrind=100000
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "velto-engine/config/keymap_loader.hpp"
#include "velto-engine/input_engine/input_engine.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"

// The counting operator new below hands out malloc'ed memory, so free() in operator delete is the
// matching release; GCC cannot see that through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
namespace ie = velto_engine::input_engine;
using velto_lib::key::VirtualKey;

constexpr std::size_t STREAM_EVENTS = 1'000'000;
constexpr std::int64_t TICK_MS = 10;

struct StreamEvent {
    enum class Kind : std::uint8_t { down, up, app };
    std::int64_t ms = 0;
    Kind kind = Kind::down;
    VirtualKey key = VirtualKey::ANSI_A;
    bool system_modifier = false;
    std::string app;
};

struct Stream {
    std::vector<StreamEvent> events;
    std::size_t key_events = 0;
    std::int64_t span_ms = 0;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "input_engine_bench: %s\n", why.c_str());
    std::exit(1);
}

fs::path build_folder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written by the stream generator on first use; the same arguments always give the same file.
Stream load_stream(std::size_t events) {
    const fs::path path = build_folder() / ("key_stream_" + std::to_string(events) + ".txt");
    if (!fs::exists(path)) {
        const std::string command = "python3 " DRAVEL_SHARED_BENCH_DIR "/key_stream.py -n " +
                                    std::to_string(events) + " -o " + path.string();
        if (std::system(command.c_str()) != 0) fail("stream generation failed: " + command);
    }
    Stream stream;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        StreamEvent e;
        std::string key, what;
        words >> e.ms >> key >> what;
        if (key == "@app") {
            e.kind = StreamEvent::Kind::app;
            e.app = what;
        } else {
            const auto code = velto_lib::key::key_from_name(key);
            if (!code) fail("unknown key in stream: " + key);
            e.key = *code;
            e.kind = what == "d" ? StreamEvent::Kind::down : StreamEvent::Kind::up;
            e.system_modifier = ie::HeldModifiers{}.insert(*code);
            ++stream.key_events;
        }
        stream.span_ms = e.ms;
        stream.events.push_back(std::move(e));
    }
    return stream;
}

// The keymap loader refuses tap_hold bindings (the benchmark keymap's space key), so the keymap is
// read by the model reader and its binding keys rewritten by the loader's own layer building.
velto_lib::layer_schema::Config bench_keymap() {
    const auto value =
        velto_lib::json::parse_jsonc(read_file(DRAVEL_SHARED_BENCH_DIR "/bench_keymap.jsonc"));
    if (!value) fail("bench_keymap.jsonc: " + value.error().text());
    auto config = velto_lib::layer_schema::read_config(*value);
    if (!config) fail("bench_keymap.jsonc: " + config.error().message);
    velto_engine::config::build_layers(*config);
    return std::move(*config);
}

ie::TimePoint at(std::int64_t ms) {
    return ie::TimePoint{} + std::chrono::milliseconds(ms);
}

// One engine fed like the hook thread feeds it. Each replay starts after the previous one's end,
// so time only moves forward.
class HookReplay {
  public:
    explicit HookReplay(const velto_lib::layer_schema::Config& keymap)
        : engine_(keymap, foreground_) {}

    void run(const Stream& stream) {
        bool ticking = false;
        std::int64_t next_tick = 0;
        for (const StreamEvent& e : stream.events) {
            const std::int64_t now = offset_ + e.ms;
            while (ticking && next_tick < now) {
                consume(engine_.poll_timeouts(at(next_tick)));
                publish();
                ticking = pending();
                next_tick += TICK_MS;
            }
            handle(e, now);
            if (!ticking && pending()) {
                ticking = true;
                next_tick = now + TICK_MS;
            }
        }
        offset_ += stream.span_ms + 10'000;
    }

    [[nodiscard]] std::uint64_t checksum() const { return checksum_; }

  private:
    bool pending() const { return engine_.pending(); }

    void handle(const StreamEvent& e, std::int64_t now) {
        switch (e.kind) {
            case StreamEvent::Kind::app:
                foreground_.put(e.app);
                return;
            case StreamEvent::Kind::down:
            case StreamEvent::Kind::up:
                break;
        }
        const bool down = e.kind == StreamEvent::Kind::down;
        if (e.system_modifier) {
            if (down)
                held_.insert(e.key);
            else
                held_.erase(e.key);
            engine_.note_modifier_change(held_, at(now));
            publish();
            return;
        }
        if (auto reloaded = ie::take_reloaded_keymap()) engine_.reload(*reloaded);
        const auto text = ie::compose_key_text(e.key, held_);
        if (!text) return;
        engine_.set_hud_candidates(true);
        if (down) {
            for (const ie::KeyOutput& output : engine_.key_down(text->view(), at(now)))
                consume(output);
        } else {
            consume(engine_.key_up(text->view(), at(now)));
        }
        publish();
    }

    void publish() {
        if (const auto notice = engine_.take_layer_notice()) checksum_ += notice->size();
        if (const auto progress = engine_.take_progress())
            checksum_ += progress->matched.size() + progress->candidates.size();
    }

    void consume(const ie::KeyOutput& output) {
        checksum_ = checksum_ * 31 + static_cast<std::uint64_t>(output.kind);
    }

    ie::ForegroundAppSlot foreground_;
    ie::InputEngine engine_;
    ie::HeldModifiers held_;
    std::int64_t offset_ = 0;
    std::uint64_t checksum_ = 0;
};

const Stream& stream() {
    static const Stream s = load_stream(STREAM_EVENTS);
    return s;
}

void BM_InputEngineReplay(benchmark::State& state) {
    const Stream& events = stream();
    HookReplay replay(bench_keymap());
    replay.run(events);  // warm-up: first uses of lazily built tables
    const std::uint64_t before = allocations.load();
    for (auto _ : state) replay.run(events);
    const std::uint64_t allocated = allocations.load() - before;
    benchmark::DoNotOptimize(replay.checksum());
    const auto per_round = static_cast<double>(events.events.size());
    state.counters["ns_per_event"] = benchmark::Counter(
        per_round, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_event"] =
        static_cast<double>(allocated) / (per_round * static_cast<double>(state.iterations()));
    state.counters["events"] = per_round;
}

// The least a remapper can do per event: look the key up in a table.
void BM_TableLookupFloor(benchmark::State& state) {
    const Stream& events = stream();
    std::array<std::uint32_t, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint32_t>(i * 7);
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        for (const StreamEvent& e : events.events) {
            if (e.kind == StreamEvent::Kind::app) continue;
            checksum = checksum * 31 + table[velto_lib::key::code(e.key) & 127u] +
                       (e.kind == StreamEvent::Kind::down);
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["ns_per_event"] = benchmark::Counter(
        static_cast<double>(events.events.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_InputEngineReplay)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_TableLookupFloor)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One warmed-up replay with callgrind's instrumentation on only around it.
int callgrind_run(std::size_t events) {
    const Stream s = load_stream(events);
    HookReplay replay(bench_keymap());
    replay.run(s);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    replay.run(s);
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS;
    std::printf("replayed %zu events (%zu key events), checksum %llu\n", s.events.size(),
                s.key_events, static_cast<unsigned long long>(replay.checksum()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--callgrind="))
            return callgrind_run(std::stoul(std::string(arg.substr(12))));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
