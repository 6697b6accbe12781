// The updater against a stand-in site on 127.0.0.1: the check's answers and what each stores and
// pushes, the download's ways to end, and the refusals of installation requests.
#include "velto-engine/updater/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "test-support/scratch_folder.hpp"
#include "test-support/test_paths.hpp"
#include "velto-engine/app/update_check_state.hpp"
#include "velto-engine/tests/update_site.hpp"
#include "velto-lib/log/capture_logs.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"
#include "velto-lib/url/web_links.hpp"
#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/sha256.hpp"

namespace velto_engine::updater {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Delivery;
using testing::RecordingEngine;
using testing::UpdateSite;
using velto_lib::log::CaptureLogs;
using velto_lib::log::Level;
using namespace std::chrono_literals;

// Expected links are one of these two followed by a query that each test writes out in full, so a
// change in the order or spelling of the query parameters fails the tests.
const std::string STABLE_NOTES = "https://dravel.app/4app/release-notes/stable";
const std::string BETA_NOTES = "https://dravel.app/4app/release-notes/beta";

// The fixture gives each test its own site, recording engine, settings, scratch folder and
// updater. The check result is process-wide and belongs to none of them, so it is reset both
// before and after a test.
struct Updating : ::testing::Test {
    Updating() { app::set_update_check_result(Json::object()); }

    // Returns a fresh set of options that shares the fixture's settings and engine through their
    // pointers. A test that needs another limit or address changes its copy and builds its own
    // Updater, and what that one asks of the engine still lands in `engine`. The fixture's
    // `updater` calls this while it is being constructed, so whatever is read here must be
    // declared above it.
    UpdaterContext context() {
        UpdaterContext c;
        c.check_url = site.url("/api/check-update-v2");
        c.site_host = "dravel.app";
        c.trusted_signers = {"Dravel Software Ltd"};
        // The version cases are chosen around this one: 3.0.9 is older, 3.1.1 is the same and
        // 3.2.0 is newer.
        c.running_version = *velto_lib::updater::parse_version("3.1.1");
        c.links = velto_lib::url::web_links(std::nullopt);
        c.settings = settings;
        c.engine = engine;
        c.download_dir = folder.path() / "dravel-update";
        // The installer folders are made in the shared temporary directory, so their prefix
        // carries the scratch folder's name. The destructor and several tests build the same
        // string by hand; change them together, or folders are left behind and checks look for the
        // wrong names.
        c.protected_folder_prefix = folder.path().filename().string() + "-installer-";
        // Short, so that the stall cases end quickly. The value also appears in an expected
        // message, "no chunk received within 1s".
        c.stall_limit = 1s;
        // A successful installation goes through the whole shutdown sequence, and zero waits keep
        // that from slowing the tests.
        c.ui_exit_wait = c.server_stop_wait = c.exit_wait = 0ms;
        return c;
    }
    ~Updating() override {
        app::set_update_check_result(Json::object());  // process-wide: as the next test expects
        // The protected folders are made beside the test's own folder.
        std::error_code ec;
        const std::string prefix = folder.path().filename().string() + "-installer-";
        // With `ec`, a directory that cannot be opened gives an empty loop and a failed removal is
        // passed over. remove_all on a symbolic link removes the link and not its target, so links
        // a test leaves under this prefix are cleared without touching what they point to.
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
            if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry, ec);
    }

    // Writes through the same LiveSettings object the updater holds, so an updater that already
    // exists sees the change. The coroutine takes its values as parameters because those are
    // copied into its frame, while captures would stay in the lambda object.
    void set_general(bool beta, bool auto_check) {
        velto_lib::async::test_support::run(runtime,
                                            [](std::shared_ptr<settings::LiveSettings> live,
                                               bool beta, bool auto_check) -> Task<void> {
                                                // The guard lives until the coroutine ends, so both
                                                // switches change under one write access.
                                                auto guard = co_await live->write();
                                                guard->general.is_check_beta_update = beta;
                                                guard->general.is_auto_check_updates = auto_check;
                                            }(settings, beta, auto_check));
    }

    // `with` is the fixture's updater unless a test made one of its own.
    std::expected<void, velto_lib::Error> check(UpdateCheckMode mode = UpdateCheckMode::All,
                                                Updater* with = nullptr) {
        return velto_lib::async::test_support::run(
            runtime, (with ? *with : updater).check_for_updates(mode));
    }
    // `params` is the raw parameter list of an installation request. An empty list stands for a
    // request that lacks its update_info, which is a different refusal from a null one.
    void install(std::vector<Json> params, Updater* with = nullptr) {
        velto_lib::async::test_support::run(
            runtime, (with ? *with : updater).install_update(std::move(params)));
    }

    // The site offers 3.2.0 with an installer at `path`; a check stores the offer.
    Json offer(const std::string& path, std::optional<std::string> sha256 = std::nullopt,
               Updater* with = nullptr) {
        Json data = {{"version", "3.2.0"}, {"update_package", {{"url", site.url(path)}}}};
        // Without a digest the key is left out altogether, and a finished download then goes
        // straight on to the signer's check.
        if (sha256) data["sha256_hash"] = *sha256;
        // Replaces whatever answer the check address had before, so a test may call this
        // repeatedly, or after giving that address a redirect.
        site.answer("/api/check-update-v2",
                    {.body = Json{{"resultCode", 0}, {"content", {{"data", data}}}}.dump()});
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(check(UpdateCheckMode::All, with).has_value());
        // Drops the check's own activation and push, so the test afterwards sees only what the
        // installation asked of the engine.
        engine->clear();
        // The offer is read back from the updater that made the check, since an installation is
        // accepted only for that updater's stored offer. A test passing `with` here must pass the
        // same updater to install(). The dereference relies on 3.2.0 being newer than the running
        // version.
        return update_info_to_json(*(with ? *with : updater).stored_offer());
    }

