/*
 * Builds log text from requests and frames with the `token` header taken out. The two request
 * forms share headers_without_token, which erases from a copy so that the request keeps its
 * header; raw frame text is parsed, edited and written again.
 */
#include "velto-engine/socket_server/log_forms.hpp"

#include <fmt/format.h>

#include "velto-lib/json/json_parser.hpp"

namespace velto_engine::socket_server {

using velto_lib::json::Json;
namespace socket = velto_lib::socket;

Json headers_without_token(const Json& headers) {
    if (!headers.is_object() || !headers.contains("token")) return headers;
    Json copy = headers;
    copy.erase("token");
    return copy;
}

std::string request_json_without_token(const socket::VlRequest& request) {
    Json value = socket::serialize_request(request);
    value["headers"] = headers_without_token(request.headers);
    return socket::compact_json_text(value);
}

std::string request_debug(const socket::VlRequest& request) {
    return fmt::format("VlRequest {{ path: {:?}, method: {}, data: {}, headers: {} }}",
                       request.path, socket::name(request.method),
                       socket::compact_json_text(request.data),
                       socket::compact_json_text(headers_without_token(request.headers)));
}

// The cheap search for the word comes first, so most text without it is never parsed. For example
// {"headers":{"token":"a","x":1}} becomes {"headers":{"x":1}}, while a frame with the word only in
// its data comes back unchanged, spacing included.
std::string text_without_token(std::string_view text) {
    if (text.find("token") == std::string_view::npos) return std::string(text);
    auto value = velto_lib::json::parse_json(text);
    if (!value || !value->is_object()) return std::string(text);
    auto headers = value->find("headers");
    if (headers == value->end() || !headers->is_object() || !headers->contains("token"))
        return std::string(text);
    headers->erase("token");
    return socket::compact_json_text(*value);
}

}  // namespace velto_engine::socket_server
