// Our own parser: nlohmann's merges repeated members silently and has other messages; the
// keymap's JSON with comments needs its own fixed messages and positions.
#include "velto-lib/json/json_parser.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "velto-lib/json/detail/alphanumeric.hpp"
#include "velto-lib/utils/utf8.hpp"
#include "velto-lib/utils/white_space.hpp"

namespace velto_lib::json {

std::string ParseError::text() const {
    return fmt::format("{} {} line {} column {}", message, syntax == Syntax::jsonc ? "on" : "at",
                       line, column);
}

namespace {

using utils::utf8_decode;

// The character a one-letter escape of both grammars stands for (\" \\ \/ \b \f \n \r \t), or
// none.
constexpr std::optional<char> simple_escape(char letter) noexcept {
    switch (letter) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
    }
    return std::nullopt;
}

// --- Positions and errors --------------------------------------------------------------------

ParseError make_error(Syntax syntax, std::string_view text, std::string message,
                      std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    const std::string_view before = text.substr(0, offset);
    std::size_t line = 1;
    for (char c : before) line += c == '\n' ? 1 : 0;
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    const std::size_t column = 1 + utils::utf8_count(before.substr(line_start));
    return ParseError{syntax, std::move(message), offset, line, column};
}

// --- Numbers ---------------------------------------------------------------------------------

// The value of `text`, which holds exactly one number in JSON's grammar. Integers become
// unsigned when non-negative and within 64 bits, signed when negative and within 64 bits, else
// a float; "-0" is the float -0.0 like every negative zero. None when the value is no finite
// double (e.g. 1e999).
std::optional<Json> json_number(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        // The sign is taken off because from_chars accepts no minus for an unsigned type; it is
        // put back case by case below.
        const std::string_view digits = negative ? text.substr(1) : text;
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc{} && end == digits.data() + digits.size()) {
            if (!negative) return Json(magnitude);
            // The limit is 2^63, the magnitude of the smallest signed value. It has its own case
            // since +2^63 does not fit int64_t and so cannot be negated: -9223372036854775808
            // stays an integer, while -9223372036854775809 goes on to the float path.
            constexpr auto limit =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
            if (magnitude == 0) return Json(-0.0);
            if (magnitude < limit) return Json(-static_cast<std::int64_t>(magnitude));
            if (magnitude == limit) return Json(std::numeric_limits<std::int64_t>::min());
        }
        // Too big for 64 bits: read as a float below.
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars refuses both overflow and underflow; an underflow is a zero.
        const std::size_t e = text.find_first_of("eE");
        // A minus right after the exponent letter marks the underflow: 1e-999 becomes 0.0 and
        // -1e-999 becomes -0.0, while 1e999 yields none.
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        if (!tiny) return std::nullopt;
        return Json(negative ? -0.0 : 0.0);
    }
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return Json(value);
}

// A number as the JSON-with-comments reader writes it: hex, a leading plus, or plain.
Json jsonc_number(std::string_view text) {
    // This conversion has no failure result: a number without a usable value comes back as a
    // string holding its spelling, so 1e999 becomes the string "1e999". Callers therefore cannot
    // assume that a number token yields a numeric Json.
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view body = text;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) body.remove_prefix(1);
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        const std::string_view digits = body.substr(2);
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
        // Hex values are held to the signed range whatever their sign, unlike decimal ones, which
        // may use all 64 unsigned bits. 0x1F gives 31 and -0x10 gives -16, but 0xFFFFFFFFFFFFFFFF
        // is returned as text.
        if (ec == std::errc{} && end == digits.data() + digits.size() &&
            magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            if (!negative || magnitude == 0) return Json(magnitude);
            return Json(-static_cast<std::int64_t>(magnitude));
        }
        return Json(std::string(text));
    }
    // json_number() relies on from_chars, which takes a leading minus but no plus, so +5 has to be
    // passed on as 5.
    std::string_view plain = text;
    while (!plain.empty() && plain.front() == '+') plain.remove_prefix(1);
    if (auto v = json_number(plain)) return std::move(*v);
    return Json(std::string(text));
}

// --- Output: Json values or raw trees --------------------------------------------------------

template <class Out>
struct PendingMember {
    std::string name;
    // Byte offset of the key's opening quote. RawValue output keeps it; Json output drops it.
    std::size_t offset;
    Out value;
};

// The parsers build their results through this interface, so each grammar is written once for both
// output types. The primary template has no definition, which makes any other Out a compile error.
// Both specializations take the same arguments, even those they ignore.
template <class Out>
struct Build;

template <>
struct Build<Json> {
    static Json scalar(Json&& v, std::size_t) { return std::move(v); }