    // Builds the exact text RecordingEngine keeps for an error push. Both sides go through dump(),
    // so quoting and non-ASCII text come out alike.
    std::string error_push(const std::string& message,
                           const std::string& window = "VersionUpdates") {
        return "push /vlf/updater/error " + Json{{"message", message}, {"window", window}}.dump();
    }

    // The order of these members matters. `updater` is initialised from context(), which reads the
    // site, engine, settings and folder, so it comes last. Destruction runs the other way: the
    // updater goes first, then the runtime, then what they use.
    UpdateSite site;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<settings::LiveSettings> settings = settings::make_live_settings({});
    dravel_test::ScratchFolder folder{"dravel-updater"};
    velto_lib::async::Runtime runtime{2};
    Updater updater{context()};
};

// --- the check ------------------------------------------------------------------------------

struct CheckCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    Answer answer;
    // Compared as text, so the order of the keys counts as well as their values.
    std::string stored;  // the check state afterwards, compact JSON
    std::string pushed;  // the push after the window's activation
    // Empty when the check must succeed; otherwise the exact message of the returned error.
    std::string error = {};
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the case as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Wraps `data` the way the check's answer carries it, under content.data with a result code of
// integer 0. A null `data` is the answer for no release.
std::string site_answer(const Json& data) {
    return Json{{"resultCode", 0}, {"content", {{"data", data}}}}.dump();
}

// What is stored when there is nothing to install. The link's target_version is then the running
// version itself, 3.1.1.
const std::string LATEST = R"({"release_notes_url":")" + STABLE_NOTES +
                           R"(?from=app&version=3.1.1&os=win&target_version=3.1.1",)"
                           R"("is_latest":true,"current_version":"3.1.1"})";
// The push is the stored object with the window's name added at the end: the closing brace is cut
// off, the key is appended and the brace is put back.
const std::string LATEST_PUSH = "push /vlf/updater/check-result " +
                                LATEST.substr(0, LATEST.size() - 1) +
                                R"(,"window":"VersionUpdates"})";
// A failed check stores no result, so the state still holds what was set when the check began.
const std::string CHECKING = R"({"is_checking":true})";

std::vector<CheckCase> check_cases() {
    // The same text is expected twice for a failure: in the error returned to the caller and in
    // the message pushed to the window.
    const auto error_case = [](std::string name, Answer answer, std::string text) {
        return CheckCase{std::move(name), std::move(answer), CHECKING,
                         "push /vlf/updater/error " +
                             Json{{"message", text}, {"window", "VersionUpdates"}}.dump(),
                         text};
    };
    // The stored form of the newer version in the last successful case below. Optional fields of
    // the wrong type become null there: the number 12 sent as md5 gives a null package_md5, and
    // the number 7 sent as eddsa_signature gives null too. The outer release_notes_url is the
    // updater's own link with its query, while the inner one is the site's, unchanged.
    const std::string offered =
        R"({"release_notes_url":")" + STABLE_NOTES +
        R"(?from=app&version=3.1.1&os=win&target_version=3.2.0",)"
        R"("update_info":{"version":"3.2.0","download_url":"https://dl.example/DravelSetup.exe",)"
        R"("package_md5":null,"release_notes_url":"https://n","sha256_hash":"ab",)"
        R"("eddsa_signature":null},"check_mode":"All","available_only":false})";
    // No data, no content, an equal or older version and a newer version whose address is not a
    // string all count as being up to date, not as errors. The result code must be the integer 0:
    // both 0.0 and the string "0" are refused. A missing or unreadable version is an error, unlike
    // missing data.
    return {
        {"no_release_data", {.body = site_answer(nullptr)}, LATEST, LATEST_PUSH},
        {"no_content", {.body = R"({"resultCode":0})"}, LATEST, LATEST_PUSH},
        {"the_same_version", {.body = site_answer({{"version", "3.1.1"}})}, LATEST, LATEST_PUSH},
        {"an_older_version",
         {.body = site_answer({{"version", "3.0.9"}, {"update_package", {{"url", "https://x"}}}})},
         LATEST,
         LATEST_PUSH},
        {"a_newer_version_without_a_download_address",
         {.body = site_answer({{"version", "3.2.0"}, {"update_package", {{"url", 5}}}})},
         LATEST,
         LATEST_PUSH},
        {"a_newer_version",
         {.body = site_answer(
              {{"version", "3.2.0"},
               {"release_notes_url", "https://n"},
               {"sha256_hash", "ab"},
               {"eddsa_signature", 7},
               {"update_package", {{"url", "https://dl.example/DravelSetup.exe"}, {"md5", 12}}}})},
         offered,
         "push /vlf/updater/check-result " + offered.substr(0, offered.size() - 1) +
             R"(,"window":"VersionUpdates"})"},
        error_case("result_code_a_fraction", {.body = R"({"resultCode":0.0})"},
                   "check updates API returned error"),
        error_case("result_code_a_string", {.body = R"({"resultCode":"0"})"},
                   "check updates API returned error"),
        error_case("status_503", {.status = 503, .body = "busy"},
                   "update check failed with status: 503 Service Unavailable"),
        error_case("no_version", {.body = site_answer({{"name", "x"}})},
                   "version not found in response"),
        error_case("a_bad_version", {.body = site_answer({{"version", "three"}})},
                   "invalid version string: three"),
        error_case("not_json", {.body = "<html>"},
                   "error decoding response body: expected value at line 1 column 1"),
    };
}

