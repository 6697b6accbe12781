/*
 * Checks the JSON envelopes for requests and responses, and the file that holds the socket
 * server's port. New requests take their request_id from a counter shared by the whole process, so
 * the tests start a fresh process, mask the id, or compare with one taken just before. The reading
 * tests turn text into a struct and write it back, comparing the result or the error message. The
 * port file test stores, reads and removes a file under a name of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velto-lib/socket/port_file.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"

namespace {

using namespace velto_lib::socket;

// The text of `request` with its id replaced by N, so tables need not know the counter.
std::string text_with_id_n(const VlRequest& request) {
    std::string text = request_display(request);
    // The request must carry a valid id, as those from new_request do; dereferencing an empty
    // optional is undefined.
    const std::string id = std::to_string(*get_request_id(request));
    const std::string needle = "\"request_id\":" + id;
    // With id 12, "request_id":12 becomes "request_id":N. The result is no longer JSON and serves
    // for string comparison alone. If the needle were not found, replace would throw
    // std::out_of_range.
    text.replace(text.find(needle), needle.size(), "\"request_id\":N");
    return text;
}

TEST(NewRequest, FirstRequestsOfAProcessGetZeroThenOne) {
    // A fresh process of its own, so that no other test has taken an id before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs the test program anew, so its counter starts from 0.
    // The exit code is what carries the verdict back to the parent, hence the bool instead of
    // EXPECT macros inside the block.
    EXPECT_EXIT(
        {
            const VlRequest first = new_request(RequestMethod::get, "/vle/ws-connect");
            const VlRequest second = new_request(RequestMethod::get, "/vle/ws-connect");
            const bool ok =
                request_display(first) ==
                    R"({"path":"/vle/ws-connect","method":"GET","data":{},"headers":{"request_id":0}})" &&
                get_request_id(second) == 1u;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NewRequest, StampsTheCounterIntoTheHeaders) {
    struct Case {
        const char* name;
        std::optional<Json> data;
        std::optional<Json> headers;
        const char* expected;
    };
    // Missing data becomes {}, but an explicit null is kept. A caller's own id is overwritten: 99
    // gives way to the counter while the member stays between origin and token. Headers that are
    // not an object are replaced by a new object with just the id.
    const Case cases[] = {
        {"nothing given", std::nullopt, std::nullopt,
         R"({"path":"/p","method":"POST","data":{},"headers":{"request_id":N}})"},
        {"given id keeps its place, takes the counter", Json::object({{"a", 1}}),
         Json::parse(R"({"origin":"velto_engine","request_id":99,"token":"t"})"),
         R"({"path":"/p","method":"POST","data":{"a":1},"headers":{"origin":"velto_engine","request_id":N,"token":"t"}})"},
        {"id appended last", std::nullopt, Json::parse(R"({"origin":"velto_engine"})"),
         R"({"path":"/p","method":"POST","data":{},"headers":{"origin":"velto_engine","request_id":N}})"},
        {"string headers dropped", std::nullopt, Json("x"),
         R"({"path":"/p","method":"POST","data":{},"headers":{"request_id":N}})"},
        {"number headers dropped", std::nullopt, Json(5),
         R"({"path":"/p","method":"POST","data":{},"headers":{"request_id":N}})"},
        {"array headers dropped", std::nullopt, Json::array({1, 2}),
         R"({"path":"/p","method":"POST","data":{},"headers":{"request_id":N}})"},
        {"null data stays null", Json(nullptr), std::nullopt,
         R"({"path":"/p","method":"POST","data":null,"headers":{"request_id":N}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_with_id_n(new_request(RequestMethod::post, "/p", c.data, c.headers)),
                  c.expected);
    }
}

TEST(NewRequest, EveryCallTakesTheNextIdAlsoAcrossThreads) {
    // Other tests may have moved the counter already, so the expected range is counted from an id
    // taken here.
    const std::uint64_t before = *get_request_id(new_request(RequestMethod::get, "/a"));
    constexpr int THREADS = 4, EACH = 250;
    // Sized before the threads start, so the outer vector never reallocates. Each thread appends
    // to its own inner vector, so no lock is needed.
    std::vector<std::vector<std::uint64_t>> ids(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < EACH; ++i)
                ids[t].push_back(*get_request_id(new_request(RequestMethod::put, "/b")));
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::uint64_t> all;
    for (const auto& v : ids) all.insert(v.begin(), v.end());
    // 1000 distinct ids whose smallest is before + 1 and whose largest is before + 1000 leave no
    // room for gaps. If before is 7, they are exactly 8 to 1007.
    ASSERT_EQ(all.size(), std::size_t{THREADS * EACH});
    EXPECT_EQ(*all.begin(), before + 1);
    EXPECT_EQ(*all.rbegin(), before + THREADS * EACH);
}

TEST(GetRequestId, OnlyANonNegativeInteger) {
    struct Case {
        const char* headers;
        std::optional<std::uint64_t> expected;
    };
    // The largest 64-bit unsigned value still reads in full. The type of the JSON number decides,
    // not its value, so 7.0 is refused although it is whole. Headers that are not an object give
    // no id rather than an error.
    const Case cases[] = {
        {R"({"request_id":7})", 7},
        {R"({"request_id":18446744073709551615})", 18446744073709551615ull},
        {R"({"request_id":-1})", std::nullopt},
        {R"({"request_id":1.5})", std::nullopt},
        {R"({"request_id":7.0})", std::nullopt},
        {R"({"request_id":"7"})", std::nullopt},
        {R"({"request_id":null})", std::nullopt},
        {R"({"other":1})", std::nullopt},
        {R"([7])", std::nullopt},
        {R"(7)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        VlRequest r;
        r.headers = Json::parse(c.headers);
        EXPECT_EQ(get_request_id(r), c.expected);
    }
    // Parsing stores 7 as an unsigned number, while an int given in code is stored as signed. Both
    // must be accepted.
    VlRequest built;
    built.headers = Json::object({{"request_id", 3}});  // a signed integer built in code
    EXPECT_EQ(get_request_id(built), 3u);
}

TEST(JsonMapExtend, KeepsPlacesOfKnownKeysAndAppendsNewOnes) {
    Json target = Json::parse(R"({"a":1,"b":2})");
    // a keeps first place with its new value 10, and c goes to the end.
    json_map_extend(target, Json::parse(R"({"c":3,"a":10})"));
    EXPECT_EQ(target.dump(), R"({"a":10,"b":2,"c":3})");
    // A source that is not an object leaves the target as it was.
    json_map_extend(target, Json::array({1}));
    EXPECT_EQ(target.dump(), R"({"a":10,"b":2,"c":3})");
}

struct ReadCase {
    const char* name;
    const char* text;
    const char* expected;  // the request written back, or the error text
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadRequest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRequest, ReadsTheFourMembersOrFailsWithTheReaderText) {
    const auto r = read_request(GetParam().text);
    // Both outcomes end in one string, so a row passes just when success or failure comes with the
    // exact text.
    EXPECT_EQ(r ? request_display(*r) : r.error().message, GetParam().expected);
}

// A member repeated at the top level is an error, but inside data the last value wins:
// {"a":1,"a":2} reads as {"a":2}. A data of null counts as present. The reader does not check that
// headers is an object, so [] passes through.
const ReadCase read_request_cases[] = {
    {"plain",
     R"({"path":"/vlb/exit","method":"PUT","data":{"x":[1,2]},"headers":{"request_id":4}})",
     R"({"path":"/vlb/exit","method":"PUT","data":{"x":[1,2]},"headers":{"request_id":4}})"},
    {"members in any order, extra ignored",
     R"({"token":"secret","headers":[],"data":null,"method":"DELETE","path":"/x"})",
     R"({"path":"/x","method":"DELETE","data":null,"headers":[]})"},
    {"repeats inside the payload merge",
     R"({"path":"/p","method":"GET","data":{"a":1,"a":2},"headers":{}})",
     R"({"path":"/p","method":"GET","data":{"a":2},"headers":{}})"},
    {"no data", R"({"path":"/p","method":"GET","headers":{}})", "missing field `data`"},
    {"no path", R"({"method":"GET","data":{},"headers":{}})", "missing field `path`"},
    {"path twice", R"({"path":"/p","path":"/q","method":"GET","data":{},"headers":{}})",
     "duplicate field `path`"},
    {"lower-case method", R"({"path":"/p","method":"get","data":{},"headers":{}})",
     "unknown variant `get`, expected one of `GET`, `PUT`, `POST`, `DELETE`"},
    {"path not a string", R"({"path":1,"method":"GET","data":{},"headers":{}})",
     "invalid type: integer `1`, expected a string"},
    {"not an object", R"(["/p","GET",{},{}])", "invalid type: sequence, expected struct VlRequest"},
};
// No name generator is given, because the row names contain spaces and commas, which test names
// may not. The tests are numbered and PrintTo shows the row name.
INSTANTIATE_TEST_SUITE_P(Envelope, ReadRequest, ::testing::ValuesIn(read_request_cases));

TEST(ReadRequest, NoJsonAtAllFailsWithTheParserText) {
    // The parser's wording is left open; the test asks just for some text.
    const auto r = read_request("{\"path\":");
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message.empty());
}

TEST(Response, NewSerialisesWithEmptyHeadersAndData) {
    EXPECT_EQ(response_display(new_response(404, "NotFound")),
              R"({"code":404,"kind":"NotFound","headers":{},"data":{}})");
    // The constant supplies both the code 500 and the kind "InternalError".
    VlResponse r = new_response(INTERNAL_ERROR);
    // Headers and data start as empty objects, so members can be assigned directly.
    r.headers["request_id"] = 12;
    r.data["error"] = "boom";
    EXPECT_EQ(
        response_display(r),
        R"({"code":500,"kind":"InternalError","headers":{"request_id":12},"data":{"error":"boom"}})");
}

class ReadResponse : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadResponse, ReadsTheFourMembersOrFailsWithTheReaderText) {
    const auto r = read_response(GetParam().text);
    EXPECT_EQ(r ? response_display(*r) : r.error().message, GetParam().expected);
}

// Responses are written as code, kind, headers, data whatever the input order, with headers before
// data, unlike requests. The code is unsigned, so -1 is refused as a value.
const ReadCase read_response_cases[] = {
    {"plain", R"({"data":{"ok":true},"headers":{"request_id":1},"kind":"Ok","code":0,"x":1})",
     R"({"code":0,"kind":"Ok","headers":{"request_id":1},"data":{"ok":true}})"},
    {"no kind", R"({"code":0,"headers":{},"data":{}})", "missing field `kind`"},
    {"negative code", R"({"code":-1,"kind":"Ok","headers":{},"data":{}})",
     "invalid value: integer `-1`, expected u64"},
    {"code twice", R"({"code":0,"code":1,"kind":"Ok","headers":{},"data":{}})",
     "duplicate field `code`"},
};
INSTANTIATE_TEST_SUITE_P(Envelope, ReadResponse, ::testing::ValuesIn(read_response_cases));

TEST(Envelope, TextWithBrokenUtf8IsStillWritten) {
    // The byte 0xFF cannot occur in UTF-8. The writer puts U+FFFD, the bytes EF BF BD, in its
    // place instead of failing on the whole message.
    VlRequest r = new_request(RequestMethod::post, "/p", Json::object({{"t", "a\xff"}}));
    EXPECT_NE(request_display(r).find("\"t\":\"a\xef\xbf\xbd\""), std::string::npos);
}

TEST(PortFile, HoldsThePortInDecimalWithoutALineBreak) {
    const auto base = socket_port_file();
    ASSERT_TRUE(base.has_value()) << base.error().message;
    EXPECT_EQ(base->filename(), "velto_engine.socket_server_port");
    // A name of this test's own, so that parallel test processes and a running program do not
    // meet in the temporary folder.
    const std::string name = "test-" + std::to_string(reinterpret_cast<std::uintptr_t>(&base));
    // Repeats how the store function names its file, a dot and the name after the base file name,
    // so the test can open it directly.
    std::filesystem::path path = *base;
    path += "." + name;

    ASSERT_TRUE(store_server_data_to_file(name, 54321).has_value());
    // Without truncation the file would hold "80321".
    ASSERT_TRUE(store_server_data_to_file(name, 80).has_value());  // truncates the longer text
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the removal, since Windows does not normally delete a file that is still open.
    in.close();
    EXPECT_EQ(text, "80");

    ASSERT_TRUE(remove_server_data_file(name).has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Removing a file that is already gone counts as success, so cleanup may run twice.
    EXPECT_TRUE(remove_server_data_file(name).has_value());
}

}  // namespace
