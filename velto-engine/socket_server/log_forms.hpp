// log_forms.hpp -- how the server writes requests and frames into log lines: always without the
// `token` header, which is a secret of the running engine. Any thread; pure.
#pragma once

#include <string>
#include <string_view>

#include "velto-lib/json/json.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto_engine::socket_server {

// `headers` with its "token" member left out (a non-object is returned as it is).
[[nodiscard]] velto_lib::json::Json headers_without_token(const velto_lib::json::Json& headers);

// The request as compact JSON, `token` header left out.
[[nodiscard]] std::string request_json_without_token(const velto_lib::socket::VlRequest& request);

// The request's debug form: VlRequest { path: "/vle/x", method: GET, data: {}, headers: {…} },
// `token` header left out.
[[nodiscard]] std::string request_debug(const velto_lib::socket::VlRequest& request);

// A frame's text with the `token` header left out when the text is a JSON object with headers;
// any other text as it is.
[[nodiscard]] std::string text_without_token(std::string_view text);

}  // namespace velto_engine::socket_server