class CheckAnswers : public Updating, public ::testing::WithParamInterface<CheckCase> {};

// Checks one answer from all sides: the returned result, the stored state, the engine calls and
// the request that was sent.
TEST_P(CheckAnswers, StoreAndPushWhatTheSiteSaid) {
    const CheckCase& c = GetParam();
    site.answer("/api/check-update-v2", c.answer);
    auto result = check();
    if (c.error.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.error);
    }
    EXPECT_EQ(app::update_check_result()->dump(), c.stored);
    // ElementsAre fixes both number and order: the window is activated in its checking state
    // before the outcome is pushed, and nothing follows.
    EXPECT_THAT(engine->calls(), ::testing::ElementsAre(
                                     R"(activate VersionUpdates {"is_checking":true})", c.pushed));
    // One request only, even for failures, so a failed check is not repeated. The fixture's
    // default settings ask for the stable edition.
    EXPECT_EQ(site.targets(),
              std::vector<std::string>{
                  "/api/check-update-v2?os=win&edition=stable&available_only=false"});
}

INSTANTIATE_TEST_SUITE_P(Site, CheckAnswers, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(Updating, TheBetaChannelAndAvailableOnlyAskAndLinkAccordingly) {
    // Done before the check, which picks the edition from the live settings at the time it runs.
    set_general(true, false);
    site.answer("/api/check-update-v2",
                {.body = site_answer({{"version", "4.0.0"}, {"update_package", {{"url", "u"}}}})});
    ASSERT_TRUE(check(UpdateCheckMode::AvailableOnly).has_value());
    // The request spells the flag available_only=true, while the release notes link below carries
    // available_only=1, and only when the flag is set.
    EXPECT_EQ(site.targets().at(0), "/api/check-update-v2?os=win&edition=beta&available_only=true");
    const auto pushes = engine->calls("push ");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_THAT(pushes[0],
                ::testing::HasSubstr("\"release_notes_url\":\"" + BETA_NOTES +
                                     "?from=app&version=3.1.1&os=win&target_version=4.0.0"
                                     "&available_only=1\""));
    // The beta channel also changes the window that gets the result, from VersionUpdates to
    // VersionUpdatesBeta.
    EXPECT_THAT(pushes[0],
                ::testing::EndsWith(R"("check_mode":"AvailableOnly","available_only":true,)"
                                    R"("window":"VersionUpdatesBeta"})"));
}

TEST_F(Updating, AnUnreachableSiteIsANetworkFailure) {
    UpdaterContext c = context();
    {
        // This site is destroyed at the end of the block, so the address kept in `c` points to a
        // port where its server has stopped listening.
        UpdateSite gone;
        c.check_url = gone.url("/api/check-update-v2");
    }
    // Bounds the test where an attempt to connect hangs instead of being refused at once.
    c.check_limits.connect = 2s;
    Updater alone(std::move(c));
    auto result =
        velto_lib::async::test_support::run(runtime, alone.check_for_updates(UpdateCheckMode::All));
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().message, ::testing::StartsWith("error trying to connect: "));
}

TEST_F(Updating, TheAutomaticCheckOpensTheWindowAndStoresNothing) {
    CaptureLogs logs(Level::debug);
    // The fixture's default settings have the automatic check off, so this run must end with the
    // log line and without a request.
    velto_lib::async::test_support::run(runtime, updater.auto_check());
    EXPECT_THAT(logs.messages("dravel_next::services::updater"),
                ::testing::Contains("auto_check skip"));
    EXPECT_TRUE(site.targets().empty());

    set_general(false, true);
    site.answer("/api/check-update-v2",
                {.body = site_answer({{"version", "3.2.0"}, {"update_package", {{"url", "u"}}}})});
    velto_lib::async::test_support::run(runtime, updater.auto_check());
    // With an offer, the one call is an activation that already carries the result. A check asked
    // for by the user activates the window first and pushes the result afterwards.
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0], ::testing::StartsWith("activate VersionUpdates {\"release_notes_url\""));
    EXPECT_THAT(calls[0], ::testing::EndsWith(R"("check_mode":"Auto","available_only":false})"));
    // Still the empty object set by the fixture's constructor: the automatic check leaves the
    // shared state alone, though the updater keeps the offer for a later installation.
    EXPECT_EQ(app::update_check_result()->dump(), "{}");
    EXPECT_TRUE(updater.stored_offer().has_value()) << "the window's offer can be installed";
}

// --- reading an offer ----------------------------------------------------------------------

TEST(UpdateInfoReading, FormsAndFailures) {
    // The one form every successful reading must come out in: the keys in this order and absent
    // optional fields written as null.
    const std::string full =
        R"({"version":"3.2.0","download_url":"u","package_md5":null,"release_notes_url":"n",)"
        R"("sha256_hash":"h","eddsa_signature":null})";
    // An object may have its keys in any order, and the unknown key "x" is ignored. An array is
    // read by position and must have all six elements, so two are refused even though the version
    // and address are there. The version text is parsed as well, which is why "v" fails.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"sha256_hash":"h","download_url":"u","x":1,"release_notes_url":"n","version":"3.2.0"})",
         full},
        {R"(["3.2.0","u",null,"n","h",null])", full},
        {R"(["3.2.0","u"])", "invalid length 2, expected struct UpdateInfo with 6 elements"},
        {R"({"download_url":"u"})", "missing field `version`"},
        {R"({"version":"v","download_url":"u"})", "invalid version string"},
        {R"({"version":"3.2.0","download_url":5})", "invalid type: integer `5`, expected a string"},
        {"null", "invalid type: null, expected struct UpdateInfo"},
    };
    for (const auto& [text, expected] : cases) {
        auto read = read_update_info(Json::parse(text));
        // Success and failure are reduced to one string, so a case that ends the other way shows
        // up as a plain text difference.
        EXPECT_EQ(read ? update_info_to_json(*read).dump() : read.error().message, expected)
            << text;
    }
}

