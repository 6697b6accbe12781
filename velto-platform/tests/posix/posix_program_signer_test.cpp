// The native stand-in of the signer check reads a program file piece by piece: a large installer
// is never held in memory whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "velto-platform/os/installer_handover.hpp"

namespace {

namespace fs = std::filesystem;

// The process's resident set (VmRSS) or its peak since the last reset (VmHWM), in KiB.
std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    return 0;
}

// Sets the peak back to the current resident set.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct TempFile {
    TempFile() {
        std::random_device random;
        path = fs::temp_directory_path() / ("dravel-signer-" + std::to_string(random()));
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    fs::path path;
};

TEST(ProgramSignerStandIn, AGiantInstallerIsReadInPiecesAndSmallOnesByContent) {
    constexpr std::uintmax_t SIZE = 128ull * 1024 * 1024;
    TempFile big;
    {
        std::ofstream out(big.path, std::ios::binary);
        out << "MZ";
    }
    fs::resize_file(big.path, SIZE);  // sparse: no disk, but every byte is read
    ASSERT_TRUE(reset_peak()) << "the peak resident set cannot be reset here";
    const std::size_t before = status_kib("VmRSS:");
    const auto unsigned_result = velto_os::program_signer(big.path);
    const std::size_t peak = status_kib("VmHWM:");
    ASSERT_FALSE(unsigned_result.has_value());
    EXPECT_EQ(unsigned_result.error().trust_status, 0x800B0100u);  // TRUST_E_NOSIGNATURE
    ASSERT_GT(before, 0u);
    EXPECT_LT(peak - before, 32u * 1024) << "peak growth in KiB while checking a 128 MiB file";

    // What the stand-in's table says for a file of that content, and only for it.
    TempFile small;
    {
        std::ofstream out(small.path, std::ios::binary);
        out << "MZ signed installer";
    }
    velto_os::sim::set_program_signer("MZ signed installer", std::string("Dravel Software Ltd"));
    EXPECT_EQ(velto_os::program_signer(small.path).value_or("refused"), "Dravel Software Ltd");
    {
        std::ofstream out(small.path, std::ios::binary | std::ios::app);
        out << "!";
    }
    EXPECT_FALSE(velto_os::program_signer(small.path).has_value());
}

}  // namespace
