// Coverage feedback for libFuzzer from GCC-instrumented code. The code base needs GCC (clang 14
// cannot compile libstdc++ 12's std::expected), and GCC only emits -fsanitize-coverage=trace-pc
// calls, which libFuzzer no longer handles: each call here counts its caller's address in an
// inline counter table that libFuzzer reads as edge coverage. Linked ahead of libFuzzer's own
// (refusing) definition. The address is taken relative to the executable's load address: the
// binary is position-independent, so absolute addresses differ per process, and libFuzzer's
// fork mode merges the coverage its child processes report.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t COUNTERS = 1 << 18;
alignas(64) unsigned char counters[COUNTERS];
std::uintptr_t pc_table[COUNTERS * 2];  // (pc, flags) pairs; the slot number stands for the pc

}  // namespace

extern "C" {
void __sanitizer_cov_8bit_counters_init(unsigned char* begin, unsigned char* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

// GCC's trace-cmp also reports floating-point comparisons, which libFuzzer does not take.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

extern char __executable_start;  // defined by the linker at the image's first byte

__attribute__((no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                    reinterpret_cast<std::uintptr_t>(&__executable_start);
    unsigned char& counter = counters[(pc ^ (pc >> 18)) & (COUNTERS - 1)];
    if (counter != 0xff) ++counter;
}
}

__attribute__((constructor)) static void register_counters() {
    for (std::size_t i = 0; i < COUNTERS; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + COUNTERS);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * COUNTERS);
}