// --- the installation ----------------------------------------------------------------------

TEST_F(Updating, OnlyTheStoredOfferIsInstalled) {
    CaptureLogs logs(Level::debug);
    Json info = offer("/dl/setup.exe");
    install({});
    Json other = info;
    // Only the address differs from the stored offer. That is enough for a refusal, so a request
    // cannot steer the updater to a download the last check did not offer.
    other["download_url"] = site.url("/dl/other.exe");
    install({other});
    install({Json(nullptr)});
    const std::string refused =
        "InstallUpdate invalid update_info: not the update offered by the last check";
    // offer() cleared the record, so these are the three refusals in the order of the requests: no
    // parameter, an offer that is not the stored one, and a null that cannot be read as an offer.
    EXPECT_THAT(engine->calls(),
                ::testing::ElementsAre(
                    error_push("InstallUpdate missing update_info param"), error_push(refused),
                    error_push("InstallUpdate invalid update_info: invalid type: null, expected "
                               "struct UpdateInfo")));
    // The refusals come before any network access: the site saw the check but no request for an
    // installer.
    for (const auto& target : site.targets())
        EXPECT_THAT(target, ::testing::Not(::testing::HasSubstr("/dl/")));
    EXPECT_THAT(logs.messages("dravel_next::velto_events_handler"), ::testing::Contains(refused));
}

// A case's body that stands for the installer's bytes: they are made when the case runs, not once
// per copy of the case the test framework makes in every test process as it starts.
const std::string INSTALLER_BODY = "(the installer's bytes)";

struct DownloadCase {
    std::string name;
    Answer answer;                  // its body INSTALLER_BODY is the installer's bytes
    std::string error;              // pushed as the error, exactly; "" for the prefix
    std::string error_prefix = {};  // or its start
    // Left empty, the progress pushes of the case are not looked at.
    std::function<void(const std::vector<std::string>&)> progress = {};  // the progress pushes
};
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives 600 KiB that are the same in each run. The values start 0, 131, 11 (262 % 251) and repeat
// every 251 bytes, which does not line up with reads of a power-of-two size, so a lost or repeated
// piece changes the digest. Tests append text of their own to get a distinct installer.
std::string installer_bytes() {
    std::string bytes(600 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    return bytes;
}

// Lower-case hex, the form the updater uses for the digest it computed.
std::string sha256_of(std::string_view bytes) {
    auto hasher = velto_os::Sha256::create();
    (void)hasher->update(bytes);
    return velto_os::lower_hex(*hasher->finish());
}

// Turns each push into its progress value. The JSON starts at the first brace, as the path before
// it has none. A null progress, sent when the total size is unknown, becomes -1.0, which no real
// fraction can be.
std::vector<double> fractions(const std::vector<std::string>& pushes) {
    std::vector<double> out;
    for (const auto& push : pushes) {
        const Json data = Json::parse(push.substr(push.find('{')));
        out.push_back(data["progress"].is_null() ? -1.0 : data["progress"].get<double>());
    }
    return out;
}

// The window's message when the signer is not accepted. In the download tests it is also the sign
// of success: an installer is refused this way only after it arrived whole and passed any digest
// comparison.
const std::string UNTRUSTED = "更新验证失败,请前往 dravel.app 手动下载";

std::vector<DownloadCase> download_cases() {
    const auto indeterminate = [](const std::vector<std::string>& pushes) {
        // at most one per 256 KiB of the 600 KiB, then the last one
        const auto values = fractions(pushes);
        ASSERT_GE(values.size(), 1u);
        // 600 KiB holds two full steps of 256 KiB, and the final push makes three. Fewer are
        // allowed, since pushes may also be held back by time.
        EXPECT_LE(values.size(), 3u);
        EXPECT_EQ(values, std::vector<double>(values.size(), -1.0));
    };
    // Full deliveries end in UNTRUSTED because the offer names no digest and these bytes have no
    // accepted signer. A length is known only in the first case, so only there do the pushes carry
    // fractions; without a length or with chunks they stay null to the end.
    return {
        {"with_a_length",
         {.body = INSTALLER_BODY},
         UNTRUSTED,
         {},
         [](const std::vector<std::string>& pushes) {
             const auto values = fractions(pushes);
             ASSERT_GE(values.size(), 1u);
             // Fractions may repeat but not go back, and the last one must be exactly 1.0.
             EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
             EXPECT_GT(values.front(), 0.0);
             EXPECT_EQ(values.back(), 1.0);
         }},
        {"without_a_length",
         {.body = INSTALLER_BODY, .delivery = Delivery::without_length},
         UNTRUSTED,
         {},
         indeterminate},
        {"chunked",
         {.body = INSTALLER_BODY, .delivery = Delivery::chunked},
         UNTRUSTED,
         {},
         indeterminate},
        {"a_stall",
         {.body = INSTALLER_BODY, .delivery = Delivery::stall, .stall_after = 1000},
         "download stalled: no chunk received within 1s"},
        {"a_page_not_found",
         {.status = 404, .body = "<html>gone</html>"},
         "download failed with status: 404 Not Found"},
        {"a_server_error",
         {.status = 500, .body = "oops"},
         "download failed with status: 500 Internal Server Error"},
        {"a_connection_cut_mid_body",
         {.body = INSTALLER_BODY, .delivery = Delivery::cut, .stall_after = 100'000},
         "",
         "network error: "},
    };
}

class Downloads : public Updating, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Downloads, EndAsTheyShould) {
    const DownloadCase& c = GetParam();
    // A copy, because the parameter is const. The placeholder body is swapped for the real bytes
    // here.
    Answer answer = c.answer;
    if (answer.body == INSTALLER_BODY) answer.body = installer_bytes();
    site.answer("/dl/setup.exe", answer);
    // offer() runs first, as the argument, so the check has stored the offer and cleared the
    // record before the installation starts.
    install({offer("/dl/setup.exe")});
    const auto errors = engine->calls("push /vlf/updater/error");
    // However a download ends, the window gets a single error. The parsing below also relies on
    // there being one.
    ASSERT_EQ(errors.size(), 1u);
    const std::string message = Json::parse(errors[0].substr(errors[0].find('{')))["message"];
    if (c.error_prefix.empty()) {
        EXPECT_EQ(message, c.error);
    } else {
        EXPECT_THAT(message, ::testing::StartsWith(c.error_prefix));
    }
    if (c.progress) c.progress(engine->calls("push /vlf/updater/download-progress"));
    EXPECT_TRUE(engine->calls("ui_exit").empty()) << "a failed installation leaves the engine";
}

INSTANTIATE_TEST_SUITE_P(Site, Downloads, ::testing::ValuesIn(download_cases()),
                         [](const auto& info) { return info.param.name; });

// The installers on disk: in the download folder and in the folders installers are checked in.
std::vector<fs::path> installer_copies(const fs::path& download_dir, const std::string& prefix) {
    // Collects paths rather than a count, so that a failing test can print where a copy was found.
    std::vector<fs::path> found;
    std::error_code ec;
    if (fs::exists(download_dir / "DravelSetup.exe", ec))
        found.push_back(download_dir / "DravelSetup.exe");
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        // The temporary directory is shared, so entries without this test's prefix are passed
        // over.
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        if (fs::exists(entry.path() / "DravelSetup.exe", ec))
            found.push_back(entry.path() / "DravelSetup.exe");
    }
    return found;
}