    static Json array(std::vector<Json>&& items, std::size_t) {
        Json out(Json::value_t::array);
        // Moves the whole vector in, so the elements are neither copied nor appended one at a
        // time.
        out.get_ref<Json::array_t&>() = std::move(items);
        return out;
    }

    static Json object(std::vector<PendingMember<Json>>&& members, std::size_t,
                       DuplicateMembers duplicates) {
        Json out(Json::value_t::object);
        // Appending to the ordered map's vector directly: its own insert searches linearly,
        // which is quadratic for the thousands of bindings of a large keymap.
        auto& list = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        // Repeated names stay side by side in the list here; a lookup by key then finds the first
        // of them.
        if (duplicates == DuplicateMembers::keep) {
            list.reserve(members.size());
            for (auto& m : members) list.emplace_back(std::move(m.name), std::move(m.value));
            return out;
        }
        // First position, last value.
        std::vector<std::size_t> slot(members.size());
        // slot[i] is the output position of member i, and kept counts the distinct names so far.
        // Names a, b, a give slots 0, 1, 0 and leave kept at 2.
        std::size_t kept = 0;
        // Up to eight members are compared pairwise, at most 28 comparisons, which avoids setting
        // up a hash map for small objects.
        if (members.size() <= 8) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                std::size_t j = 0;
                while (j < i && members[j].name != members[i].name) ++j;
                // When j stops before i, member j has the same name and its slot is already set,
                // so member i shares it; otherwise the name is new and opens the next slot.
                slot[i] = j < i ? slot[j] : kept++;
            }
        } else {
            // The keys are views into the members' own names, so no name may be moved or changed
            // while this map is in use. The moves below start after its scope has ended.
            std::unordered_map<std::string_view, std::size_t> first;
            first.reserve(members.size());
            for (std::size_t i = 0; i < members.size(); ++i) {
                // try_emplace leaves an existing entry alone, so a repeated name gets back the
                // slot of its first occurrence.
                auto [it, fresh] = first.try_emplace(members[i].name, kept);
                slot[i] = it->second;
                if (fresh) ++kept;
            }
        }
        // Without repeats, each member is its own slot in the order written, and the second pass
        // is not needed.
        if (kept == members.size()) {
            list.reserve(kept);
            for (auto& m : members) list.emplace_back(std::move(m.name), std::move(m.value));
            return out;
        }
        // For a:1, b:2, a:3 the slots are 0, 1, 0. winner ends as {2, 1}, because later members
        // overwrite it, and named_by as {0, 1}, because only the first one sets it. The result is
        // a:3, b:2.
        std::vector<std::size_t> winner(kept, 0);
        // members.size() is no valid index and serves as the mark for "not set yet".
        std::vector<std::size_t> named_by(kept, members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            winner[slot[i]] = i;
            if (named_by[slot[i]] == members.size()) named_by[slot[i]] = i;
        }
        list.reserve(kept);
        // Name and value may come from different members, but a member belongs to one slot only,
        // so nothing is moved from twice.
        for (std::size_t s = 0; s < kept; ++s)
            list.emplace_back(std::move(members[named_by[s]].name),
                              std::move(members[winner[s]].value));
        return out;
    }
};

template <>
struct Build<RawValue> {
    // `kind` is not set here and keeps the default RawValue gives it; the array and object
    // builders below do set it.
    static RawValue scalar(Json&& v, std::size_t offset) {
        RawValue out;
        out.offset = offset;
        out.scalar = std::move(v);
        return out;
    }

    static RawValue array(std::vector<RawValue>&& items, std::size_t offset) {
        RawValue out;
        out.kind = RawValue::Kind::array;
        out.offset = offset;
        out.elements = std::move(items);
        return out;
    }

    // The duplicate policy is ignored: a raw tree keeps all members in source order, repeats
    // included, each with the offset of its key.
    static RawValue object(std::vector<PendingMember<RawValue>>&& members, std::size_t offset,
                           DuplicateMembers) {
        RawValue out;
        out.kind = RawValue::Kind::object;
        out.offset = offset;
        out.members.reserve(members.size());
        for (auto& m : members)
            out.members.push_back(RawMember{std::move(m.name), m.offset, std::move(m.value)});
        return out;
    }
};

// --- Strict JSON (RFC 8259) ------------------------------------------------------------------

template <class Out>
class StrictParser {
  public:
    // Keeps a view of the text, so the caller's buffer must outlive the parser. An instance is
    // good for one run(), since pos_ is not reset.
    StrictParser(std::string_view text, const ParseOptions& options)
        : text_(text), options_(options) {}

