// The input engine on the benchmark stream (typing, caps chords, a key sequence, mod-tap keys,
// pauses, application switches) over the benchmark keymap loaded through the keymap loader,
// replayed the way the hook thread drives it: key events with their times, the hook's 10 ms
// timer ticking within 250 ms after each key event (it runs whether or not anything is pending),
// foreground changes through the pending-application slot. Heap allocations are counted per
// event; the replay's decisions are digested so a change can show it decides as before.
//
//   input_engine_bench                       Google Benchmark rounds on the 1,000,000-event stream
//   input_engine_bench --digest=N            the digest of every decision on the N-event stream
//   input_engine_bench --callgrind=N         instrumented phases for callgrind (see README):
//       bench/callgrind_input_engine.sh BUILD_DIR   prints instructions per event and per tick
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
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
#include "velto-engine/input_engine/action_text.hpp"
#include "velto-engine/input_engine/input_engine.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/json/json_parser.hpp"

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
using velto_lib::json::Json;
using velto_lib::key::VirtualKey;

constexpr std::size_t STREAM_EVENTS = 1'000'000;
constexpr std::int64_t TICK_MS = 10;
// The hook's timer is charged for this long after each key event; ticks over longer idle gaps
// are measured on their own (BM_IdleTick, the callgrind idle phase).
constexpr std::int64_t TICKED_AFTER_EVENT_MS = 250;
constexpr std::size_t IDLE_TICKS = 1'000'000;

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
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written beside the executable by the stream generator on first use; the same arguments always
// give the same file.
Stream load_stream(std::size_t events) {
    const fs::path path = build_folder() / ("key_stream_" + std::to_string(events) + ".txt");
    if (!fs::exists(path)) {
        const fs::path partial = path.string() + ".partial";
        const std::string command = "python3 " DRAVEL_BENCH_DATA_DIR "/key_stream.py -n " +
                                    std::to_string(events) + " -o " + partial.string();
        if (std::system(command.c_str()) != 0) fail("stream generation failed: " + command);
        fs::rename(partial, path);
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

velto_lib::layer_schema::Config load(const std::string& text, const char* name) {
    auto loaded = velto_engine::config::load_keymap_text(text, name);
    if (!loaded) fail(std::string(name) + ": the loader refused it");
    if (!loaded->warnings.empty()) fail(std::string(name) + ": the loader warned");
    return std::move(loaded->config);
}

std::string bench_keymap_text() {
    return read_file(DRAVEL_BENCH_DATA_DIR "/bench_keymap.jsonc");
}

// Bindings of bench_keymap.jsonc: the keymap the growth is measured from.
constexpr std::size_t BENCH_KEYMAP_BINDINGS = 111;

// The benchmark keymap with generated layers that the stream never reaches: manual layers,
// per-application layers of applications it never switches to, and two-step sequences in the
// base layer that start on keys it never types. `extra` bindings in all.
std::string grown_keymap_text(std::size_t extra) {
    auto keymap = velto_lib::json::parse_jsonc(bench_keymap_text());
    if (!keymap) fail("bench_keymap.jsonc: " + keymap.error().text());
    Json& layers = (*keymap)["layers"];
    static const char* const STARTS[] = {"f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20"};
    static const char* const PREFIXES[] = {"",    "ctrl-", "alt-",     "shift-",   "ctrl-alt-",
                                           "dv-", "ent-",  "dv-ctrl-", "dv-shift-"};
    static const char* const KEYS[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                                       "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
                                       "u", "v", "w", "x", "y", "z", "1", "2", "3", "4"};
    std::size_t made = 0;
    // A quarter as sequences in the base layer: f13 dv-a, f13 dv-b, ...
    Json& base = layers[0]["bindings"];
    for (std::size_t i = 0; made < extra / 4; ++i, ++made)
        base[std::string(STARTS[i % 8]) + " " + PREFIXES[(i / 8) % 9] + KEYS[(i / 72) % 30]] =
            "home";
    for (std::size_t layer = 0; made < extra; ++layer) {
        Json l;
        l["id"] = "generated_" + std::to_string(layer);
        if (layer % 2 == 0) {
            l["activation"] = {{"type", "manual"}};
        } else {
            l["activation"] = {{"type", "auto_app"},
                               {"bundle_ids", {"app_" + std::to_string(layer) + ".exe"}}};
        }
        l["on_miss"] = layer % 3 == 0 ? "block" : "continue";
        Json bindings = Json::object();
        for (std::size_t i = 0; i < 250 && made < extra; ++i, ++made)
            bindings[std::string(PREFIXES[i % 9]) + KEYS[(i / 9) % 30]] = "end";
        l["bindings"] = std::move(bindings);
        layers.push_back(std::move(l));
    }
    return keymap->dump();
}

std::size_t binding_count(const velto_lib::layer_schema::Config& keymap) {
    std::size_t n = 0;
    for (const auto& layer : keymap.layers) n += layer.bindings.size();
    return n;
}

ie::TimePoint at(std::int64_t ms) {
    return ie::TimePoint{} + std::chrono::milliseconds(ms);
}

// An FNV-1a digest of decisions, so two builds can be compared over a whole stream.
class Digest {
  public:
    void add(std::string_view text) {
        for (unsigned char c : text) value_ = (value_ ^ c) * 0x100000001b3ULL;
        value_ = (value_ ^ 0xff) * 0x100000001b3ULL;
    }
    void add(std::uint64_t n) { add(std::to_string(n)); }
    [[nodiscard]] std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// One engine fed like the hook thread feeds it. Each replay starts after the previous one's end,
// so time only moves forward. With a digest, every decision and every notice goes into it.
class HookReplay {
  public:
    explicit HookReplay(const velto_lib::layer_schema::Config& keymap, Digest* digest = nullptr)
        : engine_(keymap, foreground_), digest_(digest) {}

    void run(const Stream& stream) {
        std::int64_t next_tick = offset_;  // the timer's grid
        std::int64_t ticks_until = offset_;
        for (const StreamEvent& e : stream.events) {
            const std::int64_t now = offset_ + e.ms;
            // The hook's timer: asks, publishes, and carries out what is not `Nothing`.
            for (const std::int64_t end = std::min(now, ticks_until + 1); next_tick < end;
                 next_tick += TICK_MS) {
                const ie::KeyOutput out = engine_.poll_timeouts(at(next_tick));
                publish();
                if (out.kind != ie::OutputKind::Nothing) consume(out);
            }
            if (next_tick < now) next_tick += (now - next_tick + TICK_MS - 1) / TICK_MS * TICK_MS;
            handle(e, now);
            if (e.kind != StreamEvent::Kind::app) ticks_until = now + TICKED_AFTER_EVENT_MS;
        }
        offset_ += stream.span_ms + 10'000;
    }

    // Ticks with nothing pending, as over a long idle gap.
    void idle_ticks(std::size_t count) {
        std::int64_t t = offset_;
        std::size_t answered = 0;
        for (std::size_t i = 0; i < count; ++i, t += TICK_MS)
            answered += engine_.poll_timeouts(at(t)).kind != ie::OutputKind::Nothing;
        if (answered != 0) fail("an idle tick had something to do");
        offset_ = t + 10'000;
    }

    // The ticks `run` makes over the stream.
    [[nodiscard]] static std::uint64_t tick_count(const Stream& stream) {
        std::uint64_t ticks = 0;
        std::int64_t next_tick = 0;
        std::int64_t ticks_until = 0;
        for (const StreamEvent& e : stream.events) {
            for (const std::int64_t end = std::min(e.ms, ticks_until + 1); next_tick < end;
                 next_tick += TICK_MS)
                ++ticks;
            if (next_tick < e.ms) next_tick += (e.ms - next_tick + TICK_MS - 1) / TICK_MS * TICK_MS;
            if (e.kind != StreamEvent::Kind::app) ticks_until = e.ms + TICKED_AFTER_EVENT_MS;
        }
        return ticks;
    }

    [[nodiscard]] std::uint64_t checksum() const { return checksum_; }
    [[nodiscard]] bool pending() const { return engine_.pending(); }

  private:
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
        engine_.set_hud_candidates(true);
        if (down) {
            for (const ie::KeyOutput& output : engine_.key_down(e.key, held_, at(now)))
                consume(output);
        } else {
            consume(engine_.key_up(e.key, held_, at(now)));
        }
        publish();
    }

    void publish() {
        if (const auto notice = engine_.take_layer_notice()) [[unlikely]]
            published(*notice);
        if (const auto progress = engine_.take_progress()) [[unlikely]]
            published(*progress);
    }

    [[gnu::noinline]] void published(const ie::LayerStackSnapshot& notice) {
        checksum_ += notice.size();
        if (digest_) digest_notice(notice);
    }
    [[gnu::noinline]] void published(const ie::SequenceProgress& progress) {
        checksum_ += progress.matched.size() + progress.candidates.size();
        if (digest_) digest_progress(progress);
    }

    void consume(const ie::KeyOutput& output) {
        checksum_ = checksum_ * 31 + static_cast<std::uint64_t>(output.kind);
        if (digest_ && output.kind != ie::OutputKind::Nothing) digest_output(output);
    }

    void digest_notice(const ie::LayerStackSnapshot& stack) {
        digest_->add("notice");
        for (std::size_t i = 0; i < stack.size(); ++i) digest_->add(stack.id(i));
        digest_->add(stack.active_name());
    }

    void digest_progress(const ie::SequenceProgress& progress) {
        digest_->add("progress");
        for (std::string_view step : progress.matched) digest_->add(step);
        for (const auto& candidate : progress.candidates) digest_->add(candidate.segment);
        digest_->add(ie::name(progress.outcome));
        digest_->add(progress.leaf_action_type);
        digest_->add(static_cast<std::uint64_t>(progress.reason));
        digest_->add(progress.timeout_active);
    }

    void digest_output(const ie::KeyOutput& output) {
        digest_->add(ie::name(output.kind));
        switch (output.kind) {
            case ie::OutputKind::RunAction:
                digest_->add(ie::describe_action(*output.action));
                break;
            case ie::OutputKind::SendPayload:
                digest_->add(output.payload_name());
                for (const Json& param : output.payload_params()) digest_->add(param.dump());
                break;
            case ie::OutputKind::LayerStackChanged:
                digest_notice(output.stack);
                break;
            case ie::OutputKind::Swallow:
            case ie::OutputKind::PassToOs:
            case ie::OutputKind::Nothing:
                break;
        }
    }

    ie::ForegroundAppSlot foreground_;
    ie::InputEngine engine_;
    ie::HeldModifiers held_;
    Digest* digest_;
    std::int64_t offset_ = 0;
    std::uint64_t checksum_ = 0;
};

const Stream& stream() {
    static const Stream s = load_stream(STREAM_EVENTS);
    return s;
}

void replay_benchmark(benchmark::State& state, const velto_lib::layer_schema::Config& keymap) {
    const Stream& events = stream();
    HookReplay replay(keymap);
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
    state.counters["ticks_per_event"] =
        static_cast<double>(HookReplay::tick_count(events)) / per_round;
    state.counters["bindings"] = static_cast<double>(binding_count(keymap));
    if (allocated != 0) state.SkipWithError("the replay allocated on the heap");
}

void BM_InputEngineReplay(benchmark::State& state) {
    replay_benchmark(state, load(bench_keymap_text(), "bench_keymap.jsonc"));
}

void BM_InputEngineReplayGrown(benchmark::State& state) {
    replay_benchmark(
        state, load(grown_keymap_text(static_cast<std::size_t>(state.range(0))), "grown keymap"));
}

void BM_IdleTick(benchmark::State& state) {
    HookReplay replay(load(bench_keymap_text(), "bench_keymap.jsonc"));
    const std::uint64_t before = allocations.load();
    for (auto _ : state) replay.idle_ticks(IDLE_TICKS);
    if (allocations.load() != before) state.SkipWithError("an idle tick allocated on the heap");
    state.counters["ns_per_tick"] = benchmark::Counter(
        static_cast<double>(IDLE_TICKS),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
BENCHMARK(BM_InputEngineReplayGrown)
    ->Arg(5000 - BENCH_KEYMAP_BINDINGS)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TableLookupFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The digest of every decision, notice and progress of one replay of the stream.
int digest_run(std::size_t events) {
    const Stream s = load_stream(events);
    Digest digest;
    HookReplay replay(load(bench_keymap_text(), "bench_keymap.jsonc"), &digest);
    replay.run(s);
    std::printf("decision digest of the %zu-event stream: %016llx\n", s.events.size(),
                static_cast<unsigned long long>(digest.value()));
    return 0;
}

// Instrumented phases, each dumped on its own and each after a warm-up replay: the stream over
// the benchmark keymap, the same over that keymap grown to 5,000 bindings, and idle ticks.
int callgrind_run(std::size_t events) {
    const Stream s = load_stream(events);
    const auto measure = [&](const velto_lib::layer_schema::Config& keymap, const char* phase) {
        HookReplay replay(keymap);
        replay.run(s);
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
        replay.run(s);
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT(phase);
        std::printf("phase %s: %zu events, %zu bindings, %llu ticks, checksum %llu\n", phase,
                    s.events.size(), binding_count(keymap),
                    static_cast<unsigned long long>(HookReplay::tick_count(s)),
                    static_cast<unsigned long long>(replay.checksum()));
    };
    measure(load(bench_keymap_text(), "bench_keymap.jsonc"), "replay");
    measure(load(grown_keymap_text(5000 - BENCH_KEYMAP_BINDINGS), "grown keymap"), "replay_5000");

    HookReplay idle(load(bench_keymap_text(), "bench_keymap.jsonc"));
    idle.idle_ticks(1000);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    idle.idle_ticks(IDLE_TICKS);
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT("idle_ticks");
    std::printf("phase idle_ticks: %zu ticks\n", IDLE_TICKS);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--callgrind="))
            return callgrind_run(std::stoul(std::string(arg.substr(12))));
        if (arg.starts_with("--digest=")) return digest_run(std::stoul(std::string(arg.substr(9))));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
