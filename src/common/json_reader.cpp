/*
 * Parses JSON text by recursive descent over one cursor, pos_, either into a JsonValue tree or
 * straight into the strings, booleans, integers and records a caller asks for. peek_after_space()
 * finds the first character of the next value, which picks the parser. Containers loop over
 * next_element() or next_key(), which stop before the closing bracket, and end_array() or
 * end_object() then takes it. Errors come back as results with a line and column; those made
 * without one get it from fix_position(), where reading stopped. remaining_depth_ bounds the
 * nesting, so enter() and leave() must stay paired.
 */
#include "common/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "common/json.h"
#include "common/text.h"

namespace kestran {

namespace {

// Texts of syntax errors. They hold no position, since error() or peek_error() adds the line and
// column.
constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* NUMBER_OUT_OF_RANGE = "number out of range";
constexpr const char* INVALID_CODE_POINT = "invalid unicode code point";
constexpr const char* CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* KEY_MUST_BE_STRING = "key must be a string";
constexpr const char* LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARACTERS = "trailing characters";
constexpr const char* RECURSION_LIMIT = "recursion limit exceeded";

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Wraps an error so that the same return statement fits functions with different result types.
Unexpected<JsonError> raise(JsonError error) {
    return Unexpected<JsonError>(std::move(error));
}

// Returns 0 to 15, or -1 for a character that is not a hex digit; parse_hex4() tests for the
// negative value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string as a debug listing writes it: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        std::optional<char32_t> c = decode_utf8_at(text, pos);
        if (!c) {
            // An undecodable byte is shown as this escape, and the scan resumes one byte after its
            // start, so the loop moves on whatever the decoder did to pos.
            out += "\\u{fffd}";
            pos = start + 1;
            continue;
        }
        switch (*c) {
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
            case 0:
                out += "\\0";
                break;
            default:
                if (*c < 0x20 || (*c >= 0x7f && *c < 0xa0)) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(*c));
                    out += buffer;
                } else {
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    out += '"';
    return out;
}

// Decimal magnitude of a number lexeme (digits before the point of its first significant
// digit, plus the exponent), to tell overflow from underflow when conversion is out of range.
long long decimal_magnitude(std::string_view lexeme) {
    // The result is the power of ten that goes with a value written as 0.d..., where d is not
    // zero. 123.4e5 gives 3 + 5 = 8, 0.001e-5 gives -2 - 5 = -7, and 1e-400 gives 1 - 400 = -399.
    std::size_t pos = 0;
    if (pos < lexeme.size() && lexeme[pos] == '-') ++pos;
    long long magnitude = 0;
    bool significant = false;
    while (pos < lexeme.size() && is_digit(lexeme[pos])) {
        if (lexeme[pos] != '0') significant = true;
        if (significant) ++magnitude;
        ++pos;
    }
    if (pos < lexeme.size() && lexeme[pos] == '.') {
        ++pos;
        while (pos < lexeme.size() && is_digit(lexeme[pos])) {
            if (significant) break;
            if (lexeme[pos] != '0') {
                significant = true;
                break;
            }
            --magnitude;
            ++pos;
        }
    }
    std::size_t e = lexeme.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t p = e + 1;
        bool negative = false;
        if (p < lexeme.size() && (lexeme[p] == '+' || lexeme[p] == '-'))
            negative = lexeme[p++] == '-';
        long long exponent = 0;
        for (; p < lexeme.size(); ++p) {
            // The cap at 2^40 keeps a very long exponent from overflowing long long, since even
            // ten times the cap still fits.
            exponent = std::min<long long>(exponent * 10 + (lexeme[p] - '0'), 1LL << 40);
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

}  // namespace

std::string JsonError::text() const {
    return json_error_text(message, line, column);
}

// Searches from the back, so the last of several members with the same key wins: in {"a":1,"a":2}
// the key a finds 2. Gives null for a missing key and for a value that is not an object. The
// pointer leads into members and is good only while that list is unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

// Takes the shortest digits that read back as the same double and places the point by hand. Plain
// notation serves from 0.00001 up to just below 10^16, with .0 kept on whole numbers; values
// outside that get an exponent, as in 1e16 or 1.5e-7.
std::string json_float_text(double value) {
    // Comparison cannot tell -0.0 from 0.0, so the sign bit decides.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    // A finite number in scientific form has an 'e' to split on. Numbers read here are finite,
    // because parse_float_tail() turns down values too large for a double.
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars() accepts a minus but not the plus that to_chars() writes for exponents of zero
    // and above.
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    long length = static_cast<long>(digits.size());
    long kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
    // When not negative, k is the number of zeros to append: 1500 has digits 15, kk = 4 and k = 2.
    // For 1234.5 the digits are 12345, kk = 4 and k = -1, so the point goes after the fourth
    // digit.
    long k = kk - length;
    std::string out = sign;
    if (k >= 0 && kk <= 16) {
        out += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk)) + "." +
               digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Here -kk zeros stand between the point and the first digit: 0.00012 has digits 12 and kk
        // = -3, so three zeros precede the 12.
        out += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    } else if (length == 1) {
        out += digits + "e" + std::to_string(kk - 1);
    } else {
        out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
    }
    return out;
}