    std::expected<Out, ParseError> run() {
        // Checked before any grammar, so a bad byte near the end is reported even when a syntax
        // error comes earlier. parse_string() depends on this: it copies bytes of 0x80 and above
        // without looking at them again.
        if (auto bad = utils::utf8_first_invalid(text_))
            return std::unexpected(error("invalid unicode code point", *bad));
        Out value;
        skip_ws();
        if (!parse_value(value, 0)) return std::unexpected(std::move(error_));
        skip_ws();
        // A complete value must be followed by nothing but white space: `1 2` fails here at offset
        // 2.
        if (pos_ < text_.size()) return std::unexpected(error("trailing characters", pos_));
        return value;
    }

  private:
    std::string_view text_;
    ParseOptions options_;
    std::size_t pos_ = 0;
    // Filled in by fail(); it has meaning only after a parse method has returned false.
    ParseError error_;

    ParseError error(std::string message, std::size_t at) const {
        return make_error(Syntax::strict, text_, std::move(message), at);
    }
    // Returns false so that a rule can record the error and give up in one statement. Callers pass
    // the false on without touching error_, so the innermost failure is the one reported.
    bool fail(std::string message, std::size_t at) {
        error_ = error(std::move(message), at);
        return false;
    }
    bool at_end() const { return pos_ >= text_.size(); }
    // Requires !at_end(); unlike byte_at() in the other parser, it has no bounds check.
    char peek() const { return text_[pos_]; }

