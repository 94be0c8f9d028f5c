#pragma once
// A small strict JSON reader over text, for documents whose rules need what a general JSON
// library hides: exact positions in error texts, duplicate members, and the three kinds of
// number. Values are read one at a time at the reader's position ("pull"), so a record reader
// reports the first problem in document order, exactly where reading stopped.
//
// Error messages follow one consistent wording:
//   "EOF while parsing a value at line 1 column 0", "expected value at line 1 column 1",
//   "trailing characters at line 1 column 3", "duplicate field `version`",
//   "missing field `launcher`", "invalid type: string \"1\", expected u32",
//   "invalid length 1, expected struct LauncherSection with 3 elements",
//   "recursion limit exceeded", "key must be a string", "expected `,` or `}`", ...
// A record reader, for example:
//   JsonReader reader(text);
//   KESTRAN_TRY_VOID(reader.read_record("struct LocalVersionFile",
//       {{"version", true}, {"build_number", false}}, [&](std::size_t index) -> JsonResult<void> {
//           if (index == 0) KESTRAN_TRY_SET(file.version, reader.read_string());
//           else KESTRAN_TRY_SET(file.build_number, reader.read_u32());
//           return {};
//       }));
//   KESTRAN_TRY_VOID(reader.finish());
// Positions: lines count from 1; the column counts the bytes before the position on its line,
// so an error about a character that has been looked at (but not consumed) names that
// character's 1-based column, and an error after consuming names the column just past it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace kestran {

struct JsonError {
    std::string message;
    std::size_t line = 0;  // 0: no position yet
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    // "<message> at line L column C", or the message alone.
    std::string text() const;
};

template <typename T>
using JsonResult = Result<T, JsonError>;

// A position-less error; the record or value reader it passes through gives it the position
// where reading stopped. For messages of a member's own rules ("build_number is not a u32").
inline Unexpected<JsonError> json_fail(std::string message) {
    return Unexpected<JsonError>(JsonError{std::move(message), 0, 0});
}

struct JsonNumber {
    enum class Kind { Unsigned, Negative, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;  // Unsigned
    std::int64_t i = 0;   // Negative
    double f = 0.0;       // Float
};

struct JsonMember;

// A parsed value. Object members keep document order, duplicates included.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    JsonNumber number;
    std::string string;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;

    bool is_null() const { return kind == Kind::Null; }
    bool is_bool() const { return kind == Kind::Bool; }
    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_unsigned() const {
        return kind == Kind::Number && number.kind == JsonNumber::Kind::Unsigned;
    }
    // The last member of that key, or null when absent (or not an object).
    const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// How a value of the wrong kind is named in "invalid type: <unexpected>, expected ...":
// `string "x"`, "integer `5`", "floating point `7.0`", "boolean `true`", "null", "sequence", "map".
std::string json_unexpected_text(const JsonValue& value);
std::string json_unexpected_text(const JsonNumber& number);
// Shortest text that reads back as the same double, in the form "7.0", "0.001", "1e30", "1.5e-7".
std::string json_float_text(double value);

// "invalid type: <unexpected>, expected <expected>"
std::string json_invalid_type_message(std::string_view unexpected, std::string_view expected);

// One member of a record: objects name it by `key`, arrays by its place. A member that is not
// required keeps whatever default the caller gave it when it is absent.
struct JsonRecordField {
    std::string_view key;
    bool required = false;
};

class JsonReader {
  public:
    // Objects and arrays may nest this deep minus one; the next level is refused.
    static constexpr int kMaxDepth = 128;

    // The text must outlive the reader. `max_depth` as kMaxDepth, for formats with their own.
    explicit JsonReader(std::string_view text, int max_depth = kMaxDepth)
        : text_(text), remaining_depth_(max_depth) {}

    // After the one value of a document: only white space may follow.
    JsonResult<void> finish();

    // Value readers. Each reads one whole value at the current position.
    JsonResult<JsonValue> read_value();
    // Reads and drops a value of any shape (still checked and depth-limited).
    JsonResult<void> skip_value();
    JsonResult<std::string> read_string();
    JsonResult<bool> read_bool();
    JsonResult<std::uint32_t> read_u32();
    JsonResult<std::uint64_t> read_u64();
    // True (and the null consumed) when the next value is null; for optional members.
    JsonResult<bool> read_null();

    // A record written as an object or as an array of its members in `fields` order.
    // `read_member(index)` reads the value of fields[index] at the current position. Unknown
    // object members are skipped; a known one given twice, a required one missing, a short
    // array and an overlong array are errors. `name` names the record in errors
    // ("struct LauncherSection").
    JsonResult<void> read_record(std::string_view name, const std::vector<JsonRecordField>& fields,
                                 const std::function<JsonResult<void>(std::size_t)>& read_member);

    // Building blocks for readers of one's own.
    // Skips white space and gives the next byte without consuming it.
    std::optional<char> peek_after_space();
    // An error at the position just past the last consumed byte.
    JsonError error(std::string message) const;
    // An error naming the next, not yet consumed, byte.
    JsonError peek_error(std::string message) const;
    // Gives a position-less error the current position.
    JsonError fix_position(JsonError error) const;
    // The error for a value of the wrong kind at the current position (the value is read
    // as far as naming it requires).
    JsonError peek_invalid_type(std::string_view expected);

    std::size_t offset() const { return pos_; }

  private:
    struct Position {
        std::size_t line;
        std::size_t column;
    };
    Position position_of(std::size_t index) const;

    JsonResult<JsonNumber> parse_number(bool positive);
    JsonResult<JsonNumber> parse_float_tail(std::size_t start, bool positive);
    JsonResult<std::string> parse_string_body();
    JsonResult<void> parse_unicode_escape(std::string& out);
    JsonResult<std::uint16_t> parse_hex4();
    JsonResult<void> parse_ident(std::string_view rest);
    JsonResult<void> parse_colon();
    JsonResult<JsonValue> read_value_inner();
    JsonResult<void> end_object();
    JsonResult<void> end_array();
    // Before an array element / object key: nullopt at the closing bracket, else the next byte.
    JsonResult<std::optional<char>> next_element(bool& first);
    JsonResult<std::optional<char>> next_key(bool& first);
    JsonResult<std::optional<char>> next_item(bool& first, char close, const char* eof,
                                              const char* expected_comma_or_end);
    JsonResult<void> enter();
    void leave() { ++remaining_depth_; }

    bool at_end() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
    int remaining_depth_;
};

// Parses a whole document as one value: the reader's limits, then only white space after it.
JsonResult<JsonValue> parse_json_document(std::string_view text,
                                          int max_depth = JsonReader::kMaxDepth);

}  // namespace kestran