// Quotes the number as it was stored, which may differ from its spelling: 1e2 reads floating point
// `100.0`.
std::string json_unexpected_text(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            return "integer `" + std::to_string(number.u) + "`";
        case JsonNumber::Kind::Negative:
            return "integer `" + std::to_string(number.i) + "`";
        case JsonNumber::Kind::Float:
            return "floating point `" + json_float_text(number.f) + "`";
    }
    return "number";
}

// Scalars show their content while containers give only their kind, in the same words
// peek_invalid_type() uses for a bracket.
std::string json_unexpected_text(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Bool:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonValue::Kind::Number:
            return json_unexpected_text(value.number);
        case JsonValue::Kind::String:
            return "string " + quoted_for_message(value.string);
        case JsonValue::Kind::Array:
            return "sequence";
        case JsonValue::Kind::Object:
            return "map";
    }
    return "value";
}

std::string json_invalid_type_message(std::string_view unexpected_text, std::string_view expected) {
    return "invalid type: " + std::string(unexpected_text) + ", expected " + std::string(expected);
}

// --- positions and errors ---

JsonReader::Position JsonReader::position_of(std::size_t index) const {
    index = std::min(index, text_.size());
    std::string_view before = text_.substr(0, index);
    std::size_t newline = before.rfind('\n');
    std::size_t start_of_line = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(
                before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
    return {line, index - start_of_line};
}

// For failures found after the offending character was consumed: pos_ is already past it, so the
// column is that character's own, counted from 1.
JsonError JsonReader::error(std::string message) const {
    Position p = position_of(pos_);
    return JsonError{std::move(message), p.line, p.column};
}

// For failures found by peeking: the offending character is still at pos_, so one is added to get
// the column it would have once consumed. At the end of the text nothing is added and the result
// equals that of error().
JsonError JsonReader::peek_error(std::string message) const {
    Position p = position_of(std::min(pos_ + 1, text_.size()));
    return JsonError{std::move(message), p.line, p.column};
}

// Fills in the place only when the error has none, so a position set deeper in the input survives
// the way out through enclosing values.
JsonError JsonReader::fix_position(JsonError error) const {
    if (error.has_position()) return error;
    Position p = position_of(pos_);
    error.line = p.line;
    error.column = p.column;
    return error;
}

// Blanks are skipped for good, but the character itself stays unread. The result is a copy, so
// callers can still test it after pos_ has moved on, as read_bool() does.
std::optional<char> JsonReader::peek_after_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    if (at_end()) return std::nullopt;
    return text_[pos_];
}

// Refuses the bracket that would bring the budget to zero: starting from 3, two containers may be
// open at once and the third fails. The count is restored on failure, so a caller whose enter()
// failed must not call leave(). Callers run it before consuming the bracket, because peek_error()
// expects the bracket at pos_.
JsonResult<void> JsonReader::enter() {
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return raise(peek_error(RECURSION_LIMIT));
    }
    return {};
}

// Only blanks may follow the value; for the text 1 2 the error falls on the 2.
JsonResult<void> JsonReader::finish() {
    if (peek_after_space()) return raise(peek_error(TRAILING_CHARACTERS));
    return {};
}

// --- scalars ---

JsonResult<void> JsonReader::parse_ident(std::string_view rest) {
    // The caller has consumed the first letter. What follows the word is not looked at, so nullx
    // passes here and is refused by the next step, such as finish().
    for (char expected : rest) {
        if (at_end()) return raise(error(EOF_VALUE));
        char c = text_[pos_++];
        if (c != expected) return raise(error(EXPECTED_IDENT));
    }
    return {};
}

