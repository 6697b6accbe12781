// web_links.hpp -- the links to the product's web pages for a locale. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto_lib::url {

struct WebLinks {
    std::string home;
    std::string community;
    std::string faq_secure_input;
    std::string tutorial;
    std::string release_notes;
    std::string release_notes_alpha;
    std::string release_notes_beta;
    std::string release_notes_stable;
    std::string docs;
    std::string docs_getting_started;
    friend bool operator==(const WebLinks&, const WebLinks&) = default;
};

// The site's pages sit under "/cn" for the locale text exactly "zh-CN"; any other locale, and
// none, use the site base as it is. The community forum is the same for every locale.
[[nodiscard]] WebLinks web_links(std::optional<std::string_view> locale);

}  // namespace velto_lib::url