    void skip_ws() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // Expects white space to be skipped already. On success pos_ is just past the value, and what
    // follows is left for the caller to judge; on failure error_ is set.
    bool parse_value(Out& out, std::size_t depth) {
        if (at_end()) return fail("EOF while parsing a value", pos_);
        const std::size_t start = pos_;
        switch (peek()) {
            case '{':
                // The outermost container has depth 1, so a max_depth of 1 accepts `[]` and
                // refuses `[[]]`. Scalars do not count.
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string s;
                if (!parse_string(s)) return false;
                out = Build<Out>::scalar(Json(std::move(s)), start);
                return true;
            }
            case 't':
                return parse_literal("true", Json(true), out);
            case 'f':
                return parse_literal("false", Json(false), out);
            case 'n':
                return parse_literal("null", Json(nullptr), out);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
                return fail("expected value", pos_);
        }
    }

    bool parse_literal(std::string_view word, Json&& value, Out& out) {
        const std::size_t start = pos_;
        // Compared character by character so that the error points at the first one that differs:
        // `trux` fails at offset 3, while `tru` ends with the EOF message.
        for (char c : word) {
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (peek() != c) return fail("expected ident", pos_);
            ++pos_;
        }
        out = Build<Out>::scalar(std::move(value), start);
        return true;
    }

    bool is_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // Called with a minus or a digit at pos_. This walk enforces the grammar, and json_number()
    // afterwards only converts, so the text handed to it is exactly one number.
    bool parse_number(Out& out) {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit()) return fail("invalid number", pos_);
        if (peek() == '0') {
            ++pos_;
            // A leading zero must stand alone: `01` fails at the 1, while `0`, `0.5` and `0e1` go
            // on.
            if (is_digit()) return fail("invalid number", pos_);
        } else {
            while (is_digit()) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!is_digit()) return fail("invalid number", pos_);
            while (is_digit()) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!is_digit()) return fail("invalid number", pos_);
            while (is_digit()) ++pos_;
        }
        auto value = json_number(text_.substr(start, pos_ - start));
        // The spelling was valid but has no finite value, so the error points at the start of the
        // number instead of its end.
        if (!value) return fail("number out of range", start);
        out = Build<Out>::scalar(std::move(*value), start);
        return true;
    }

    // Reads four hex digits without moving pos_; the caller advances. `at` must not exceed the
    // text size, because the unsigned subtraction would wrap around.
    bool hex4(std::size_t at, char32_t& unit) {
        if (text_.size() - at < 4) return fail("EOF while parsing a string", text_.size());
        unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text_[at + i];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char32_t>(c - 'A' + 10);
            else
                return fail("invalid escape", at + i);
        }
        return true;
    }

    // At the opening quote; leaves pos_ after the closing one.
    bool parse_string(std::string& out) {
        ++pos_;
        while (true) {
            std::size_t run = pos_;
            while (run < text_.size()) {
                // The cast matters where char is signed: bytes of a multi-byte character would be
                // negative, compare below 0x20 and be refused as control characters.
                const auto b = static_cast<unsigned char>(text_[run]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++run;
            }
            // Copies the whole run of ordinary characters at once; the loop then deals with the
            // single byte that stopped it.
            out.append(text_.substr(pos_, run - pos_));
            pos_ = run;
            if (at_end()) return fail("EOF while parsing a string", pos_);
            const char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c != '\\')
                return fail("control character (\\u0000-\\u001F) found while parsing a string",
                            pos_);
            ++pos_;
            if (at_end()) return fail("EOF while parsing a string", pos_);
            const char e = peek();
            ++pos_;
            if (const auto simple = simple_escape(e)) {
                out.push_back(*simple);
                continue;
            }
            if (e != 'u') return fail("invalid escape", pos_ - 1);
            char32_t unit = 0;
            if (!hex4(pos_, unit)) return false;
            // pos_ is just past the "u" here, so two back is the backslash, where surrogate errors
            // are reported.
            const std::size_t escape_at = pos_ - 2;
            pos_ += 4;
            // A low surrogate cannot come first. A valid pair has its low half consumed together
            // with the high one below, so it does not reach this test.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail("lone leading surrogate in hex escape", escape_at);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                    return fail("unexpected end of hex escape", pos_);
                char32_t low = 0;
                if (!hex4(pos_ + 2, low)) return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("lone leading surrogate in hex escape", escape_at);
                pos_ += 6;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            utils::utf8_append(out, unit);
        }
    }

    bool parse_array(Out& out, std::size_t depth) {
        // Tested before any element is parsed, so the limit also bounds how deep the recursion can
        // go on hostile or merely deep input.
        if (depth > options_.max_depth) return fail("recursion limit exceeded", pos_);
        const std::size_t start = pos_++;
        std::vector<Out> items;
        skip_ws();
        // The empty array is handled ahead of the loop, because inside it a closing bracket is
        // legal only after an element.
        if (!at_end() && peek() == ']') {
            ++pos_;
            out = Build<Out>::array(std::move(items), start);
            return true;
        }
        while (true) {
            Out item;
            // Passes its own depth on unchanged; parse_value() adds one if the element is itself a
            // container.
            if (!parse_value(item, depth)) return false;
            items.push_back(std::move(item));
            skip_ws();
            if (at_end()) return fail("EOF while parsing a list", pos_);
            if (peek() == ']') {
                ++pos_;
                break;
            }
            if (peek() != ',') return fail("expected `,` or `]`", pos_);
            ++pos_;
            skip_ws();
            // Caught here to give a message of its own; parse_value() would call the same bracket
            // "expected value". Text that ends after the comma is left to parse_value(), which
            // reports the EOF.
            if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
        }
        out = Build<Out>::array(std::move(items), start);
        return true;
    }

    bool parse_object(Out& out, std::size_t depth) {
        if (depth > options_.max_depth) return fail("recursion limit exceeded", pos_);
        const std::size_t start = pos_++;
        std::vector<PendingMember<Out>> members;
        skip_ws();
        if (!at_end() && peek() == '}') {
            ++pos_;
            // The duplicate policy is applied once the object is complete, not while its members
            // are being read; an empty object takes the same route.
            out = Build<Out>::object(std::move(members), start, options_.duplicates);
            return true;
        }
        while (true) {
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != '"') return fail("key must be a string", pos_);
            // The key's offset has to be taken before parse_string() moves pos_ past it.
            PendingMember<Out> m{{}, pos_, {}};
            if (!parse_string(m.name)) return false;
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != ':') return fail("expected `:`", pos_);
            ++pos_;
            skip_ws();
            if (!parse_value(m.value, depth)) return false;
            members.push_back(std::move(m));
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() == '}') {
                ++pos_;
                break;
            }
            if (peek() != ',') return fail("expected `,` or `}`", pos_);
            ++pos_;
            skip_ws();
            if (!at_end() && peek() == '}') return fail("trailing comma", pos_);
        }
        out = Build<Out>::object(std::move(members), start, options_.duplicates);
        return true;
    }
};

// --- JSON with comments ----------------------------------------------------------------------
// Token by token, one token of look-ahead: the messages and their positions follow from which
// token was current when a rule failed.

enum class Tok : std::uint8_t {
    eof,
    open_brace,
    close_brace,
    open_bracket,
    close_bracket,
    comma,
    colon,
    string,
    number,
    // An unquoted run such as `abc`. No grammar rule accepts one; it is a token so that the error
    // can depend on where it stands.
    word,
    literal_true,
    literal_false,
    literal_null,
};

// scan() puts the next token into tok_ and tok_start_, with its content in string_ or lexeme_, and
// the grammar methods act on that current token. The rule to keep is that parse_value() is entered
// with the value's first token current and leaves its last token current, for a container the
// closing bracket or brace. Whoever calls it must scan() before looking at what follows.
template <class Out>
class JsoncParser {
  public:
    JsoncParser(std::string_view text, const ParseOptions& options)
        : text_(text), options_(options) {}

