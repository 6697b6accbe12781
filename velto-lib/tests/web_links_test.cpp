/*
 * Compares whole WebLinks values, so one wrong link fails the test whichever field holds it. The
 * expected set is built from the same build settings as the code under test, with the base passed
 * in so one helper serves both the "/cn" and the plain case.
 */
#include "velto-lib/url/web_links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using velto_lib::url::web_links;
using velto_lib::url::WebLinks;

// The site base and community address are build settings, given to this file too.
const std::string BASE = DRAVEL_SITE_BASE;
const std::string COMMUNITY = DRAVEL_COMMUNITY_URL;

WebLinks expected_under(const std::string& base) {
    // The values are positional and follow the field order of WebLinks. Since they are all
    // strings, a swapped pair would still compile.
    return {base,
            COMMUNITY,
            base + "/docs/faq#what-is-secure-input",
            base + "/tutorial",
            base + "/release-notes",
            base + "/4app/release-notes/alpha",
            base + "/4app/release-notes/beta",
            base + "/4app/release-notes/stable",
            base + "/docs",
            base + "/docs/getting-started"};
}

TEST(WebLinks, OnlyExactlyZhCnGetsTheCnPrefix) {
    EXPECT_EQ(web_links("zh-CN"), expected_under(BASE + "/cn"));
    EXPECT_EQ(web_links("zh-CN").home, BASE + "/cn") << "no trailing slash";
    // "zh-cn" differs only in letter case, and an empty text and no text are separate inputs.
    for (const std::optional<std::string_view> other :
         {std::optional<std::string_view>("zh-cn"), std::optional<std::string_view>("en-US"),
          std::optional<std::string_view>("zh-TW"), std::optional<std::string_view>(""),
          std::optional<std::string_view>()}) {
        SCOPED_TRACE(other.value_or("<none>"));
        EXPECT_EQ(web_links(other), expected_under(BASE));
    }
}

}  // namespace
