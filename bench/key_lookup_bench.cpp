// The key lookups the keyboard hook and the input engine make for every key event.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "velto-lib/key/virtual_key.hpp"

namespace {

using velto_lib::key::VirtualKey;

// Inputs are cycled rather than fixed, so the figure is an average over several codes instead of
// the cost of one repeated lookup.
constexpr std::array<std::uint16_t, 8> TYPED_VKS = {0x41, 0x4A, 0x0D, 0x20, 0xA0, 0xBA, 0x25, 0x7C};

void BM_VkToKey(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps by remainder: the ninth iteration, with i at 8, reads the first entry
        // again. This stepping is part of the measured time.
        benchmark::DoNotOptimize(velto_lib::key::vk_to_key(TYPED_VKS[i++ % TYPED_VKS.size()]));
    }
}
BENCHMARK(BM_VkToKey);

void BM_KeyName(benchmark::State& state) {
    std::size_t i = 0;
    // Walks the whole key table instead of a sample; the reference avoids copying it.
    const auto& keys = velto_lib::key::ALL_VIRTUAL_KEYS;
    for (auto _ : state) {
        benchmark::DoNotOptimize(velto_lib::key::key_name(keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_KeyName);

void BM_KeyFromName(benchmark::State& state) {
    // Names of one to ten characters, held as views so that the loop builds no strings.
    constexpr std::array<std::string_view, 8> names = {"a",    "kp_enter", "shift_left", "f13",
                                                       "left", "ctrl",     "backslash",  "zz"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(velto_lib::key::key_from_name(names[i++ % names.size()]));
    }
}
BENCHMARK(BM_KeyFromName);

void BM_KeyToVk(benchmark::State& state) {
    constexpr std::array<VirtualKey, 6> keys = {VirtualKey::ANSI_A,     VirtualKey::Return,
                                                VirtualKey::ANSI_Quote, VirtualKey::Shift,
                                                VirtualKey::F13,        VirtualKey::UpArrow};
    std::size_t i = 0;
    // Six keys here, so i = 6 starts over at ANSI_A.
    for (auto _ : state) {
        benchmark::DoNotOptimize(velto_lib::key::key_to_vk(keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_KeyToVk);

}  // namespace

// Expands to main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
