/*
 * Collects form parts in order and writes them out as one multipart/form-data body, and checks
 * media types against their grammar. encode() settles on a boundary first, because the same string
 * must separate the parts, close the body and appear in the returned content type. The media-type
 * check consumes a view from the front and hands back the original text unchanged.
 */
#include "velto-lib/http/multipart_form.hpp"

#include <fmt/format.h>

#include <random>

namespace velto_lib::http {
namespace {

// RFC 7230 token characters.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::size_t token_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n])) ++n;
    return n;
}

void skip_spaces(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Replaces the characters that would end the quoted value or its header line early: a"b becomes
// "a%22b", with the surrounding quotes added here.
std::string quoted_header_value(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

// Zero padding to eight hex digits per number keeps the length fixed at 24 digits after the
// prefix.
std::string random_boundary() {
    std::random_device random;
    return fmt::format("dravel-form-{:08x}{:08x}{:08x}", random(), random(), random());
}

bool bounds_clash(const std::vector<FormPart>& parts, const std::string& boundary) {
    for (const auto& part : parts)
        if (part.data.find(boundary) != std::string::npos) return true;
    return false;
}

}  // namespace

void MultipartForm::text(std::string name, std::string value) {
    parts_.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt});
}

void MultipartForm::part(FormPart part) {
    parts_.push_back(std::move(part));
}

MultipartForm::Encoded MultipartForm::encode() const {
    std::string boundary = random_boundary();
    while (bounds_clash(parts_, boundary)) boundary = random_boundary();
    std::string body;
    for (const auto& part : parts_) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + quoted_header_value(part.name);
        if (part.file_name) body += "; filename=" + quoted_header_value(*part.file_name);
        body += "\r\n";
        // Written without escaping, so the type must have passed check_media_type() before, which
        // refuses CR and LF even inside quoted values.
        if (part.content_type) body += "Content-Type: " + *part.content_type + "\r\n";
        body += "\r\n";
        body += part.data;
        body += "\r\n";
    }
    // The closing delimiter has two extra dashes; a form without parts consists of this line
    // alone.
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

std::expected<std::string, Error> check_media_type(std::string_view text) {
    auto invalid = [&] {
        return std::unexpected(Error(fmt::format("invalid media type \"{}\"", text)));
    };
    std::string_view rest = text;
    const std::size_t type = token_length(rest);
    if (type == 0 || type >= rest.size() || rest[type] != '/') return invalid();
    rest.remove_prefix(type + 1);
    const std::size_t subtype = token_length(rest);
    if (subtype == 0) return invalid();
    rest.remove_prefix(subtype);
    for (;;) {
        skip_spaces(rest);
        // The one successful exit. A trailing ";" does not get here: "text/plain;" leaves an empty
        // parameter name, which is refused below.
        if (rest.empty()) return std::string(text);
        if (rest.front() != ';') return invalid();
        rest.remove_prefix(1);
        skip_spaces(rest);
        const std::size_t name = token_length(rest);
        if (name == 0 || name >= rest.size() || rest[name] != '=') return invalid();
        rest.remove_prefix(name + 1);
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            while (i < rest.size() && rest[i] != '"') {
                // Steps over the backslash so that an escaped quote does not end the value. A
                // backslash at the very end moves i past the text, which the check after the loop
                // catches.
                if (rest[i] == '\\') ++i;
                if (i < rest.size() && (rest[i] == '\r' || rest[i] == '\n')) return invalid();
                ++i;
            }
            if (i >= rest.size()) return invalid();
            rest.remove_prefix(i + 1);
        } else {
            const std::size_t value = token_length(rest);
            if (value == 0) return invalid();
            rest.remove_prefix(value);
        }
    }
}

}  // namespace velto_lib::http