// Integers that fit in 64 bits stay exact. A fraction, an exponent or too many digits hands over
// to parse_float_tail(), which converts again from start, so start has to include a minus. The
// result is Unsigned without a minus, Negative for -1 down to -2^63, and Float otherwise.
JsonResult<JsonNumber> JsonReader::parse_number(bool positive) {
    // The sign, if any, has been consumed.
    std::size_t start = positive ? pos_ : pos_ - 1;
    if (at_end()) return raise(error(EOF_VALUE));
    char first = text_[pos_++];
    std::uint64_t significand = 0;
    if (first == '0') {
        // A leading zero must stand alone among the integer digits: 01 is refused, while 0 and 0.5
        // go on.
        if (!at_end() && is_digit(text_[pos_])) return raise(peek_error(INVALID_NUMBER));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (!at_end() && is_digit(text_[pos_])) {
            auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests whether significand * 10 + digit would pass the maximum without computing it.
            // With significand 1844674407370955161, a digit 5 gives the bound 1844674407370955161
            // and is taken, reaching 18446744073709551615; a digit 6 gives 1844674407370955160,
            // and the number becomes a float.
            if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                // Too long for 64 bits: the rest reads as a floating-point number.
                while (!at_end() && is_digit(text_[pos_])) ++pos_;
                return parse_float_tail(start, positive);
            }
            significand = significand * 10 + digit;
            ++pos_;
        }
    } else {
        return raise(error(INVALID_NUMBER));
    }
    if (!at_end() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
        return parse_float_tail(start, positive);
    }
    JsonNumber number;
    if (positive) {
        number.kind = JsonNumber::Kind::Unsigned;
        number.u = significand;
    } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        number.kind = JsonNumber::Kind::Negative;
        // 2^63 has no positive counterpart in int64, so the lowest value is given directly instead
        // of by negation.
        number.i = significand == (std::uint64_t{1} << 63)
                       ? std::numeric_limits<std::int64_t>::min()
                       : -static_cast<std::int64_t>(significand);
    } else {
        // Minus zero, and negative integers below the 64-bit range.
        number.kind = JsonNumber::Kind::Float;
        // The double is negated, not the integer, because an integer zero would lose the sign.
        number.f = -static_cast<double>(significand);
    }
    return number;
}

// Reads an optional fraction and exponent after the integer digits, then converts the whole
// lexeme from `start`.
JsonResult<JsonNumber> JsonReader::parse_float_tail(std::size_t start, bool positive) {
    if (!at_end() && text_[pos_] == '.') {
        ++pos_;
        bool digit_seen = false;
        while (!at_end() && is_digit(text_[pos_])) {
            ++pos_;
            digit_seen = true;
        }
        // At least one digit must follow the point: "1." at the end of the text reports EOF, and
        // "1.x" an invalid number at the x.
        if (!digit_seen) return raise(peek_error(at_end() ? EOF_VALUE : INVALID_NUMBER));
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (at_end()) return raise(error(EOF_VALUE));
        char c = text_[pos_++];
        // The character is consumed before the test, so the error column is its own.
        if (!is_digit(c)) return raise(error(INVALID_NUMBER));
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    std::string_view lexeme = text_.substr(start, pos_ - start);
    double value = 0.0;
    // from_chars() ignores the locale, so the point is read as a decimal point under any process
    // settings.
    auto result = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    // Out of range covers both ends. A positive magnitude means too large and is an error, as for
    // 1e400; otherwise the value is too close to zero, and -1e-400 becomes -0.0 with its sign
    // kept.
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_magnitude(lexeme) > 0) return raise(error(NUMBER_OUT_OF_RANGE));
        value = positive ? 0.0 : -0.0;
    } else if (result.ec != std::errc()) {
        return raise(error(INVALID_NUMBER));
    }
    JsonNumber number;
    number.kind = JsonNumber::Kind::Float;
    number.f = value;
    return number;
}

