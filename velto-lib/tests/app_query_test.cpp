/*
 * Checks how query pairs are added to a URL. A table drives append_query_pair through placement,
 * encoding and URL normalisation, and separate tests cover with_app_query, which adds the "from"
 * and "version" pairs and throws on text it can't take as an absolute URL. Expected results are
 * whole strings, so a change in any part of the URL shows up.
 */
#include "velto-lib/url/app_query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "velto-lib/fatal/fatal.hpp"

namespace {

using velto_lib::url::append_query_pair;
using velto_lib::url::with_app_query;

// Five numbers are set, but the expected URLs carry only the first three, as 3.1.1.
velto_lib::updater::DVVersion version_3_1_1() {
    velto_lib::updater::DVVersion v;
    v.vers = {3, 1, 1, 0, 70};
    return v;
}

struct PairCase {
    const char* name;
    const char* url;
    const char* key;
    const char* value;
    const char* expected;
};
// GoogleTest finds this overload by argument-dependent lookup and so prints the case name instead
// of the struct's raw bytes.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

// The added pair is form-encoded: in "a b&c=d" the blank becomes +, & becomes %26 and = becomes
// %3D, giving a+b%26c%3Dd. UTF-8 text is escaped byte by byte, so three bytes give three escapes.
// What the URL already had in its query is not encoded again: %20y+z stays as it is.
const PairCase pair_cases[] = {
    {"first_pair_opens_the_query", "https://dravel.app/docs", "ref", "app-welcome",
     "https://dravel.app/docs?ref=app-welcome"},
    {"after_existing_pairs", "https://dravel.app/docs?from=app&version=3.1.1", "ref", "app-welcome",
     "https://dravel.app/docs?from=app&version=3.1.1&ref=app-welcome"},
    {"before_the_fragment", "https://dravel.app/docs/faq#what-is-secure-input", "ref", "x",
     "https://dravel.app/docs/faq?ref=x#what-is-secure-input"},
    {"after_existing_and_before_the_fragment", "https://dravel.app/a?b=1#top", "c", "2",
     "https://dravel.app/a?b=1&c=2#top"},
    {"blank_and_ampersand_encoded", "https://dravel.app/a", "q", "a b&c=d",
     "https://dravel.app/a?q=a+b%26c%3Dd"},
    {"name_encoded_too", "https://dravel.app/a", "a key", "v", "https://dravel.app/a?a+key=v"},
    {"form_safe_characters_kept", "https://dravel.app/a", "k", "aZ09*-._",
     "https://dravel.app/a?k=aZ09*-._"},
    {"other_ascii_and_utf8_percent_encoded", "https://dravel.app/a", "k", "~+/?\xE4\xB8\xAD",
     "https://dravel.app/a?k=%7E%2B%2F%3F%E4%B8%AD"},
    {"empty_query_gets_no_ampersand", "https://dravel.app/a?", "k", "", "https://dravel.app/a?k="},
    {"existing_query_kept_as_written", "https://dravel.app/a?x=%20y+z", "k", "v",
     "https://dravel.app/a?x=%20y+z&k=v"},
    {"empty_path_becomes_slash", "https://dravel.app", "k", "v", "https://dravel.app/?k=v"},
    {"scheme_and_host_lowered_default_port_dropped", "HTTPS://Dravel.APP:443/Docs", "k", "v",
     "https://dravel.app/Docs?k=v"},
    {"other_port_kept", "http://127.0.0.1:8080/api/check-update-v2", "os", "win",
     "http://127.0.0.1:8080/api/check-update-v2?os=win"},
};

class AppendQueryPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(AppendQueryPair, FollowsTheUrlStandard) {
    const PairCase& c = GetParam();
    EXPECT_EQ(append_query_pair(c.url, c.key, c.value), c.expected);
}

// The case name becomes part of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AppQuery, AppendQueryPair, ::testing::ValuesIn(pair_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WithAppQuery, AddsFromAndVersionBeforeTheFragment) {
    EXPECT_EQ(with_app_query("https://dravel.app/docs", version_3_1_1()),
              "https://dravel.app/docs?from=app&version=3.1.1");
    EXPECT_EQ(with_app_query("https://dravel.app/docs/faq#what-is-secure-input", version_3_1_1()),
              "https://dravel.app/docs/faq?from=app&version=3.1.1#what-is-secure-input");
    // The two functions chain: the second sees a query already there and joins its pair with &
    // instead of opening another with ?.
    EXPECT_EQ(append_query_pair(with_app_query("https://dravel.app/cn/tutorial", version_3_1_1()),
                                "ref", "app-welcome"),
              "https://dravel.app/cn/tutorial?from=app&version=3.1.1&ref=app-welcome");
}

TEST(WithAppQuery, TextThatIsNoAbsoluteUrlIsFatal) {
    // In turn: no text, a path without scheme and host, a host without scheme, and a blank inside
    // the host.
    for (const char* text : {"", "/docs", "dravel.app/docs", "https://dra vel.app/"}) {
        SCOPED_TRACE(text);
        // The matcher needs a callable so that it can catch the exception itself and compare the
        // start of its message; the rest of the message is left open.
        EXPECT_THAT([&] { (void)with_app_query(text, version_3_1_1()); },
                    ::testing::ThrowsMessage<velto_lib::FatalError>(
                        ::testing::StartsWith("invalid url string: ")));
    }
}

}  // namespace