    std::expected<Out, ParseError> run() {
        // The keymap loader refuses text that is no UTF-8 before it gets here; this guard keeps
        // other callers from getting ill-formed strings.
        if (auto bad = utils::utf8_first_invalid(text_))
            return std::unexpected(error("Text is not valid UTF-8", *bad));
        if (!scan()) return std::unexpected(std::move(error_));
        // Text with no token at all, whether empty or just white space and comments, yields null
        // and not an error, unlike the strict parser.
        Out value = Build<Out>::scalar(Json(nullptr), 0);
        if (tok_ != Tok::eof) {
            if (!parse_value(value, 0)) return std::unexpected(std::move(error_));
            if (!scan()) return std::unexpected(std::move(error_));
            if (tok_ != Tok::eof)
                return std::unexpected(
                    error("Text cannot contain more than one JSON value", tok_start_));
        }
        return value;
    }

  private:
    std::string_view text_;
    ParseOptions options_;
    std::size_t pos_ = 0;
    Tok tok_ = Tok::eof;
    // Byte offset of the current token, behind any white space and comments skipped before it.
    // Grammar errors and raw tree offsets are taken from it.
    std::size_t tok_start_ = 0;
    std::string string_;       // Tok::string: the decoded text
    std::string_view lexeme_;  // Tok::number: the number as written
    ParseError error_;

    ParseError error(std::string message, std::size_t at) const {
        return make_error(Syntax::jsonc, text_, std::move(message), at);
    }
    bool fail(std::string message, std::size_t at) {
        error_ = error(std::move(message), at);
        return false;
    }
    // Gives 0 past the end, which matches none of the characters the scanner looks for. That lets
    // the number and comment rules look ahead without testing bounds each time.
    unsigned char byte_at(std::size_t i) const {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
    }
    bool has(std::size_t i) const { return i < text_.size(); }

    // --- Scanner ---