JsonResult<std::uint16_t> JsonReader::parse_hex4() {
    // With fewer than four bytes left the string was cut off, and moving to the end places the
    // error there. pos_ is at most the text size, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return raise(error(EOF_STRING));
    }
    unsigned value = 0;
    bool valid = true;
    for (int n = 0; n < 4; ++n) {
        int digit = hex_value(text_[pos_ + static_cast<std::size_t>(n)]);
        // A bad digit is remembered rather than reported at once, so all four are consumed and the
        // error falls on the last of them. Counting it as 0 keeps the -1 out of the sum.
        if (digit < 0) valid = false;
        value = value * 16 + static_cast<unsigned>(std::max(digit, 0));
    }
    pos_ += 4;
    if (!valid) return raise(error(INVALID_ESCAPE));
    return static_cast<std::uint16_t>(value);
}

JsonResult<void> JsonReader::parse_unicode_escape(std::string& out) {
    KESTRAN_TRY_ASSIGN(std::uint16_t first, parse_hex4());
    // DC00 to DFFF is the second half of a pair and cannot come first. Values outside D800 to DBFF
    // are whole characters and need no partner.
    if (first >= 0xDC00 && first <= 0xDFFF) return raise(error(LONE_SURROGATE));
    if (first < 0xD800 || first > 0xDBFF) {
        append_utf8(out, first);
        return {};
    }
    for (char expected : {'\\', 'u'}) {
        if (at_end()) return raise(error(EOF_STRING));
        if (text_[pos_] != expected) {
            ++pos_;
            return raise(error(END_OF_HEX_ESCAPE));
        }
        ++pos_;
    }
    KESTRAN_TRY_ASSIGN(std::uint16_t second, parse_hex4());
    if (second < 0xDC00 || second > 0xDFFF) return raise(error(LONE_SURROGATE));
    char32_t c = 0x10000 + ((static_cast<char32_t>(first - 0xD800) << 10) |
                            static_cast<char32_t>(second - 0xDC00));
    append_utf8(out, c);
    return {};
}

// After the opening quote.
JsonResult<std::string> JsonReader::parse_string_body() {
    std::string out;
    while (true) {
        // Plain ASCII is copied in whole runs. The inner loop stops at bytes that need a decision:
        // a quote, a backslash, a control character or a byte of 0x80 and above.
        std::size_t run = pos_;
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        out.append(text_.substr(run, pos_ - run));
        if (at_end()) return raise(error(EOF_STRING));
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c >= 0x80) {
            std::size_t start = pos_;
            // Multi-byte characters are validated, then copied unchanged. On failure pos_ is set
            // one past the first bad byte, which fixes the column however far the decoder went.
            if (!decode_utf8_at(text_, pos_)) {
                pos_ = start + 1;
                return raise(error(INVALID_CODE_POINT));
            }
            out.append(text_.substr(start, pos_ - start));
            continue;
        }
        ++pos_;
        // Control characters have to be written as escapes, so a raw tab or newline inside a
        // string ends the parse.
        if (c < 0x20) return raise(error(CONTROL_CHARACTER));
        // A backslash.
        if (at_end()) return raise(error(EOF_STRING));
        char escape = text_[pos_++];
        switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                KESTRAN_TRY_VOID(parse_unicode_escape(out));
                break;
            default:
                return raise(error(INVALID_ESCAPE));
        }
    }
}

JsonResult<void> JsonReader::parse_colon() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_OBJECT));
    if (*peek != ':') return raise(peek_error(EXPECTED_COLON));
    ++pos_;
    return {};
}

// --- containers ---

// Past the comma before the next item of a list or object, or nothing at its closing bracket.
JsonResult<std::optional<char>> JsonReader::next_item(bool& first, char close, const char* eof,
                                                      const char* expected_comma_or_end) {
    // The closing bracket is left in place, so another call at the same spot answers nothing
    // again; read_record() needs that when several optional fields are absent from a list. An
    // empty container returns here with first still true.
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(eof));
    if (*peek == close) return std::optional<char>();
    // A comma separates only after an earlier item. In [,1] it is handed back as the start of the
    // first item, and reading the value refuses it; [1 2] stops at the 2 for want of a comma.
    if (*peek == ',' && !first) {
        ++pos_;
        peek = peek_after_space();
    } else if (first) {
        first = false;
    } else {
        return raise(peek_error(expected_comma_or_end));
    }
    if (!peek) return raise(peek_error(EOF_VALUE));
    if (*peek == close) return raise(peek_error(TRAILING_COMMA));
    return peek;
}

JsonResult<std::optional<char>> JsonReader::next_element(bool& first) {
    return next_item(first, ']', EOF_LIST, EXPECTED_LIST_COMMA_OR_END);
}

