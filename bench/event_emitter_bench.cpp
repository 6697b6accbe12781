// The keyboard hook thread emits ActionTrigger on the key path: an emit must stay a short,
// lock-and-copy step whether or not a task is waiting for it.
#include <benchmark/benchmark.h>

#include "velto-engine/event_emitter/event_emitter.hpp"

namespace {
using namespace velto_engine::event_emitter;

Event trigger() {
    return {ActionTriggerData{"clipboard_paste", {Json(1)}}, EventKind::ActionTrigger};
}

// No subscriber: the payload is dropped after the WARN line (lines are off here).
void BM_EmitWithoutSubscriber(benchmark::State& state) {
    EventEmitter bus;
    for (auto _ : state) emit(bus, trigger());
}
BENCHMARK(BM_EmitWithoutSubscriber);

// One subscriber that reads everything: store, then take.
void BM_EmitToOneSubscriber(benchmark::State& state) {
    EventEmitter bus;
    auto stream = take_receiver(bus, EventKind::ActionTrigger);
    for (auto _ : state) {
        emit(bus, trigger());
        benchmark::DoNotOptimize(stream.try_recv());
    }
}
BENCHMARK(BM_EmitToOneSubscriber);

// A subscriber that never reads: every emit overwrites the oldest of the 32 slots.
void BM_EmitIntoAFullRing(benchmark::State& state) {
    EventEmitter bus;
    auto stream = take_receiver(bus, EventKind::ActionTrigger);
    for (int i = 0; i < 64; ++i) emit(bus, trigger());
    for (auto _ : state) emit(bus, trigger());
}
BENCHMARK(BM_EmitIntoAFullRing);

}  // namespace

BENCHMARK_MAIN();
