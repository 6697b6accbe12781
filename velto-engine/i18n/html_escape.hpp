// html_escape.hpp -- values made safe to fill into translated texts that the pages render as
// HTML. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto_engine::i18n {

// "&", "<", ">", the double and the single quotation mark as character references.
[[nodiscard]] std::string html_escape(std::string_view text);

}  // namespace velto_engine::i18n