JsonResult<std::optional<char>> JsonReader::next_key(bool& first) {
    auto peek = next_item(first, '}', EOF_OBJECT, EXPECTED_OBJECT_COMMA_OR_END);
    // The tests ask in turn for no error, not at the closing brace, and not a quote. The quote
    // stays unread, so callers step over it before parse_string_body().
    if (peek && *peek && **peek != '"') return raise(peek_error(KEY_MUST_BE_STRING));
    return peek;
}

// After a completed item loop this finds the bracket at once, except when read_record() has filled
// its fields and elements remain: for a one-field record, [1,2] gives trailing characters and [1,]
// a trailing comma. After a failed item it starts wherever reading stopped, and its own error is
// then dropped.
JsonResult<void> JsonReader::end_array() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_LIST));
    if (*peek == ']') {
        ++pos_;
        return {};
    }
    if (*peek == ',') {
        ++pos_;
        std::optional<char> after = peek_after_space();
        return raise(peek_error(after == ']' ? TRAILING_COMMA : TRAILING_CHARACTERS));
    }
    return raise(peek_error(TRAILING_CHARACTERS));
}

// next_key() answers nothing only at '}', so after a completed member loop this succeeds. The
// failing branches are reached after a failed member, whose error the callers return instead.
JsonResult<void> JsonReader::end_object() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_OBJECT));
    if (*peek == '}') {
        ++pos_;
        return {};
    }
    return raise(peek_error(*peek == ',' ? TRAILING_COMMA : TRAILING_CHARACTERS));
}

// --- values ---

JsonResult<JsonValue> JsonReader::read_value() {
    // Nested items and members come through here too, so their errors have a position before an
    // enclosing container moves pos_ any further.
    JsonResult<JsonValue> value = read_value_inner();
    if (!value) return raise(fix_position(std::move(value).error()));
    return value;
}

// Chooses the parser by the first character alone. Items and members recurse through read_value(),
// with enter() bounding the depth. For null the fresh JsonValue is returned as it is, so its
// initial kind has to be Null.
JsonResult<JsonValue> JsonReader::read_value_inner() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    JsonValue value;
    switch (*peek) {
        case 'n':
            ++pos_;
            KESTRAN_TRY_VOID(parse_ident("ull"));
            return value;
        case 't':
        case 'f':
            ++pos_;
            KESTRAN_TRY_VOID(parse_ident(*peek == 't' ? "rue" : "alse"));
            value.kind = JsonValue::Kind::Bool;
            value.boolean = *peek == 't';
            return value;
        case '"':
            ++pos_;
            value.kind = JsonValue::Kind::String;
            KESTRAN_TRY_SET(value.string, parse_string_body());
            return value;
        case '[': {
            KESTRAN_TRY_VOID(enter());
            ++pos_;
            value.kind = JsonValue::Kind::Array;
            // Inside the lambda a failed KESTRAN_TRY step ends only the loop, so leave() and
            // end_array() still run. Returning from the whole method instead would leave the depth
            // count one too low.
            JsonResult<void> items = [&]() -> JsonResult<void> {
                bool first = true;
                while (true) {
                    KESTRAN_TRY_ASSIGN(std::optional<char> next, next_element(first));
                    if (!next) return {};
                    KESTRAN_TRY_ASSIGN(JsonValue item, read_value());
                    value.items.push_back(std::move(item));
                }
            }();
            leave();
            JsonResult<void> end = end_array();
            // The item's error goes first, since a missing bracket after it is only a consequence.
            if (!items) return raise(std::move(items).error());
            if (!end) return raise(std::move(end).error());
            return value;
        }
        case '{': {
            KESTRAN_TRY_VOID(enter());
            ++pos_;
            value.kind = JsonValue::Kind::Object;
            JsonResult<void> members = [&]() -> JsonResult<void> {
                bool first = true;
                while (true) {
                    KESTRAN_TRY_ASSIGN(std::optional<char> next, next_key(first));
                    if (!next) return {};
                    ++pos_;
                    KESTRAN_TRY_ASSIGN(std::string key, parse_string_body());
                    KESTRAN_TRY_VOID(parse_colon());
                    KESTRAN_TRY_ASSIGN(JsonValue member, read_value());
                    // Repeated keys are all kept in written order; find() chooses between them.
                    value.members.push_back(JsonMember{std::move(key), std::move(member)});
                }
            }();
            leave();
            JsonResult<void> end = end_object();
            if (!members) return raise(std::move(members).error());
            if (!end) return raise(std::move(end).error());
            return value;
        }
        default:
            if (*peek == '-' || is_digit(*peek)) {
                bool positive = *peek != '-';
                if (!positive) ++pos_;
                value.kind = JsonValue::Kind::Number;
                KESTRAN_TRY_SET(value.number, parse_number(positive));
                return value;
            }
            return raise(peek_error(EXPECTED_VALUE));
    }
}

