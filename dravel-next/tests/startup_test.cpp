// The engine program's start-up: the device and application records derived from what the
// system reports, the version inputs, and the instance and elevation flow on the real instance
// claim.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dravel-next/startup/device_info.hpp"
#include "dravel-next/startup/main_flow.hpp"
#include "dravel-next/startup/version.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-platform/os/single_instance.hpp"

namespace dravel_next::startup {
namespace {

using velto_os::InstanceClaim;

// Numbers with no known name (4, 8, 11, 15 and 0xffff) give "?" and not an error. The mapping is
// not one to one: 5 and 13 are both "arm", 10 and 14 both "ia32".
TEST(DeviceInfo, ArchitectureNames) {
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {0, "x86"},    {1, "mips"},    {2, "alpha"}, {3, "powerpc"}, {4, "?"},     {5, "arm"},
        {6, "ia64"},   {7, "alpha64"}, {8, "?"},     {9, "x86_64"},  {10, "ia32"}, {11, "?"},
        {12, "arm64"}, {13, "arm"},    {14, "ia32"}, {15, "?"},      {0xffff, "?"}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(architecture_name(number), text) << number;
    }
}

TEST(DeviceInfo, MemoryIsRoundedToWholeGibibytes) {
    // Sixty-four bits wide, so that products such as GIB * 156 do not overflow. Multiplying before
    // dividing keeps the fraction: GIB * 156 / 10 is 15.6 GiB and gives 16, while GIB * 74 / 10 is
    // 7.4 GiB and gives 7. The pair around 1.5 GiB pins the rounding point to the byte.
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{GIB * 156 / 10, 16},
                                                             {GIB * 74 / 10, 7},
                                                             {GIB * 15 / 10, 2},  // half goes up
                                                             {GIB * 15 / 10 - 1, 1},
                                                             {0, 0},
                                                             {GIB * 8, 8}};
    for (const auto& [bytes, gib] : cases) EXPECT_EQ(memory_gib(bytes), gib) << bytes;
}

// The build is tried first: if it reads in full as a 32-bit number of at least 22000, the text
// starts with 11. Otherwise the reported major version is used, with 0 when there is none. The
// build goes into the brackets as reported, even if it could not be read as a number, and a
// missing one leaves them empty.
TEST(DeviceInfo, WindowsElevenIsToldByItsBuild) {
    struct Case {
        std::optional<std::string> build;
        std::optional<std::uint32_t> major;
        std::string_view text;
    };
    const Case cases[] = {
        {"22000", 10, "11 (22000)"},  // from 22000 on the major version is not read
        {"22631", std::nullopt, "11 (22631)"},
        {"21999", 10, "10 (21999)"},
        {"19045", 10, "10 (19045)"},
        {"19045", std::nullopt, "0 (19045)"},
        {std::nullopt, 10, "10 ()"},
        {"22000a", 10, "10 (22000a)"},            // not a number
        {"99999999999", 10, "10 (99999999999)"},  // beyond 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_version_text(c.build, c.major), c.text) << c.build.value_or("none");
    }
}

// The first entry decides, and it must equal "zh-CN" as a whole. A zh-CN in second place does not
// count, nor does the longer tag zh-Hans-CN; an empty list falls back to en_US.
TEST(DeviceInfo, LocaleFollowsTheFirstLanguageExactly) {
    using List = std::vector<std::string>;
    EXPECT_EQ(app_locale(List{"zh-CN", "en-US"}), AppLocale::zh_CN);
    EXPECT_EQ(app_locale(List{"zh-TW", "zh-CN"}), AppLocale::en_US);
    EXPECT_EQ(app_locale(List{"zh-Hans-CN"}), AppLocale::en_US);
    EXPECT_EQ(app_locale(List{"en-US", "zh-CN"}), AppLocale::en_US);
    EXPECT_EQ(app_locale(List{}), AppLocale::en_US);
}

