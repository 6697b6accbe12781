// Our own parser: nlohmann's merges repeated members silently and has other messages.
#include "velto-lib/json/json_parser.hpp"

#include <fmt/format.h>

namespace velto_lib::json {

std::string ParseError::text() const {
    return fmt::format("{} {} line {} column {}", message, syntax == Syntax::jsonc ? "on" : "at",
                       line, column);
}

std::expected<Json, ParseError> parse(std::string_view, const ParseOptions& options) {
    return std::unexpected(ParseError{options.syntax, "not implemented", 0, 1, 1});
}

std::expected<Json, ParseError> parse_json(std::string_view text) { return parse(text, {}); }

std::expected<Json, ParseError> parse_jsonc(std::string_view text) {
    return parse(text, {.syntax = Syntax::jsonc});
}

std::expected<RawValue, ParseError> parse_raw(std::string_view, Syntax syntax, std::size_t) {
    return std::unexpected(ParseError{syntax, "not implemented", 0, 1, 1});
}

}  // namespace velto_lib::json