TEST_F(Updating, TheCheckAndTheDownloadFollowRedirectsAndLogWhereTheyLed) {
    // The added text keeps these bytes apart from other tests' installers. Natively signers are
    // looked up by content, so no signer registered elsewhere applies here.
    const std::string bytes = installer_bytes() + "redirected";
    Json data = {{"version", "3.2.0"},
                 {"update_package", {{"url", site.url("/dl/setup.exe")}}},
                 {"sha256_hash", sha256_of(bytes)}};
    // The redirects cover three forms of Location: a path from the root here, a full address for
    // the installer, and the bare "2", which resolved against /cdn/1 gives /cdn/2.
    site.answer("/api/check-update-v2", {.status = 301, .body = "", .location = "/api/v2/check"});
    site.answer("/api/v2/check",
                {.body = Json{{"resultCode", 0}, {"content", {{"data", data}}}}.dump()});
    site.answer("/dl/setup.exe", {.status = 302, .body = "", .location = site.url("/cdn/1")});
    site.answer("/cdn/1", {.status = 302, .body = "", .location = "2"});
    site.answer("/cdn/2", {.body = bytes});
    CaptureLogs logs(Level::info);
    ASSERT_TRUE(check().has_value()) << "a moved check address is followed";
    ASSERT_TRUE(updater.stored_offer().has_value());
    install({update_info_to_json(*updater.stored_offer())});
    // The installer arrived whole (its digest matched) and went on to the signer's check.
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{error_push(UNTRUSTED)});
    const auto lines = logs.messages("velto_lib::updater");
    EXPECT_THAT(lines,
                ::testing::Contains("update check redirected to: " + site.url("/api/v2/check")));
    // The log names the address where the chain ended, not the first hop /cdn/1.
    EXPECT_THAT(lines, ::testing::Contains("download redirected to: " + site.url("/cdn/2")));

    // More than five hops is an error the window shows.
    for (int hop = 0; hop < 6; ++hop)
        site.answer("/loop/" + std::to_string(hop),
                    {.status = 302, .body = "", .location = "/loop/" + std::to_string(hop + 1)});
    // From /loop/0 to here takes six redirects, one more than allowed. This address does have an
    // answer, so the failure can only come from the limit and not from a missing page.
    site.answer("/loop/6", {.body = bytes});
    engine->clear();
    // offer() gives the check address a direct answer again in place of the 301 set above.
    const Json offered = offer("/loop/0", sha256_of(bytes));
    install({offered});
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{
                  error_push("too many redirects: more than 5, the last to /loop/6")});
}

