/*
 * Turns failures met while reading JSON into fixed English sentences. A found value is first
 * worded as a short phrase by describe(), which relies on two local helpers: one quotes and
 * escapes strings, the other prints doubles in their shortest form. The functions that take a Json
 * pass that phrase to their `_found` counterpart, so each sentence pattern is written once. Lists
 * of allowed names go through one_of(), and the unknown-name errors handle an empty list
 * themselves before calling it. No state is kept between calls.
 */
#include "velto-lib/json/read_error.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "velto-lib/utils/utf8.hpp"

namespace velto_lib::json {

namespace {

// Characters a debug string writes as \u{..}: controls and the invisible format characters.
bool shown_escaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Walks the text one code point at a time, with `i` as the byte offset of the next one. Quotes,
// backslashes and four common controls get short escapes; the rest is either copied or written as
// a hex escape.
std::string debug_string(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = utils::utf8_decode(text, i);
        if (!c) {
            out += "\\u{fffd}";  // never from our own parser, which refuses ill-formed text
            // Only one byte is skipped, since no length is known here; the loop still advances,
            // and decoding can pick up again at the next well-formed character.
            ++i;
            continue;
        }
        switch (c->code_point) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (shown_escaped(c->code_point)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c->code_point));
                } else {
                    // The source bytes are copied as they are, so printable non-ASCII text stays
                    // readable and needs no re-encoding.
                    out.append(text.substr(i, c->length));
                }
        }
        i += c->length;
    }
    out += '"';
    return out;
}

// The shortest text that reads back as `value`, in the style "1.0", "0.001", "1e16", "1.5e-7".
std::string float_text(double value) {
    // NaN and the infinities have no digits or exponent, so they must leave before the text is
    // taken apart below.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument, to_chars gives the fewest digits that read back exactly; the
    // scientific form puts them in one predictable layout, such as 1.5e-07.
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "0.0";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    // The sign is moved to the output first, so everything below sees only a magnitude; negative
    // zero therefore prints as -0.0.
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // The exponent is copied into a string because strtol needs a terminating null, which to_chars
    // does not write. It accepts the leading plus sign and zeros, so "+02" gives 2.
    const long exponent = std::strtol(std::string(sci.substr(e + 1)).c_str(), nullptr, 10);
    // value = 0.digits * 10^point
    const long length = static_cast<long>(digits.size());
    const long point = exponent + 1;
    const long k = point - length;  // value = digits * 10^k
    // Whole numbers: 1200 has digits "12", point 4 and k 2, giving "1200.0". The limit on `point`
    // makes 1e15 the last power of ten written out; 1e16 has point 17 and takes the exponent form.
    if (k >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // One digit stands before the decimal point here, so the printed exponent is one less than
        // `point`.
        out += fmt::format("e{}", point - 1);
    }
    return out;
}

}  // namespace

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        // Unsigned and signed integers are fetched separately because values above the int64
        // maximum fit only the unsigned type.
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Json::value_t::string:
            return "string " + debug_string(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
    }
    // Reached only if the type holds none of the listed values; the switch has no default.
    return "null";
}

std::string one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            return {};
        case 1:
            return fmt::format("`{}`", names[0]);
        case 2:
            return fmt::format("`{}` or `{}`", names[0], names[1]);
        default:
            break;
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string one_of(std::initializer_list<std::string_view> names) {
    // The span only views the list's array, which is enough because the result is a string of its
    // own.
    return one_of(std::span<const std::string_view>(names.begin(), names.size()));
}

Error invalid_type(const Json& found, std::string_view expected) {
    return invalid_type_found(describe(found), expected);
}

Error invalid_type_found(std::string_view found, std::string_view expected) {
    return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(const Json& found, std::string_view expected) {
    return invalid_value_found(describe(found), expected);
}

Error invalid_value_found(std::string_view found, std::string_view expected) {
    return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t count, std::string_view expected) {
    return Error(fmt::format("invalid length {}, expected {}", count, expected));
}

Error missing_field(std::string_view name) {
    return Error(fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
    return Error(fmt::format("duplicate field `{}`", name));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
    // With no names one_of() returns an empty string, which would leave the sentence ending in
    // "expected ".
    if (variants.empty())
        return Error(fmt::format("unknown variant `{}`, there are no variants", name));
    return Error(fmt::format("unknown variant `{}`, expected {}", name, one_of(variants)));
}

Error unknown_field(std::string_view name, std::span<const std::string_view> fields) {
    if (fields.empty()) return Error(fmt::format("unknown field `{}`, there are no fields", name));
    return Error(fmt::format("unknown field `{}`, expected {}", name, one_of(fields)));
}

}  // namespace velto_lib::json
