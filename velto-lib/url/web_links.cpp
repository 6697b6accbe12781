/*
 * Builds the full set of links from two build settings: the locale decides the base once, and the
 * page links are that base plus a fixed path.
 */
#include "velto-lib/url/web_links.hpp"

namespace velto_lib::url {
namespace {

// Build settings (the top CMakeLists.txt), so a test build can point elsewhere.
constexpr std::string_view SITE_BASE = DRAVEL_SITE_BASE;
constexpr std::string_view COMMUNITY_URL = DRAVEL_COMMUNITY_URL;

}  // namespace

WebLinks web_links(std::optional<std::string_view> locale) {
    std::string base(SITE_BASE);
    // An empty optional compares unequal to the text, so no separate test for a missing locale is
    // needed. With "zh-CN" the tutorial link becomes the site base plus "/cn/tutorial".
    if (locale == "zh-CN") base += "/cn";
    return WebLinks{
        .home = base,
        .community = std::string(COMMUNITY_URL),
        .faq_secure_input = base + "/docs/faq#what-is-secure-input",
        .tutorial = base + "/tutorial",
        .release_notes = base + "/release-notes",
        .release_notes_alpha = base + "/4app/release-notes/alpha",
        .release_notes_beta = base + "/4app/release-notes/beta",
        .release_notes_stable = base + "/4app/release-notes/stable",
        .docs = base + "/docs",
        .docs_getting_started = base + "/docs/getting-started",
    };
}

}  // namespace velto_lib::url