TEST_F(Updating, ProgressIsPacedAndTheLogHoldsTheStartEachTenthAndTheEnd) {
    // 32 MiB in 64 KiB pieces a little apart: a second or more, in some two thousand reads.
    std::string bytes(32 * 1024 * 1024, 'x');
    site.answer("/dl/setup.exe", {.body = bytes});
    // The fixture's one-second stall limit is for the stall cases: on a busy machine a piece of
    // this long download can be more than a second late without the site having stalled.
    UpdaterContext patient = context();
    patient.stall_limit = 30s;
    Updater paced(patient);
    // Trace level, so that the count of lines near the end covers every level.
    CaptureLogs logs(Level::trace);
    // The same updater must be passed to both calls: `paced` stores the offer, and the fixture's
    // own updater would refuse it.
    install({offer("/dl/setup.exe", std::nullopt, &paced)}, &paced);
    ASSERT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{error_push(UNTRUSTED)});

    const auto pushes = engine->calls("push /vlf/updater/download-progress");
    // Each index here belongs to the same push as in `pushes`, because the recorder stores a call
    // and its time together under one lock.
    const auto times = engine->times("push /vlf/updater/download-progress");
    const auto values = fractions(pushes);
    ASSERT_GE(values.size(), 1u);
    EXPECT_EQ(values.back(), 1.0);
    // Compares neighbours but leaves out the last push, which reports the end and may come sooner
    // than the pace allows. With five pushes, the pairs ending at 1, 2 and 3 are checked and the
    // one ending at 4 is not.
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(values[i] - values[i - 1], 0.01 - 1e-9) << "at most one push per percent";
        // Slightly under the 250 ms limit, because the recorder takes its time a moment after the
        // updater decided to push.
        EXPECT_GE(times[i] - times[i - 1], 240ms) << "at most one push per 250 ms";
    }
    std::vector<std::string> progress_lines;
    const auto all_lines = logs.messages();
    for (const auto& line : all_lines)
        if (line.find("progress") != std::string::npos) progress_lines.push_back(line);
    // Nine lines exactly: neither 0% nor 100% is logged as progress, as the start and the end have
    // lines of their own.
    EXPECT_THAT(progress_lines,
                ::testing::ElementsAre(
                    "download progress: 10%", "download progress: 20%", "download progress: 30%",
                    "download progress: 40%", "download progress: 50%", "download progress: 60%",
                    "download progress: 70%", "download progress: 80%", "download progress: 90%"));
    EXPECT_THAT(logs.messages("velto_lib::updater"),
                ::testing::IsSupersetOf(std::vector<std::string>{
                    "download started: 33554432 bytes",
                    "download complete: " +
                        (folder.path() / "dravel-update" / "DravelSetup.exe").string()}));
    // At 64 KiB a piece the download has 512 pieces, so even one line for each would go far beyond
    // this bound.
    EXPECT_LT(all_lines.size(), 60u) << "not a line per piece";
    const std::string prefix = folder.path().filename().string() + "-installer-";
    EXPECT_TRUE(installer_copies(folder.path() / "dravel-update", prefix).empty())
        << "a refused installer is removed";
}

TEST_F(Updating, TheDigestIsComparedExactly) {
    const std::string bytes = installer_bytes();
    std::string upper = sha256_of(bytes);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    site.answer("/dl/setup.exe", {.body = bytes});
    install({offer("/dl/setup.exe", upper)});
    // The two digests differ only in the case of their letters, and that is a mismatch: the site
    // has to send lower-case hex. The message repeats the expected value as it was received.
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{
                  error_push("hash mismatch: expected " + upper + ", got " + sha256_of(bytes))});

    // With the right digest the file goes on to the signer's check.
    engine->clear();
    install({offer("/dl/setup.exe", sha256_of(bytes))});
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{error_push(UNTRUSTED)});
}

TEST_F(Updating, ASecondRequestDuringADownloadIsIgnored) {
    // The site sends 1000 bytes and then nothing, which keeps the first installation busy until
    // the one-second stall limit ends it.
    site.answer("/dl/setup.exe",
                {.body = installer_bytes(), .delivery = Delivery::stall, .stall_after = 1000});
    Json info = offer("/dl/setup.exe");
    // Started without waiting for it. The loop below waits for the second request: the first was
    // the check made by offer(), so two mean that the download has begun and the installation is
    // under way.
    auto first = runtime.spawn_future(updater.install_update({info}));
    while (site.targets().size() < 2) std::this_thread::sleep_for(5ms);
    CaptureLogs logs(Level::debug);
    install({info});
    EXPECT_THAT(logs.messages("dravel_next::services::updater"),
                ::testing::Contains(
                    "install_update: install already in progress, ignoring duplicate request"));
    // The duplicate is only logged. An error push here would reach the window of the installation
    // still running.
    EXPECT_TRUE(engine->calls("push /vlf/updater/error").empty());
    // The first installation uses the fixture's updater, so it must end before the fixture is
    // destroyed.
    velto_lib::async::test_support::await_future(first);
    EXPECT_EQ(engine->calls("push /vlf/updater/error").size(), 1u) << "the first one's stall";
}

TEST(InstallerCommand, DoublesApostrophesInThePath) {
    // In a single-quoted PowerShell string two apostrophes stand for one. Each one in the path is
    // therefore doubled, and the pair in it''s becomes four. The command waits for the given
    // process to end before it starts the installer, so the engine has left by then.
    EXPECT_EQ(installer_command(4242, fs::path("C:/Users/O'Neil/it''s/DravelSetup.exe")),
              "Wait-Process -Id 4242 -ErrorAction SilentlyContinue; Start-Process -FilePath "
              "'C:/Users/O''Neil/it''''s/DravelSetup.exe' "
              "-ArgumentList '/VERYSILENT','/NORESTART','/NOCANCEL','/AUTOLAUNCH'");
}

#if !defined(_WIN32)
// Natively the signer comes from the stand-in's table (by the file's bytes) and the hand-over's
// start is recorded.

