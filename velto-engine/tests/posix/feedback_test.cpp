// Feedback forwarding against a stand-in of the product site on 127.0.0.1 that parses the
// multipart body with Python's own parser (fixtures/feedback_site.py).
#include "velto-engine/feedback/feedback.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "test-support/test_paths.hpp"
#include "velto-engine/shell_info/shell_info.hpp"
#include "velto-engine/tests/store_test_folder.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/tests/async/async_test_support.hpp"

namespace velto_engine::feedback {
namespace {

using namespace std::chrono_literals;
using velto_lib::json::Json;
using velto_lib::socket::RequestMethod;
using velto_lib::socket::VlResponse;

// The stand-in site, ended with the test.
class FeedbackSite {
  public:
    // popen runs the command through a shell, and exec lets Python take that shell's place. The
    // read blocks until the script has printed its port and process id, so no test posts before
    // both are known. ADD_FAILURE is used since ASSERT macros need a plain void function, which a
    // constructor is not.
    FeedbackSite() {
        const std::string command =
            std::string("exec python3 ") + DRAVEL_FIXTURES_DIR + "/feedback_site.py";
        pipe_ = popen(command.c_str(), "r");
        if (!pipe_ || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2)
            ADD_FAILURE() << "the stand-in site did not start";
    }
    // The signal comes first because pclose waits for the child to end and would hang on a site
    // that is still serving. The pid check matters: kill with 0 would signal the test's whole
    // process group.
    ~FeedbackSite() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
    }
    // The mode is the first path segment and picks how the site behaves: mode "ok" makes the form
    // arrive at /ok/api/feedback.
    [[nodiscard]] std::string base(std::string_view mode) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(mode);
    }
    // What the last post held, as the site's parser read it.
    [[nodiscard]] Json last() const {
        // A failed request comes back as a JSON string with the error text and an unreadable body
        // as "not JSON", so neither ends the test here.
        velto_os::HttpRequest request;
        request.url = base("last");
        auto got = velto_os::http_send(request);
        if (!got) return Json(got.error().message);
        return velto_lib::json::parse_json(got->body).value_or(Json("not JSON"));
    }

  private:
    FILE* pipe_ = nullptr;
    int port_ = 0;
    int pid_ = 0;
};

// The infos are process-wide while the fixture is built for each test, so only the first call sets
// them. The app info is the guard for both, so the two must be set together. The expected texts
// below repeat these values letter for letter.
void set_globals_once() {
    if (shell_info::DRAVEL_APP_INFO.try_get()) return;
    shell_info::DravelAppInfo info;
    info.version = *velto_lib::updater::parse_version("3.1.0.7-beta");
    info.build_version = "20261216";
    shell_info::DRAVEL_APP_INFO.set(info);
    shell_info::DEVICE_INFO.set(
        shell_info::DeviceInfo{"uid-1", "desk", "model", "Windows", 16, 8, "en-US", "10.0"});
}

class Feedback : public ::testing::Test {
  protected:
    Feedback() { set_globals_once(); }

    // Runs the route to its end before returning, so a later site.last() sees what this call
    // posted.
    VlResponse post(Json data, std::string_view mode = "ok",
                    velto_os::HttpLimits limits = {.connect = 2s, .total = 10s}) {
        // No test creates the folder "missing", so the second log is an unreadable one throughout.
        // That is why a form with infos carries a single debugLogFile part.
        FeedbackSources sources{site.base(mode), folder.path() / "velto_engine.log",
                                folder.path() / "missing" / "velto_backend.log", live.get(),
                                limits};
        const auto request =
            velto_lib::socket::new_request(RequestMethod::post, "/vle/user-feedback", data);
        return velto_lib::async::test_support::run(runtime, push_user_feedback(request, sources));
    }
    // Keeps the order and any repeated names, so ElementsAre checks the sequence of the parts too.
    static std::vector<std::string> names(const Json& form) {
        std::vector<std::string> out;
        for (const auto& part : form["parts"]) out.push_back(part["name"].get<std::string>());
        return out;
    }
    // nth counts matching parts only, as && skips the decrement for other names. With nth 1 the
    // first match compares 1 with 0 and lowers it, and the second match is returned. Too few
    // matches give JSON null.
    static Json part(const Json& form, std::string_view name, std::size_t nth = 0) {
        for (const auto& p : form["parts"])
            if (p["name"] == name && nth-- == 0) return p;
        return nullptr;
    }

