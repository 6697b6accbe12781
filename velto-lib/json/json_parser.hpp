// json_parser.hpp -- turns JSON text (strict, or JSON with comments) into values. Any thread;
// pure functions. Errors are values; nothing escapes as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/json/json.hpp"

namespace velto_lib::json {

enum class Syntax : std::uint8_t {
    strict,  // RFC 8259: one value, white space around it, nothing else
    jsonc,   // the keymap's JSON with comments: comments, trailing and missing commas,
             // single-quoted strings, hexadecimal numbers, leading plus; quoted names only
};

// What happens to a member name met a second time in one object.
enum class DuplicateMembers : std::uint8_t {
    merge,  // one member: first position, last value
    keep,   // every member stays, in document order, so a record reader can refuse the second
            // one with "duplicate field `x`". Only for values read at once: `find` and
            // `operator[]` see the first occurrence only.
};

// Deep enough for any real document, shallow enough that hostile nesting cannot exhaust a
// thread's stack (the parser recurses once per level).
inline constexpr std::size_t DEFAULT_MAX_DEPTH = 128;

struct ParseOptions {
    Syntax syntax = Syntax::strict;
    DuplicateMembers duplicates = DuplicateMembers::merge;
    std::size_t max_depth = DEFAULT_MAX_DEPTH;
};

struct ParseError {
    Syntax syntax = Syntax::strict;
    std::string message;     // the reader's fixed message, e.g. "Unexpected token"
    std::size_t offset = 0;  // byte offset of the error in the text
    std::size_t line = 1;    // 1-based: line feeds before `offset`, plus one
    std::size_t column = 1;  // 1-based: characters (code points) since the last line feed

    // jsonc: "{message} on line {line} column {column}";
    // strict: "{message} at line {line} column {column}".
    [[nodiscard]] std::string text() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The value of `text`. In jsonc a text without a value (empty, white space and comments only)
// gives null; in strict it is an error.
//
// Numbers: an integer without fraction or exponent becomes unsigned when it is non-negative
// and fits 64 bits, signed when negative and fits, otherwise a float ("-0" is the float -0.0).
// In jsonc a number written "0x"/"0X" (after an optional sign) is the signed integer of its hex
// digits, and a number that fits neither way (hex beyond a signed 64-bit integer, or a number
// whose value is no finite double, such as 1e999) becomes a string holding it as written.
[[nodiscard]] std::expected<Json, ParseError> parse(std::string_view text,
                                                    const ParseOptions& options = {});

// parse() in strict syntax, duplicates merged.
[[nodiscard]] std::expected<Json, ParseError> parse_json(std::string_view text);

// parse() in jsonc syntax, duplicates merged.
[[nodiscard]] std::expected<Json, ParseError> parse_jsonc(std::string_view text);

// --- Raw mode: every member as written, with where it begins ---------------------------------

struct RawMember;

struct RawValue {
    enum class Kind : std::uint8_t { scalar, array, object };
    Kind kind = Kind::scalar;
    std::size_t offset = 0;          // byte offset where the value begins
    Json scalar;                     // kind == scalar: the value (null, boolean, number, string)
    std::vector<RawValue> elements;  // kind == array
    std::vector<RawMember> members;  // kind == object, in document order, repeats included
};

struct RawMember {
    std::string name;
    std::size_t offset = 0;  // byte offset where the member (its quoted name) begins
    RawValue value;
};

// Same grammar and messages as parse() with the given syntax, but no member is merged.
// A jsonc text without a value gives a null scalar at offset 0.
[[nodiscard]] std::expected<RawValue, ParseError> parse_raw(
    std::string_view text, Syntax syntax = Syntax::jsonc,
    std::size_t max_depth = DEFAULT_MAX_DEPTH);

}  // namespace velto_lib::json