// Builds the value and drops it, so skipped input still has to be well-formed and within the depth
// limit.
JsonResult<void> JsonReader::skip_value() {
    KESTRAN_TRY_VOID(read_value());
    return {};
}

// Expects pos_ on the first character of the unwanted value. Scalars are read in full, so the
// message can quote them and the position falls at their end; brackets are only named, and the
// position stays in front of them. The string "abc" met by read_bool() gives: invalid type: string
// "abc", expected a boolean.
JsonError JsonReader::peek_invalid_type(std::string_view expected) {
    char peek = at_end() ? '\0' : text_[pos_];
    std::string found;
    if (peek == 'n' || peek == 't' || peek == 'f' || peek == '"' || peek == '-' || is_digit(peek)) {
        // Name the value as it is written; a malformed one reports its own error instead.
        JsonResult<JsonValue> value = read_value_inner();
        if (!value) return std::move(value).error();
        found = json_unexpected_text(*value);
    } else if (peek == '[') {
        found = "sequence";
    } else if (peek == '{') {
        found = "map";
    } else {
        return peek_error(EXPECTED_VALUE);
    }
    return fix_position(JsonError{json_invalid_type_message(found, expected), 0, 0});
}

JsonResult<std::string> JsonReader::read_string() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    if (*peek != '"') return raise(peek_invalid_type("a string"));
    ++pos_;
    return parse_string_body();
}

JsonResult<bool> JsonReader::read_bool() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    if (*peek != 't' && *peek != 'f') return raise(peek_invalid_type("a boolean"));
    ++pos_;
    KESTRAN_TRY_VOID(parse_ident(*peek == 't' ? "rue" : "alse"));
    return *peek == 't';
}

// True means null was consumed. Another first character, or the end of the text, gives false with
// only blanks skipped, so the caller can go on to read the value itself. A word that begins with n
// but is not null is an error.
JsonResult<bool> JsonReader::read_null() {
    std::optional<char> peek = peek_after_space();
    if (peek != 'n') return false;
    ++pos_;
    KESTRAN_TRY_VOID(parse_ident("ull"));
    return true;
}

namespace {

// An unsigned integer of at most `max`, named `type` in errors ("u32").
JsonResult<std::uint64_t> read_unsigned(JsonReader& reader, std::uint64_t max,
                                        std::string_view type,
                                        const std::function<JsonResult<JsonNumber>()>& parse) {
    // The callback runs parse_number() for the calling method, which has already taken the sign. A
    // number out of range is an invalid value, one of the wrong kind an invalid type: for u32,
    // 4294967296 and -1 are the former, 1.0 and -0 the latter.
    JsonResult<JsonNumber> number = parse();
    if (!number) return raise(std::move(number).error());
    std::string message;
    switch (number->kind) {
        case JsonNumber::Kind::Unsigned:
            if (number->u <= max) return number->u;
            message = "invalid value: " + json_unexpected_text(*number) + ", expected " +
                      std::string(type);
            break;
        case JsonNumber::Kind::Negative:
            message = "invalid value: " + json_unexpected_text(*number) + ", expected " +
                      std::string(type);
            break;
        case JsonNumber::Kind::Float:
            message = json_invalid_type_message(json_unexpected_text(*number), type);
            break;
    }
    return raise(reader.fix_position(JsonError{std::move(message), 0, 0}));
}

}  // namespace

// Quoted numbers are not converted: "5" ends in peek_invalid_type(). The final cast loses nothing,
// because read_unsigned() has already held the value to the 32-bit maximum.
JsonResult<std::uint32_t> JsonReader::read_u32() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    if (*peek != '-' && !is_digit(*peek)) return raise(peek_invalid_type("u32"));
    bool positive = *peek != '-';
    if (!positive) ++pos_;
    KESTRAN_TRY_ASSIGN(std::uint64_t value,
                       read_unsigned(*this, std::numeric_limits<std::uint32_t>::max(), "u32",
                                     [&] { return parse_number(positive); }));
    return static_cast<std::uint32_t>(value);
}

