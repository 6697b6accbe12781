// app_query.hpp -- adding query pairs to the product's links: WHATWG URL serialisation with the
// pairs form-urlencoded after any existing ones and before the fragment. Pure; any thread. Only
// built-in links reach these, so a text that is not an absolute URL is fatal ("invalid url
// string: {parser's error}").
#pragma once

#include <string>
#include <string_view>

#include "velto-lib/updater/dv_version.hpp"

namespace velto_lib::url {

// from=app, then version={the version's text form}: the mark of a link opened from the program.
// The engine passes the running version (the `version` of its application info).
[[nodiscard]] std::string with_app_query(std::string_view url, const updater::DVVersion& version);

[[nodiscard]] std::string append_query_pair(std::string_view url, std::string_view name,
                                            std::string_view value);

}  // namespace velto_lib::url
