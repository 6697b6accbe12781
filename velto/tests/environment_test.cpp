/*
 * Checks how variables become an Environment, with its defaults, overrides, folders and port
 * grammar, and what its printed forms reveal. Most tests go through build, which hands
 * try_build_environment a lookup over a map and a base folder inside a scratch folder, so each
 * test states its own variables. The exit test instead sets a real process variable and calls
 * build_environment, where a bad value ends the process and isn't returned as an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "test-support/scratch_folder.hpp"
#include "velto/environment/ui_environment.hpp"

namespace velto::environment {
namespace {

namespace fs = std::filesystem;

class EnvironmentTest : public ::testing::Test {
  protected:
    std::expected<Environment, velto_lib::Error> build(std::map<std::string, std::string> vars) {
        // The lookup keeps absent and empty apart: a missing name gives nullopt, while a name
        // mapped to an empty string gives that string. The LOCALE case below depends on this.
        return try_build_environment(
            [vars](std::string_view name) -> std::optional<std::string> {
                // The map's default comparator doesn't accept a string_view in find, hence the
                // temporary string.
                auto it = vars.find(std::string(name));
                if (it == vars.end()) return std::nullopt;
                return it->second;
            },
            base_);
    }
    fs::path data() const { return base_ / "rwn" / "Dravel" / "data"; }

    // Must stay above base_: members are initialised in declaration order, and base_ reads
    // scratch_.path().
    dravel_test::ScratchFolder scratch_{"velto-env"};
    const fs::path base_ = scratch_.path() / "base";  // made by the code under test
};

TEST_F(EnvironmentTest, DefaultsWithNoVariablesAndTheFoldersExist) {
    auto env = build({});
    ASSERT_TRUE(env) << env.error().message;
    EXPECT_EQ(*env, (Environment{.locale = "zh-CN",
                                 .host_app_version = "1.0.2",
                                 .log_level = "Debug",
                                 .log_dir = data() / "logs",
                                 .socket_port = 0,
                                 .socket_token = "",
                                 .app_data_dir = data()}));
    // Building has a side effect: the log folder, along with its parents, is created on disk.
    EXPECT_TRUE(fs::is_directory(data() / "logs"));
}

TEST_F(EnvironmentTest, EachVariableOverItsDefault) {
    // The port takes a leading plus and leading zeros, so "+08080" is read as decimal 8080.
    auto env = build({{"LOCALE", ""},
                      {"HOST_APP_VERSION", "3.1.1.0"},
                      {"LOG_LEVEL", "warn"},
                      {"SOCKET_PORT", "+08080"},
                      {"SOCKET_TOKEN", "t0k"}});
    ASSERT_TRUE(env) << env.error().message;
    EXPECT_EQ(env->locale, "") << "an empty LOCALE is present, not the default";
    EXPECT_EQ(env->host_app_version, "3.1.1.0");
    EXPECT_EQ(env->log_level, "warn");
    EXPECT_EQ(env->socket_port, 8080);
    EXPECT_EQ(env->socket_token, "t0k");
}

TEST_F(EnvironmentTest, DataFolderNameMovesTheLogFolderOnlyWithALogFolderName) {
    auto moved = build({{"APP_DATA_DIR_NAME", "beta"}});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->app_data_dir, data() / "beta");
    // Without LOG_DIR_NAME the logs stay in the default folder, even though the data folder has
    // moved to data/beta.
    EXPECT_EQ(moved->log_dir, data() / "logs");

    auto both = build({{"APP_DATA_DIR_NAME", "beta"}, {"LOG_DIR_NAME", "l"}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->log_dir, data() / "beta" / "l");
    EXPECT_TRUE(fs::is_directory(data() / "beta" / "l"));

    // An absolute name replaces the default location and isn't appended to it. This one lies under
    // base_, so whatever gets created stays in the scratch folder.
    const fs::path absolute = base_ / "elsewhere";
    auto abs = build({{"APP_DATA_DIR_NAME", absolute.string()}});
    ASSERT_TRUE(abs);
    EXPECT_EQ(abs->app_data_dir, absolute);
}

// Exactly one of port and error must be set in a row: the loop tests port and, if it is empty,
// dereferences error unchecked.
struct PortCase {
    std::string_view text;
    std::optional<std::uint16_t> port;
    std::optional<PortError> error;
};

TEST(SocketPort, Grammar) {
    // The rows sit on the edges of the grammar: 65535 is the largest 16-bit value and 65536 is too
    // large, a lone plus counts as empty, and a second plus is an invalid digit. The twenty-digit
    // row must report too_large and not wrap round to some valid port.
    const PortCase cases[] = {
        {"8080", 8080, {}},
        {"+8080", 8080, {}},
        {"08080", 8080, {}},
        {"65535", 65535, {}},
        {"0", 0, {}},
        {"", {}, PortError::empty},
        {"+", {}, PortError::empty},
        {"-1", {}, PortError::invalid_digit},
        {" 80", {}, PortError::invalid_digit},
        {"80a", {}, PortError::invalid_digit},
        {"65536", {}, PortError::too_large},
        {"++1", {}, PortError::invalid_digit},
        {"99999999999999999999", {}, PortError::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << '"');
        auto got = parse_socket_port(c.text);
        if (c.port) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, *c.port);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.error);
        }
    }
}

TEST_F(EnvironmentTest, BadPortIsAnErrorNamingTheCause) {
    auto env = build({{"SOCKET_PORT", "65536"}});
    ASSERT_FALSE(env);
    EXPECT_EQ(env.error().message,
              "SOCKET_PORT \"65536\" is not a port: number too large to fit in target type");
}

// EXPECT_EXIT runs the statement in a child process, so the variable set there doesn't reach the
// other tests.
TEST(SocketPort, BadPortEndsTheProcessWith101BeforeAnyLog) {
    // The process's own build: a failure ends it at once with 101.
    EXPECT_EXIT(
        {
#ifdef _WIN32
            _putenv_s("SOCKET_PORT", "80a");
#else
            ::setenv("SOCKET_PORT", "80a", 1);
#endif
            (void)build_environment();
        },
        ::testing::ExitedWithCode(101), "");
}

TEST_F(EnvironmentTest, JsonAndTextFormsNeverCarryTheToken) {
    auto env = build({{"SOCKET_TOKEN", "very-secret"}, {"SOCKET_PORT", "9"}});
    ASSERT_TRUE(env);
    const auto json = to_json(*env);
    // ElementsAre fixes both the set and the order of the keys, so a field newly added to the JSON
    // fails here until it is listed.
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_THAT(keys, ::testing::ElementsAre("locale", "host_app_version", "log_level", "log_dir",
                                             "socket_port", "app_data_dir"));
    EXPECT_EQ(json["socket_port"], 9);
    EXPECT_THAT(multi_line_text(*env), ::testing::Not(::testing::HasSubstr("very-secret")));
    EXPECT_THAT(fmt::format("{}", *env), ::testing::Not(::testing::HasSubstr("very-secret")));
    EXPECT_THAT(fmt::format("{}", *env), ::testing::StartsWith("Environment { locale: \"zh-CN\","));
}

TEST(BundleIdentifier, SplitsIntoQualifierOrganisationAndApplication) {
    // Only the first two dots split; the rest stays whole, so "Dravel.beta" keeps its dot. With
    // just two parts the application is empty.
    auto p = split_bundle_identifier("com.rwn.Dravel.beta");
    EXPECT_EQ(p.qualifier, "com");
    EXPECT_EQ(p.organisation, "rwn");
    EXPECT_EQ(p.application, "Dravel.beta");
    EXPECT_EQ(split_bundle_identifier("com.rwn").application, "");
}

}  // namespace
}  // namespace velto::environment