// Differs from read_u32() only in its limit, which no Unsigned number can exceed.
// 18446744073709551616 has become a float by then and is reported as an invalid type.
JsonResult<std::uint64_t> JsonReader::read_u64() {
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    if (*peek != '-' && !is_digit(*peek)) return raise(peek_invalid_type("u64"));
    bool positive = *peek != '-';
    if (!positive) ++pos_;
    return read_unsigned(*this, std::numeric_limits<std::uint64_t>::max(), "u64",
                         [&] { return parse_number(positive); });
}

// --- records ---

JsonResult<void> JsonReader::read_record(
    std::string_view name, const std::vector<JsonRecordField>& fields,
    const std::function<JsonResult<void>(std::size_t)>& read_member) {
    // A record may be a list, with values in the order of fields, or an object with keys.
    // read_member gets the field's index with pos_ in front of the value and has to consume just
    // that value. It is not called for absent optional fields, so the caller must set their
    // defaults beforehand.
    std::optional<char> peek = peek_after_space();
    if (!peek) return raise(peek_error(EOF_VALUE));
    JsonResult<void> body;
    JsonResult<void> end;
    if (*peek == '[') {
        KESTRAN_TRY_VOID(enter());
        ++pos_;
        body = [&]() -> JsonResult<void> {
            bool first = true;
            for (std::size_t index = 0; index < fields.size(); ++index) {
                KESTRAN_TRY_ASSIGN(std::optional<char> next, next_element(first));
                if (next) {
                    KESTRAN_TRY_VOID(read_member(index));
                } else if (fields[index].required) {
                    // index is the place of the first required field the list does not reach: [1]
                    // for two required fields gives invalid length 1, expected the name with 2
                    // elements.
                    return json_fail("invalid length " + std::to_string(index) + ", expected " +
                                     std::string(name) + " with " + std::to_string(fields.size()) +
                                     " elements");
                }
            }
            return {};
        }();
        leave();
        end = end_array();
    } else if (*peek == '{') {
        KESTRAN_TRY_VOID(enter());
        ++pos_;
        body = [&]() -> JsonResult<void> {
            std::vector<bool> seen(fields.size(), false);
            bool first = true;
            while (true) {
                KESTRAN_TRY_ASSIGN(std::optional<char> next, next_key(first));
                if (!next) break;
                ++pos_;
                KESTRAN_TRY_ASSIGN(std::string key, parse_string_body());
                auto known =
                    std::find_if(fields.begin(), fields.end(),
                                 [&](const JsonRecordField& field) { return field.key == key; });
                // Unknown keys are accepted, but their values must still parse.
                if (known == fields.end()) {
                    KESTRAN_TRY_VOID(parse_colon());
                    KESTRAN_TRY_VOID(skip_value());
                    continue;
                }
                auto index = static_cast<std::size_t>(known - fields.begin());
                // Refused before the repeated value is read, so read_member runs at most once per
                // field.
                if (seen[index]) return json_fail("duplicate field `" + key + "`");
                seen[index] = true;
                KESTRAN_TRY_VOID(parse_colon());
                KESTRAN_TRY_VOID(read_member(index));
            }
            // Goes in the order of fields, so when several are missing the first one listed is
            // named.
            for (std::size_t index = 0; index < fields.size(); ++index) {
                if (fields[index].required && !seen[index]) {
                    return json_fail("missing field `" + std::string(fields[index].key) + "`");
                }
            }
            return {};
        }();
        leave();
        end = end_object();
    } else {
        return raise(peek_invalid_type(name));
    }
    // The closing bracket is looked for even after a failed member, so a member's own error
    // is placed where reading of its record stopped.
    if (!body) return raise(fix_position(std::move(body).error()));
    // With a sound body this fails only for a list that holds more elements than there are fields.
    if (!end) return raise(fix_position(std::move(end).error()));
    return {};
}

JsonResult<JsonValue> parse_json_document(std::string_view text, int max_depth) {
    JsonReader reader(text, max_depth);
    KESTRAN_TRY_ASSIGN(JsonValue value, reader.read_value());
    KESTRAN_TRY_VOID(reader.finish());
    return value;
}

}  // namespace kestran
