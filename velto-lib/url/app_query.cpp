#include "velto-lib/url/app_query.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <initializer_list>
#include <utility>

#include "velto-lib/fatal/fatal.hpp"

namespace velto_lib::url {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// application/x-www-form-urlencoded, byte by byte over the UTF-8 text.
void append_form_encoded(std::string& out, std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphanumeric || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        }
    }
}

// http, https, ws, wss, ftp and file; Boost.URL knows the default port of all but file.
bool is_special(boost::urls::scheme id) {
    return boost::urls::default_port(id) != 0 || id == boost::urls::scheme::file;
}

// What a WHATWG parser makes of the special schemes' URLs that an RFC 3986 parser keeps as
// written: lower-case scheme and host, no default port, "/" for an empty path.
void serialise_as_whatwg(boost::urls::url& u) {
    u.normalize_scheme();
    if (!is_special(u.scheme_id())) return;
    u.normalize_authority();
    if (u.has_port() && boost::urls::default_port(u.scheme_id()) == u.port_number())
        u.remove_port();
    // (Boost.URL 1.81 writes set_encoded_path("/") here as "/./".)
    if (u.encoded_path().empty()) u.set_path_absolute(true);
}

std::string append_pairs(std::string_view text, std::initializer_list<Pair> pairs) {
    auto parsed = boost::urls::parse_uri(boost::core::string_view(text.data(), text.size()));
    if (!parsed) fatal(fmt::format("invalid url string: {}", parsed.error().message()));
    boost::urls::url u(*parsed);
    serialise_as_whatwg(u);

    std::string query(u.encoded_query());
    for (const auto& [name, value] : pairs) {
        if (!query.empty()) query.push_back('&');
        append_form_encoded(query, name);
        query.push_back('=');
        append_form_encoded(query, value);
    }
    u.set_encoded_query(query);
    return std::string(u.buffer());
}

}  // namespace

std::string with_app_query(std::string_view url, const updater::DVVersion& version) {
    const std::string version_text = updater::format_version(version);
    return append_pairs(url, {{"from", "app"}, {"version", version_text}});
}

std::string append_query_pair(std::string_view url, std::string_view name, std::string_view value) {
    return append_pairs(url, {{name, value}});
}

}  // namespace velto_lib::url