    // Members are destroyed in reverse order: the runtime goes first, then the settings that the
    // sources point to, the folder and at last the site.
    FeedbackSite site;
    test::StoreTestFolder folder;
    std::shared_ptr<settings::LiveSettings> live = settings::make_live_settings({});
    velto_lib::async::Runtime runtime{2};
};

TEST_F(Feedback, AnEmptyFormSendsTheTextPartsAndAppInfoOnly) {
    const auto answer = post(Json::object());
    EXPECT_EQ(velto_lib::socket::response_display(answer),
              R"({"code":0,"kind":"Ok","headers":{},"data":{}})");
    const Json form = site.last();
    EXPECT_EQ(form["defects"], Json::array());
    EXPECT_EQ(form["path"], "/ok/api/feedback");
    EXPECT_EQ(form["query"], Json::parse(R"([["from","app"],["version","3.1.0.7-beta"]])"));
    // The order is checked as well. Without is_send_infos there is no systemInfo and no
    // debugLogFile part.
    EXPECT_THAT(names(form), ::testing::ElementsAre("user", "email", "title", "description",
                                                    "feedbackType", "isSendInfos", "appInfo"));
    for (const auto& p : form["parts"]) {
        SCOPED_TRACE(p.dump());
        EXPECT_TRUE(p["filename"].is_null() && p["content_type"].is_null()) << "plain text parts";
    }
    EXPECT_EQ(part(form, "user")["text"], "");
    EXPECT_EQ(part(form, "isSendInfos")["text"], "false");
    // Compared as text, so the member order counts. The settings themselves are held back and
    // "<not_send>" stands in their place.
    EXPECT_EQ(part(form, "appInfo")["text"],
              R"({"version":"3.1.0.7-beta","vleVersion":"0.10.0","buildVersion":"20261216",)"
              R"("edition":"beta","userDefaults":"☝️ velto use `userSettings` instead, leave )"
              R"(`userDefaults` for Dravel 1.x","userSettings":"<not_send>"})");
}

TEST_F(Feedback, InfosAddSettingsDeviceAndTheReadableLogs) {
    dravel_test::write_file(folder.path() / "velto_engine.log", "engine line\n");
    // The email is a number to show that a wrong type does not refuse the form. velto_log_dir
    // names a folder that does hold a log, so reading it would show up as a second debugLogFile
    // part.
    const auto answer = post(Json{{"user", "ana"},
                                  {"feedback_type", "bugReport"},
                                  {"is_send_infos", true},
                                  {"velto_log_dir", folder.path().string()},
                                  {"email", 7}});
    EXPECT_EQ(answer.code, 0u);
    const Json form = site.last();
    EXPECT_THAT(names(form),
                ::testing::ElementsAre("user", "email", "title", "description", "feedbackType",
                                       "isSendInfos", "appInfo", "systemInfo", "debugLogFile"));
    EXPECT_EQ(part(form, "user")["text"], "ana");
    EXPECT_EQ(part(form, "email")["text"], "") << "a member of another type is empty";
    EXPECT_EQ(part(form, "isSendInfos")["text"], "true");
    const Json info = Json::parse(part(form, "appInfo")["text"].get<std::string>());
    // The live settings of the fixture are also made from {}, so both sides describe the same
    // defaults.
    EXPECT_EQ(info["userSettings"], settings::user_settings_to_value({}));
    EXPECT_EQ(part(form, "systemInfo")["text"],
              R"({"uid":"uid-1","name":"desk","model":"model","os_type":"Windows",)"
              R"("memory_size":16,"active_cpu":8,"language":"en-US","os_version":"10.0"})");
    const Json log = part(form, "debugLogFile");
    EXPECT_EQ(log["text"], "engine line\n");
    EXPECT_EQ(log["filename"], (folder.path() / "velto_engine.log").string());
    EXPECT_TRUE(part(form, "debugLogFile", 1).is_null())
        << "the folder the request names is never read";
}