    void skip_ws() {
        // White space is wider here than in strict JSON: vertical tab, form feed and the non-ASCII
        // characters known to is_unicode_white_space() count too.
        while (pos_ < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == 0x0B || b == 0x0C) {
                ++pos_;
                continue;
            }
            if (b < 0x80) return;
            const auto c = utf8_decode(text_, pos_);
            // A character that is not white space stops the skipping without an error; scan()
            // decides what to make of it.
            if (!c || !utils::is_unicode_white_space(c->code_point)) return;
            pos_ += c->length;
        }
    }

    bool punctuation(Tok tok) {
        ++pos_;
        tok_ = tok;
        return true;
    }

    // True means that a token is current, and the end of the text counts as one: tok_ becomes eof,
    // and scanning again gives eof again. False means a malformed token, with error_ set.
    bool scan() {
        while (true) {
            skip_ws();
            // Set anew on each turn of the loop, so after a comment it refers to the token behind
            // the comment and not to the comment itself.
            tok_start_ = pos_;
            if (pos_ >= text_.size()) {
                tok_ = Tok::eof;
                return true;
            }
            const char c = text_[pos_];
            switch (c) {
                case '{':
                    return punctuation(Tok::open_brace);
                case '}':
                    return punctuation(Tok::close_brace);
                case '[':
                    return punctuation(Tok::open_bracket);
                case ']':
                    return punctuation(Tok::close_bracket);
                case ',':
                    return punctuation(Tok::comma);
                case ':':
                    return punctuation(Tok::colon);
                case '"':
                case '\'':
                    tok_ = Tok::string;
                    return scan_string();
                case '/':
                    if (byte_at(pos_ + 1) == '/') {
                        skip_line_comment();
                        // A comment yields no token; the loop starts over with the white space
                        // after it.
                        continue;
                    }
                    if (byte_at(pos_ + 1) == '*') {
                        if (!skip_block_comment()) return false;
                        continue;
                    }
                    return fail("Unexpected token", tok_start_);
                case 't':
                    // A longer word such as `truest` is refused by try_word() without moving pos_,
                    // then leaves the switch and is scanned as an ordinary word. The other two
                    // literals work the same way.
                    if (try_word("true")) {
                        tok_ = Tok::literal_true;
                        return true;
                    }
                    break;
                case 'f':
                    if (try_word("false")) {
                        tok_ = Tok::literal_false;
                        return true;
                    }
                    break;
                case 'n':
                    if (try_word("null")) {
                        tok_ = Tok::literal_null;
                        return true;
                    }
                    break;
                default:
                    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
                        tok_ = Tok::number;
                        return scan_number();
                    }
                    break;
            }
            tok_ = Tok::word;
            return scan_word();
        }
    }

    // Stops in front of the line end, which skip_ws() then consumes. A comment on the last line
    // may also end with the text.
    void skip_line_comment() {
        pos_ += 2;
        while (pos_ < text_.size()) {
            // A lone CR ends the line as LF and CRLF do: files saved with classic Mac line ends
            // have no LF at all.
            const char c = text_[pos_];
            if (c == '\n' || c == '\r') return;
            ++pos_;
        }
    }

    bool skip_block_comment() {
        const std::size_t start = pos_;
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("Unterminated comment block", start);
        pos_ = end + 2;
        return true;
    }

    bool alphanumeric_at(std::size_t i) const {
        if (!has(i)) return false;
        const auto b = byte_at(i);
        if (b < 0x80) return detail::is_alphanumeric(b);
        const auto c = utf8_decode(text_, i);
        return c && detail::is_alphanumeric(c->code_point);
    }

    // Moves pos_ only when the word matches and no letter or number follows it directly.
    bool try_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        if (alphanumeric_at(pos_ + word.size())) return false;
        pos_ += word.size();
        return true;
    }

    // White space or a colon ends the word. Any other character that is not a letter, number, "-"
    // or "_" fails it as a whole, reported at its start: `abc :` scans as a word, but `abc,` is an
    // "Unexpected token".
    bool scan_word() {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[pos_]);
            if (b < 0x80) {
                if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == 0x0C || b == ':') break;
                if (detail::is_alphanumeric(b) || b == '-' || b == '_') {
                    ++pos_;
                    continue;
                }
                return fail("Unexpected token", start);
            }
            const auto c = utf8_decode(text_, pos_);
            if (!c) return fail("Unexpected token", start);
            if (utils::is_unicode_white_space(c->code_point)) break;
            if (!detail::is_alphanumeric(c->code_point)) return fail("Unexpected token", start);
            pos_ += c->length;
        }
        if (pos_ == start) return fail("Unexpected token", start);
        return true;
    }

    bool digit_at(std::size_t i) const { return byte_at(i) >= '0' && byte_at(i) <= '9'; }
    static bool is_hex(unsigned char b) {
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    }

    // Checks the spelling only and leaves the value to jsonc_number(). A sign may be plus or
    // minus, but digits are required before a point and after it, so `1.` fails.
    bool scan_number() {
        const std::size_t start = pos_;
        if (byte_at(pos_) == '+' || byte_at(pos_) == '-') ++pos_;
        if (byte_at(pos_) == '0') {
            ++pos_;
            if (byte_at(pos_) == 'x' || byte_at(pos_) == 'X') {
                ++pos_;
                if (!is_hex(byte_at(pos_))) return fail("Expected digit", pos_);
                while (is_hex(byte_at(pos_))) ++pos_;
                // Sign and 0x prefix stay in the lexeme, because jsonc_number() recognises hex by
                // them.
                lexeme_ = text_.substr(start, pos_ - start);
                return true;
            }
        } else if (digit_at(pos_)) {
            while (digit_at(pos_)) ++pos_;
        } else {
            return fail("Expected digit following negative sign", pos_);
        }
        if (byte_at(pos_) == '.') {
            ++pos_;
            if (!digit_at(pos_)) return fail("Expected digit", pos_);
            while (digit_at(pos_)) ++pos_;
        }
        if (byte_at(pos_) == 'e' || byte_at(pos_) == 'E') {
            ++pos_;
            // Only the message differs between the two branches: after a sign just a digit can
            // follow, while directly after the "e" a sign would have been possible as well.
            if (byte_at(pos_) == '+' || byte_at(pos_) == '-') {
                ++pos_;
                if (!digit_at(pos_)) return fail("Expected digit", pos_);
            } else if (!digit_at(pos_)) {
                return fail("Expected plus, minus, or digit in number literal", pos_);
            }
            while (digit_at(pos_)) ++pos_;
        }
        lexeme_ = text_.substr(start, pos_ - start);
        return true;
    }

    bool scan_string() {
        // The quote that opened the string is the one that closes it; the other kind is ordinary
        // text, so 'a"b' needs no escape.
        const char quote = text_[pos_];
        const std::size_t start = pos_;
        string_.clear();
        ++pos_;
        while (true) {
            // Nothing but the closing quote and a backslash stops the run, so raw line breaks and
            // control characters are accepted here, though the strict parser refuses them.
            std::size_t run = pos_;
            while (run < text_.size() && text_[run] != quote && text_[run] != '\\') ++run;
            string_.append(text_.substr(pos_, run - pos_));
            pos_ = run;
            // Reported at the opening quote, since the end of the text would say little about
            // which string was left open.
            if (pos_ >= text_.size()) return fail("Unterminated string literal", start);
            if (text_[pos_] == quote) {
                ++pos_;
                return true;
            }
            const std::size_t escape_at = pos_;
            ++pos_;
            if (pos_ >= text_.size()) return fail("Unterminated string literal", start);
            const char e = text_[pos_];
            // Must come before simple_escape(), which accepts \" regardless of the enclosing
            // quote. Each kind of quote may be escaped only inside a string of its own kind.
            if (e == '"' && quote != '"')
                return fail("Invalid escape in single quote string", escape_at);
            if (e == '\'') {
                if (quote == '"') return fail("Invalid escape in double quote string", escape_at);
                string_.push_back('\'');
            } else if (const auto simple = simple_escape(e)) {
                string_.push_back(*simple);
            } else if (e == 'u') {
                // pos_ is on the "u" itself, so the digits start one further on.
                auto unit = read_hex4(pos_ + 1);
                if (!unit) return fail("Expected four hex digits", escape_at);
                // Kept for the error message, which quotes the digits as written: pos_ moves on,
                // and `unit` holds just the number.
                const std::string_view written = text_.substr(pos_ + 1, 4);
                // Leaves pos_ on the last digit, not behind it, because the shared ++pos_ at the
                // end of the loop takes the final step. The look-ahead for a second escape
                // therefore starts at pos_ + 1.
                pos_ += 4;
                if (*unit >= 0xD800 && *unit <= 0xDBFF && byte_at(pos_ + 1) == '\\' &&
                    byte_at(pos_ + 2) == 'u') {
                    // A surrogate pair stands for one character (RFC 8259, section 7).
                    const auto low = read_hex4(pos_ + 3);
                    // If the second escape is no low surrogate, pos_ and `unit` stay as they are,
                    // and the check below refuses the unpaired high half.
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                        // Skips the second escape's six characters, ending on its last digit for
                        // the same shared step.
                        pos_ += 6;
                    }
                }
                // Catches a half left over from either side: a low surrogate on its own, or a high
                // one without its partner.
                if (*unit >= 0xD800 && *unit <= 0xDFFF)
                    return fail(fmt::format("Invalid unicode escape sequence. '{}' is not a "
                                            "valid UTF8 character",
                                            written),
                                escape_at);
                utils::utf8_append(string_, *unit);
            } else {
                return fail("Invalid escape", escape_at);
            }
            ++pos_;
        }
    }

    std::optional<char32_t> read_hex4(std::size_t at) const {
        char32_t unit = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto b = byte_at(at + i);
            if (!has(at + i) || !is_hex(b)) return std::nullopt;
            // Digits sort below letters in ASCII, and | 0x20 folds upper case to lower: "C" is
            // 0x43, becomes 0x63, and gives 2 + 10 = 12.
            unit = (unit << 4) | static_cast<char32_t>(b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10);
        }
        return unit;
    }

    // --- Grammar ---

    bool parse_value(Out& out, std::size_t depth) {
        const std::size_t start = tok_start_;
        switch (tok_) {
            case Tok::open_brace:
                return parse_object(out, depth + 1);
            case Tok::open_bracket:
                return parse_array(out, depth + 1);
            case Tok::string:
                // The text is moved out, so string_ has no dependable content until the next
                // string token; scan_string() clears it before use.
                out = Build<Out>::scalar(Json(std::move(string_)), start);
                return true;
            case Tok::number:
                // This step cannot fail: numbers out of range arrive as strings, where the strict
                // parser would report an error.
                out = Build<Out>::scalar(jsonc_number(lexeme_), start);
                return true;
            case Tok::literal_true:
                out = Build<Out>::scalar(Json(true), start);
                return true;
            case Tok::literal_false:
                out = Build<Out>::scalar(Json(false), start);
                return true;
            case Tok::literal_null:
                out = Build<Out>::scalar(Json(nullptr), start);
                return true;
            // The remaining tokens cannot start a value. Each has its own message, which is what
            // `[,1]` or `{"a":}` reports.
            case Tok::close_bracket:
                return fail("Unexpected close bracket", start);
            case Tok::close_brace:
                return fail("Unexpected close brace", start);
            case Tok::comma:
                return fail("Unexpected comma", start);
            case Tok::colon:
                return fail("Unexpected colon", start);
            case Tok::word:
                return fail("Unexpected word", start);
            case Tok::eof:
                return fail("Unexpected token", start);  // callers test for eof first
        }
        return fail("Unexpected token", start);
    }

    bool parse_object(Out& out, std::size_t depth) {
        // Offset of the opening brace. It has to be saved, since tok_start_ moves with each scan,
        // and it serves both the result and the "Unterminated object" error.
        const std::size_t open = tok_start_;
        if (depth > options_.max_depth) return fail("Maximum nesting depth exceeded", open);
        std::vector<PendingMember<Out>> members;
        if (!scan()) return false;
        while (true) {
            switch (tok_) {
                case Tok::close_brace:
                    out = Build<Out>::object(std::move(members), open, options_.duplicates);
                    return true;
                case Tok::string: {
                    // The key is taken over right away, because scanning a string value would
                    // overwrite string_.
                    PendingMember<Out> m{std::move(string_), tok_start_, {}};
                    if (!scan()) return false;
                    if (tok_ != Tok::colon)
                        return fail("Expected colon after the string or word in object property",
                                    tok_start_);
                    if (!scan()) return false;
                    // Tested here for a more precise message; parse_value() would report the same
                    // position as a plain "Unexpected token".
                    if (tok_ == Tok::eof)
                        return fail("Expected value after colon in object property", tok_start_);
                    if (!parse_value(m.value, depth)) return false;
                    members.push_back(std::move(m));
                    break;
                }
                // Keys must be quoted, in either kind of quotes; `{a: 1}` ends here.
                case Tok::number:
                case Tok::word:
                    return fail("Expected string for object property", tok_start_);
                case Tok::eof:
                    return fail("Unterminated object", open);
                // Covers punctuation as well as true, false and null in place of a key, and also a
                // surplus comma, as in `{,}`.
                default:
                    return fail("Unexpected token in object", tok_start_);
            }
            // A comma is optional between members, and may trail the last one.
            if (!scan()) return false;
            // Takes one comma at most. A second one stays current and is refused at the top of the
            // loop.
            if (tok_ == Tok::comma && !scan()) return false;
        }
    }

    bool parse_array(Out& out, std::size_t depth) {
        const std::size_t open = tok_start_;
        if (depth > options_.max_depth) return fail("Maximum nesting depth exceeded", open);
        std::vector<Out> items;
        if (!scan()) return false;
        while (true) {
            // Tested before each element, so `[]`, `[1,2,]` and `[1 2]` all end properly here; the
            // last two both hold two elements.
            if (tok_ == Tok::close_bracket) break;
            if (tok_ == Tok::eof) return fail("Unterminated array", open);
            Out item;
            // A second comma in a row arrives here, so `[1,,2]` fails with "Unexpected comma".
            if (!parse_value(item, depth)) return false;
            items.push_back(std::move(item));
            if (!scan()) return false;
            if (tok_ == Tok::comma && !scan()) return false;
        }
        out = Build<Out>::array(std::move(items), open);
        return true;
    }
};