struct SignerCase {
    std::string name;
    // Three outcomes: no value leaves the bytes unregistered, a string is the signer's name as
    // read from the file, and a failure is a step of the signature check that went wrong.
    std::optional<std::expected<std::string, velto_os::SignatureFailure>> signer;  // none: unsigned
    std::string logged;  // part of the ERROR line, or "" when the installer is trusted
};
void PrintTo(const SignerCase& c, std::ostream* os) {
    *os << c.name;
}

class Signers : public Updating, public ::testing::WithParamInterface<SignerCase> {};

TEST_P(Signers, OnlyThePinnedNameIsTrusted) {
    const SignerCase& c = GetParam();
    // The case's name makes the bytes differ from case to case, so a signer registered for one is
    // not found for another.
    const std::string bytes = installer_bytes() + c.name;
    if (c.signer) velto_os::sim::set_program_signer(bytes, *c.signer);
    site.answer("/dl/setup.exe", {.body = bytes});
    // The list of recorded starts grows over the whole process, so the test compares with its
    // length before the installation.
    const auto starts_before = velto_os::sim::hidden_starts().size();
    CaptureLogs logs(Level::debug);
    install({offer("/dl/setup.exe", sha256_of(bytes))});
    const auto platform = logs.messages("dravel_next::services::updater::platform");
    if (!c.logged.empty()) {
        EXPECT_EQ(engine->calls("push /vlf/updater/error"),
                  std::vector<std::string>{error_push(UNTRUSTED)});
        EXPECT_THAT(platform, ::testing::Contains(::testing::HasSubstr(c.logged)));
        // A refused installer must not be started, whatever the reason for the refusal.
        EXPECT_EQ(velto_os::sim::hidden_starts().size(), starts_before);
        return;
    }
    const auto starts = velto_os::sim::hidden_starts();
    ASSERT_EQ(starts.size(), starts_before + 1);
    const auto& start = starts.back();
    // Cuts the path out of the command line: it begins 11 characters after the start of "-FilePath
    // '", the length of that text, and ends before "' -ArgumentList". This works only for a path
    // without apostrophes, which would come out doubled.
    const fs::path installer = fs::path(start.args.back().substr(
        start.args.back().find("-FilePath '") + 11,
        start.args.back().find("' -ArgumentList") - start.args.back().find("-FilePath '") - 11));
    EXPECT_EQ(start.program,
              fs::path("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_EQ(start.args, (std::vector<std::string>{
                              "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                              installer_command(velto_os::current_process_id(), installer)}));
    // Run from the fresh folder it was checked in, not from the download folder.
    EXPECT_EQ(installer.filename(), "DravelSetup.exe");
    EXPECT_THAT(installer.parent_path().filename().string(),
                ::testing::StartsWith(folder.path().filename().string() + "-installer-"));
    EXPECT_EQ(dravel_test::read_file(installer), bytes);
    EXPECT_THAT(platform,
                ::testing::Contains("signature verification passed for " + installer.string() +
                                    " (publisher: Dravel Software Ltd)"));
    EXPECT_THAT(engine->calls(),
                ::testing::IsSupersetOf({"ui_exit", "stop_server", "remove_hook", "exit"}));
    const auto calls = engine->calls();
    // The order matters: the interface is asked to leave, the server stops and the keyboard hook
    // goes before the process exits, and nothing is recorded after that.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"ui_exit", "stop_server", "remove_hook", "exit"}));
    EXPECT_TRUE(engine->calls("push /vlf/updater/error").empty());
}

// The signer's name must be the pinned one as a whole: a longer name that begins with it is
// refused, while blanks and line ends around it are ignored. The last case has an empty `logged`,
// which sends it down the path where the installer is started.
INSTANTIATE_TEST_SUITE_P(
    Sim, Signers,
    ::testing::Values(
        SignerCase{"unsigned", std::nullopt, "with status: 0x800B0100"},
        SignerCase{
            "a_name_that_only_starts_with_the_pinned_one",
            std::expected<std::string, velto_os::SignatureFailure>("Dravel Software Ltd Evil"),
            ": publisher CN does not match any trusted prefix: Dravel Software Ltd Evil"},
        SignerCase{"a_failing_step",
                   std::unexpected(velto_os::SignatureFailure{
                       std::nullopt, "WTHelperGetProvSignerFromChain returned null"}),
                   ": WTHelperGetProvSignerFromChain returned null"},
        SignerCase{
            "the_pinned_name_with_blanks_around",
            std::expected<std::string, velto_os::SignatureFailure>(" Dravel Software Ltd \n"), ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(Updating, TheFoldersOfEarlierInstallersGoButLinksAndFilesBesideThemStay) {
    const std::string prefix = folder.path().filename().string() + "-installer-";
    std::vector<fs::path> made;
    for (int i = 0; i < 2; ++i) {
        // Made with the platform's own function for protected folders, so the clean-up meets real
        // folders of that kind and not plain ones that merely share the prefix.
        auto created = velto_os::create_protected_folder(prefix);
        ASSERT_TRUE(created.has_value()) << created.error().message;
        dravel_test::write_file(*created / "DravelSetup.exe", "old");
        made.push_back(*created);
    }
    // Names others could make in the shared folder: a link to a folder of theirs, and a file.
    const fs::path theirs = folder.path() / "theirs";
    fs::create_directories(theirs);
    fs::create_directories(folder.path() / "dravel-update");
    dravel_test::write_file(theirs / "keep.txt", "keep");
    const fs::path link = fs::temp_directory_path() / (prefix + "link");
    // The link's name has the right prefix, so a clean-up going by name alone would take it, and
    // one that followed it would empty `theirs`.
    fs::create_directory_symlink(theirs, link);
    const fs::path file = fs::temp_directory_path() / (prefix + "file");
    dravel_test::write_file(file, "keep");
    dravel_test::write_file(folder.path() / "dravel-update" / "DravelSetup.exe", "partial");

    velto_lib::async::test_support::run(runtime, updater.remove_update_temp_dir());
    for (const auto& old : made) EXPECT_FALSE(fs::exists(old)) << old;
    EXPECT_FALSE(fs::exists(folder.path() / "dravel-update"));
    // is_symlink looks at the link itself, whereas exists would follow it and report on the
    // target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(dravel_test::read_file(theirs / "keep.txt"), "keep");
    EXPECT_EQ(dravel_test::read_file(file), "keep");
}

TEST_F(Updating, AHandOverThatDoesNotStartLeavesTheEngineRunning) {
    const std::string bytes = installer_bytes() + "start fails";
    velto_os::sim::set_program_signer(bytes, "Dravel Software Ltd");
    site.answer("/dl/setup.exe", {.body = bytes});
    Json info = offer("/dl/setup.exe");
    // Set up just before the installation and for the next start only, so later tests are not
    // affected.
    velto_os::sim::fail_next_hidden_start(
        velto_os::OsError("The system cannot find the file specified."));
    install({info});
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{error_push("The system cannot find the file specified.")});
    // The shutdown may begin only once the hand-over has started; otherwise the engine would be
    // gone with no installer running to replace it.
    EXPECT_TRUE(engine->calls("ui_exit").empty());
    EXPECT_TRUE(engine->calls("exit").empty());
}

TEST_F(Updating, OneInstallerCopyStaysOnDiskAndARefusedOneGoes) {
    const std::string prefix = folder.path().filename().string() + "-installer-";
    const std::string bytes = installer_bytes() + "one copy";
    velto_os::sim::set_program_signer(bytes, std::string("Dravel Software Ltd"));
    site.answer("/dl/setup.exe", {.body = bytes});
    install({offer("/dl/setup.exe", sha256_of(bytes))});
    ASSERT_THAT(engine->calls(), ::testing::Contains("exit"));
    const auto copies = installer_copies(folder.path() / "dravel-update", prefix);
    // After success the copy in the download folder is gone, and the one left is in the protected
    // folder, from which it is run.
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
    EXPECT_THAT(copies[0].parent_path().filename().string(), ::testing::StartsWith(prefix));

    struct Refusal {
        const char* name;
        std::string body;
        std::optional<std::string> sha256;
    };
    // The first refusal has the trusted bytes but another digest, so it fails before the signer
    // matters. The second has no digest to compare and fails at the signer's check. Together they
    // cover both points at which a finished download can be refused.
    for (const Refusal& r : {Refusal{"a digest that differs", bytes, std::string(64, '0')},
                             Refusal{"an unsigned installer", installer_bytes(), std::nullopt}}) {
        SCOPED_TRACE(r.name);
        // Clears the folder left by the successful installation above. Without this the search
        // below would find that copy and blame the refusal for it.
        velto_lib::async::test_support::run(runtime, updater.remove_update_temp_dir());
        site.answer("/dl/setup.exe", {.body = r.body});
        engine->clear();
        install({offer("/dl/setup.exe", r.sha256)});
        EXPECT_EQ(engine->calls("push /vlf/updater/error").size(), 1u);
        EXPECT_TRUE(installer_copies(folder.path() / "dravel-update", prefix).empty())
            << ::testing::PrintToString(installer_copies(folder.path() / "dravel-update", prefix));
    }
}
#endif

#if defined(_WIN32)
// The system's own check (WinVerifyTrust) on real program files: one without a signature, and one
// signed in the pinned name by a certificate the system does not know.
struct TrustCase {
    std::string name;
    std::string file;
    // The status tells the two refusals apart, so a signed file refused as if it were unsigned
    // fails the test.
    std::string status;  // as logged
};
void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemTrust : public Updating, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(SystemTrust, RefusesWhatItCannotTrust) {
    const TrustCase& c = GetParam();
    const std::string bytes = dravel_test::read_file(c.file);
    // Without any bytes the refusal would say nothing about the named program file.
    ASSERT_FALSE(bytes.empty()) << c.file;
    site.answer("/dl/setup.exe", {.body = bytes});
    CaptureLogs logs(Level::debug);
    // The digest is the right one, so the refusal can come only from the system's check of the
    // signature.
    install({offer("/dl/setup.exe", sha256_of(bytes))});
    EXPECT_EQ(engine->calls("push /vlf/updater/error"),
              std::vector<std::string>{error_push(UNTRUSTED)});
    // Only the start and end of the line are compared, because the path between them holds the
    // name of a freshly made folder.
    EXPECT_THAT(logs.messages("dravel_next::services::updater::platform"),
                ::testing::Contains(::testing::AllOf(
                    ::testing::StartsWith("WinVerifyTrust failed for "),
                    ::testing::EndsWith("DravelSetup.exe with status: " + c.status))));
    EXPECT_TRUE(engine->calls("ui_exit").empty());
}

INSTANTIATE_TEST_SUITE_P(Wine, SystemTrust,
                         ::testing::Values(TrustCase{"unsigned", DRAVEL_UNSIGNED_INSTALLER,
                                                     "0x800B0100"},
                                           TrustCase{"signed_by_an_unknown_certificate",
                                                     DRAVEL_SIGNED_INSTALLER, "0x800B0109"}),
                         [](const auto& info) { return info.param.name; });
#endif

}  // namespace
}  // namespace velto_engine::updater
