/*
 * Masks the token in a copy of the text, in both its JSON-escaped and its raw form.
 */
#include "velto/socket_client/redact.hpp"

#include "velto-lib/json/json.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto::socket_client {

namespace {
void replace_all(std::string& text, std::string_view what) {
    if (what.empty()) return;
    // Searching resumes after the three stars, or a token of "*" would match its own replacement
    // forever.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}
}  // namespace

std::string redact_token(std::string_view text, std::string_view token) {
    std::string out(text);
    if (token.empty()) return out;
    std::string escaped =
        velto_lib::socket::compact_json_text(velto_lib::json::Json(std::string(token)));
    escaped = escaped.substr(1, escaped.size() - 2);  // without the quotes
    replace_all(out, escaped);
    replace_all(out, token);
    return out;
}

}  // namespace velto::socket_client