// The syntax is chosen at run time and the output type at compile time, so both parsers are
// instantiated for Json and for RawValue.
template <class Out>
std::expected<Out, ParseError> run(std::string_view text, const ParseOptions& options) {
    if (options.syntax == Syntax::jsonc) return JsoncParser<Out>(text, options).run();
    return StrictParser<Out>(text, options).run();
}

}  // namespace

std::expected<Json, ParseError> parse(std::string_view text, const ParseOptions& options) {
    try {
        return run<Json>(text, options);
    } catch (const std::exception& e) {
        // Only allocation can throw here; report it rather than let it cross the boundary.
        return std::unexpected(make_error(options.syntax, text, e.what(), 0));
    }
}

// Leaves all options at the defaults declared in ParseOptions, so a change there reaches this
// function; parse_jsonc() overrides nothing but the syntax.
std::expected<Json, ParseError> parse_json(std::string_view text) {
    return parse(text, {});
}

std::expected<Json, ParseError> parse_jsonc(std::string_view text) {
    return parse(text, {.syntax = Syntax::jsonc});
}

std::expected<RawValue, ParseError> parse_raw(std::string_view text, Syntax syntax,
                                              std::size_t max_depth) {
    // Names all three options, so a raw parse does not depend on the defaults. Keeping duplicates
    // matches what the raw builder does anyway.
    const ParseOptions options{
        .syntax = syntax, .duplicates = DuplicateMembers::keep, .max_depth = max_depth};
    try {
        return run<RawValue>(text, options);
    } catch (const std::exception& e) {
        // Same conversion as in parse(): the exception's text, at the start of the input.
        return std::unexpected(make_error(syntax, text, e.what(), 0));
    }
}

}  // namespace velto_lib::json