TEST_F(Feedback, OnlyTheFirstAttachmentWithATextNameIsSent) {
    // 7 is no object and the next entry has a number as its name, so both are passed over.
    // shot.png is the first that fits, and b.txt would fit too but comes second.
    const auto answer = post(Json{{"attach_files", Json::parse(R"([7, {"name": 3, "data": "AAAA"},
                                     {"name": "shot.png", "type": "image/png", "data": "iVBORw0KGgo="},
                                     {"name": "b.txt", "type": "text/plain", "data": "Yg=="}])")}});
    EXPECT_EQ(answer.code, 0u);
    const Json form = site.last();
    EXPECT_EQ(names(form).back(), "attachFile");
    const Json file = part(form, "attachFile");
    EXPECT_EQ(file["filename"], "shot.png");
    EXPECT_EQ(file["content_type"], "image/png");
    EXPECT_EQ(file["base64"], "iVBORw0KGgo=");
    EXPECT_TRUE(part(form, "attachFile", 1).is_null());
}

// One answer of the site, or one faulty form, with the route answer it must lead to. The name
// becomes part of the test name, so it has to be unique and keep to letters, digits and
// underscores.
struct AnswerCase {
    std::string name;
    std::string mode;
    Json data;
    std::string expected;  // the response envelope as compact JSON; "500" only checks the code
    // False for a form that is turned down before anything is sent.
    bool posted = true;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class FeedbackAnswers : public Feedback, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FeedbackAnswers, MapTheSiteAndTheFormToTheRouteAnswer) {
    const auto answer = post(GetParam().data, GetParam().mode);
    if (GetParam().expected == "500") {
        EXPECT_EQ(answer.code, 500u);
        EXPECT_EQ(answer.kind, "InternalError");
        EXPECT_TRUE(answer.data["err"].is_string()) << answer.data.dump();
    } else {
        EXPECT_EQ(velto_lib::socket::response_display(answer), GetParam().expected);
    }
    // Each test has its own site process, so a last post without parts cannot be a leftover from
    // another case.
    EXPECT_EQ(site.last().contains("parts"), GetParam().posted);
}

const Json BAD_TYPE = Json::parse(R"({"attach_files": [{"name": "a", "type": "", "data": ""}]})");
// The $ is the third character, which the expected message counts from 0 as offset 2.
const Json BAD_DATA = Json::parse(R"({"attach_files": [{"name": "a", "data": "ab$="}]})");

// A refusal by the site keeps its whole JSON answer as data under code 550, extra members
// included. Bad base64 is a 400, while a bad media type is a 500.
INSTANTIATE_TEST_SUITE_P(
    Feedback, FeedbackAnswers,
    ::testing::Values(AnswerCase{"site_refuses", "refuse", Json::object(),
                                 R"({"code":550,"kind":"WebServerError","headers":{},)"
                                 R"("data":{"resultCode":3,"message":"too long","extra":[1]}})"},
                      AnswerCase{"answer_not_json", "text", Json::object(), "500"},
                      AnswerCase{"attachment_type_not_a_media_type", "ok", BAD_TYPE,
                                 R"({"code":500,"kind":"InternalError","headers":{},)"
                                 R"("data":{"err":"invalid media type \"\""}})",
                                 false},
                      AnswerCase{"attachment_data_not_base64", "ok", BAD_DATA,
                                 R"({"code":400,"kind":"BadRequest","headers":{},)"
                                 R"("data":{"err":"invalid base64 at offset 2"}})",
                                 false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Feedback, ASiteThatNeverAnswersEndsAtTheTimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    // The 5 s bound leaves room for a slow machine but stays below the fixture's usual 10 s total,
    // so a limit that was ignored would fail the test.
    const auto answer = post(Json::object(), "silent", {.connect = 2s, .total = 700ms});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(answer.code, 500u);
    EXPECT_TRUE(answer.data["err"].is_string());
}

// 50 and 70 share one name, so the highest stage tested has no edition of its own.
TEST(FeedbackEdition, FollowsTheStage) {
    EXPECT_EQ(edition(10), "alpha");
    EXPECT_EQ(edition(30), "beta");
    EXPECT_EQ(edition(50), "stable");
    EXPECT_EQ(edition(70), "stable");
}

}  // namespace
}  // namespace velto_engine::feedback