TEST(DeviceInfo, RecordsFromAReport) {
    SystemReport report;
    // Filled by position: 16 GiB of memory, the architecture number and the processor count (both
    // 12, shown below as arm64 and 12), and no host name.
    report.facts = {std::uint64_t{16} << 30, 12, 12, std::nullopt};
    report.languages = {"zh-CN", "en-US"};
    // The blanks and the line end must be gone from the derived record, which is compared as a
    // whole below.
    report.machine_guid = "  4c1d-guid\r\n";
    report.build = "22631";
    report.major = 10;
    report.exe_dir = "C:\\Program Files\\Dravel";
    const auto vars = derive_vars(report, *velto_lib::updater::parse_version("3.1.1.0"), 12478);
    // A missing host name becomes a fixed text instead of an empty field, and the languages are
    // joined with a comma and a blank in their reported order.
    const velto_engine::shell_info::DeviceInfo device{
        "4c1d-guid", "<get hostname fail>", "cpu_arch: arm64", "windows", 16,
        12,          "zh-CN, en-US",        "11 (22631)"};
    EXPECT_EQ(vars.device_info, device);
    EXPECT_EQ(vars.dravel_app_info.build_version, "12478");
    EXPECT_EQ(vars.dravel_app_info.velto_app_dir, "C:\\Program Files\\Dravel");
    EXPECT_EQ(vars.dravel_app_info.locale, AppLocale::zh_CN);
    EXPECT_EQ(vars.dravel_app_info.version, *velto_lib::updater::parse_version("3.1.1.0"));

    // The same report with its gaps moved: no program folder and no languages now, but a host
    // name. The absent values become empty strings and the locale its default, so a bare system
    // still yields a record.
    report.exe_dir = std::nullopt;
    report.languages = {};
    report.facts.host_name = "desk";
    const auto bare = derive_vars(report, vars.dravel_app_info.version, 1);
    EXPECT_EQ(bare.device_info.name, "desk");
    EXPECT_EQ(bare.device_info.language, "");
    EXPECT_EQ(bare.dravel_app_info.velto_app_dir, "");
    EXPECT_EQ(bare.dravel_app_info.locale, AppLocale::en_US);
}

TEST(Version, InputsAreTrimmedAndTheBuildMustBeANumber) {
    // These two expectations are tied to the program's version inputs and change together with
    // them.
    EXPECT_EQ(version_text(), "3.1.1.0");
    EXPECT_EQ(build_number(), 12478u);
    EXPECT_EQ(parse_build_number(" 7\n"), 7u);
    // 4294967296 is 2^32, one more than 32 bits can hold, and must be refused rather than wrapped
    // to 0. The sign in "-1" and the tail in "12a" are refused too: the whole trimmed text has to
    // be digits.
    for (std::string_view bad : {"", "12a", "-1", "4294967296"}) {
        EXPECT_THROW((void)parse_build_number(bad), velto_lib::FatalError) << bad;
    }
}

// An instance name of the test's own, so that tests and a running engine never meet.
struct InstanceFlow : ::testing::Test {
    // Built from the running test's name, so each test of this fixture claims a different one.
    void SetUp() override {
        name = std::string("DravelTest-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // The claim is given up before its lock file is deleted. The overload with an error code is
    // used so that a failed removal does not throw out of the teardown.
    void TearDown() override {
        velto_os::release_single_instance();
        std::error_code ec;
        std::filesystem::remove(std::filesystem::temp_directory_path() / (name + ".lock"), ec);
    }
    // The steps are given by position: claim, release, ask for elevation, start the elevated copy,
    // run the program. Some of them keep a reference to `trace` and to this fixture, so both must
    // outlive the returned value.
    MainSteps steps(bool elevated, std::vector<std::string>& trace) {
        return MainSteps{
            [this] { return velto_os::claim_single_instance(name); },
            [&trace] {
                trace.push_back("release");
                velto_os::release_single_instance();
            },
            [elevated] { return elevated; },
            [this, &trace] {
                // What the elevated copy does first: claim the name.
                auto copy = velto_os::claim_single_instance(name);
                trace.push_back(copy && *copy == InstanceClaim::first
                                    ? "copy runs"
                                    : "copy sees a second instance");
            },
            [&trace] { trace.push_back("run_app"); },
        };
    }
    std::string name;
};

// Without elevation run_main claims, releases and then starts the copy. It returns 0 itself, and
// "run_app" is absent from the trace because the program is left to the copy.
TEST_F(InstanceFlow, TheElevatedCopyIsNeverRefusedByItsParentsClaim) {
    std::vector<std::string> trace;
    EXPECT_EQ(run_main(steps(false, trace)), 0);
    EXPECT_THAT(trace, ::testing::ElementsAre("release", "copy runs"));
}

// The claim made here stands for the running engine. The steps report elevation, so a run that
// ignored the refused claim would show up as "run_app" in the trace.
TEST_F(InstanceFlow, ASecondInstanceEndsWithZeroBeforeItStartsAnything) {
    ASSERT_EQ(velto_os::claim_single_instance(name), InstanceClaim::first);
    std::vector<std::string> trace;
    // A second process: an open of its own takes the lock file's lock separately.
    MainSteps second = steps(true, trace);
    EXPECT_EQ(run_main(second), 0);
    EXPECT_THAT(trace, ::testing::IsEmpty());
}

// No "release" in the trace: an elevated first instance still holds its claim when the program is
// run.
TEST_F(InstanceFlow, AnElevatedFirstInstanceRunsTheProgram) {
    std::vector<std::string> trace;
    EXPECT_EQ(run_main(steps(true, trace)), 0);
    EXPECT_THAT(trace, ::testing::ElementsAre("run_app"));
}

}  // namespace
}  // namespace dravel_next::startup
