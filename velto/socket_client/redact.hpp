// redact.hpp -- keeps the session token out of log texts. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto::socket_client {

// `text` with every occurrence of `token`, as it stands and as a JSON string writes it, replaced
// by "***". An empty token leaves the text as it is.
[[nodiscard]] std::string redact_token(std::string_view text, std::string_view token);

}  // namespace velto::socket_client
