/*
 * Feeds short JSON texts to the document parser and the streaming reader and compares values,
 * number kinds and exact error texts, position included. Whole documents go through
 * parse_json_document, single typed values through a JsonReader made for that text, and records
 * through read_pair, which runs read_record and then finish on one reader. The reader carries its
 * place in the text and its nesting depth from call to call, so values have to be read in the
 * order they are written. Lines count from 1, while column 0 stands for the place before a line's
 * first character.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json_reader.h"

using namespace kestran;

namespace {

// Turns a parse into one comparable string. A text that parses gives "<ok>", so a case that should
// have failed shows up as an ordinary mismatch, and error() is touched only when there is no
// value.
std::string document_error(std::string_view text) {
    JsonResult<JsonValue> value = parse_json_document(text);
    return value ? std::string("<ok>") : value.error().text();
}

}  // namespace

TEST(JsonReader, MalformedDocumentsNameTheProblemAndWhereReadingStopped) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"<html>", "expected value at line 1 column 1"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"{} \n {}", "trailing characters at line 2 column 2"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[\"ok\", 1e400]", "number out of range at line 1 column 12"},
    };
    // The input is streamed into the failure message because several cases share the same error
    // wording and could not be told apart by it.
    for (const auto& c : cases) EXPECT_EQ(document_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAtTheHundredAndTwentyEighthLevel) {
    // Builds depth openers followed by depth closers, so nested(2, '[', ']') is "[[]]". The
    // innermost container is empty and adds no level of its own.
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) +
               std::string(static_cast<std::size_t>(depth), close);
    };
    EXPECT_TRUE(parse_json_document(nested(127, '[', ']')));
    // The failure comes at the 128th opener, before any closer is read, so the column equals the
    // depth.
    EXPECT_EQ(document_error(nested(128, '[', ']')),
              "recursion limit exceeded at line 1 column 128");

    std::string objects;
    // Each round opens one object and leaves its member "a" waiting for a value. The 1 added
    // afterwards fills the innermost one, and 127 braces close them all.
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse_json_document(objects));
    // The limit is per reader, not per container kind: a record counts like any other level.
    std::string record = "{\"x\":" + nested(127, '[', ']') + "}";
    JsonReader reader(record);
    // Only "y" is declared, so "x" is an unknown member whose value is skipped, and the limit has
    // to hold while skipping too. The record's own brace takes the first level, which makes the
    // 127th bracket the 128th level. Five characters of {"x": plus 127 brackets give column 132.
    auto outcome = reader.read_record("struct R", {{"y", false}},
                                      [&](std::size_t) { return reader.skip_value(); });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonReader, NumbersKeepTheirKind) {
    using K = JsonNumber::Kind;
    // Only the field that belongs to kind is compared; the zeros in the other two are fillers. The
    // pairs of neighbours fix the borders: 18446744073709551615 still fits 64 unsigned bits and
    // one more becomes a float, and the same happens one below the smallest signed value. A
    // fraction or exponent makes a float even when the value is whole, as in 7e0.
    struct Case {
        std::string text;
        K kind;
        std::uint64_t u;
        std::int64_t i;
        double f;
    } cases[] = {
        {"0", K::Unsigned, 0, 0, 0},
        {"7", K::Unsigned, 7, 0, 0},
        {"18446744073709551615", K::Unsigned, std::numeric_limits<std::uint64_t>::max(), 0, 0},
        {"18446744073709551616", K::Float, 0, 0, 18446744073709551616.0},
        {"-1", K::Negative, 0, -1, 0},
        {"-9223372036854775808", K::Negative, 0, std::numeric_limits<std::int64_t>::min(), 0},
        {"-9223372036854775809", K::Float, 0, 0, -9223372036854775809.0},
        {"7.0", K::Float, 0, 0, 7.0},
        {"7e0", K::Float, 0, 0, 7.0},
        {"7.9", K::Float, 0, 0, 7.9},
        {"1E3", K::Float, 0, 0, 1000.0},
        {"-2.5e-1", K::Float, 0, 0, -0.25},
        {"1e-400", K::Float, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        auto value = parse_json_document(c.text);
        // The assertion has to precede the accesses through value below. The streamed error() is
        // evaluated only when the assertion fails, so it is not called on a successful result.
        ASSERT_TRUE(value) << c.text << ": " << value.error().text();
        ASSERT_EQ(value->kind, JsonValue::Kind::Number);
        EXPECT_EQ(value->number.kind, c.kind) << c.text;
        if (c.kind == K::Unsigned) {
            EXPECT_EQ(value->number.u, c.u) << c.text;
        }
        if (c.kind == K::Negative) {
            EXPECT_EQ(value->number.i, c.i) << c.text;
        }
        if (c.kind == K::Float) {
            // Allows a few units in the last place instead of demanding equal bits. The 1e-400
            // case shows that underflow gives zero, whereas 1e400 in the malformed table is an
            // error.
            EXPECT_DOUBLE_EQ(value->number.f, c.f) << c.text;
        }
    }
    // Minus zero written as an integer is a floating-point number, sign kept.
    auto minus_zero = parse_json_document("-0");
    ASSERT_TRUE(minus_zero);
    EXPECT_EQ(minus_zero->number.kind, K::Float);
    // The sign bit is tested directly because -0.0 == 0.0 holds, so comparing values would not
    // notice a lost sign.
    EXPECT_TRUE(std::signbit(minus_zero->number.f));
}

TEST(JsonReader, StringsAreUnescapedToUtf8) {
    // The raw literal hands the escapes to the parser unprocessed, while the last é is plain text
    // that must pass through unchanged. The pair d83d, de00 joins into one character: 0x10000 +
    // 0x3D * 0x400 + 0x200 = 0x1F600.
    auto value = parse_json_document(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u0416\ud83d\ude00é")");
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->string, "a\"b\\c/d\b\f\n\r\t\u00e9\u0416\U0001F600\u00e9");
}

TEST(JsonReader, ObjectsKeepMembersInOrderWithDuplicates) {
    auto value = parse_json_document(R"( {"a": 1, "b": [true, null, "x"], "a": {"c": false}} )");
    ASSERT_TRUE(value) << value.error().text();
    ASSERT_EQ(value->members.size(), 3u);
    EXPECT_EQ(value->members[0].key, "a");
    EXPECT_EQ(value->members[1].key, "b");
    EXPECT_EQ(value->members[1].value.items.size(), 3u);
    // With a repeated key, find gives the later member. The first "a" is the number 1 and the
    // second an object, so is_object() below tells which one was returned.
    const JsonValue* last_a = value->find("a");
    ASSERT_NE(last_a, nullptr);
    EXPECT_TRUE(last_a->is_object());
    EXPECT_EQ(value->find("zz"), nullptr);
}

TEST(JsonReader, TypedReadersNameTheValueFound) {
    // Scalars are read before the type is judged, so their errors point at the last character:
    // "7.0" gives column 3. Arrays and objects are refused at the opening bracket without
    // consuming it, hence column 1 for " []" and column 0 for "{}". Text that is no JSON value
    // keeps its syntax error instead of a type error.
    struct Case {
        std::string text;
        char reader;  // s: string, b: bool, 3: u32, 6: u64
        std::string error;
    } cases[] = {
        {"\"1\"", '3', "invalid type: string \"1\", expected u32 at line 1 column 3"},
        {"4294967296", '3',
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", '3', "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"7.0", '3', "invalid type: floating point `7.0`, expected u32 at line 1 column 3"},
        {"-0", '6', "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"1e30", '6', "invalid type: floating point `1e30`, expected u64 at line 1 column 4"},
        {" []", '3', "invalid type: sequence, expected u32 at line 1 column 1"},
        {"{}", '6', "invalid type: map, expected u64 at line 1 column 0"},
        {"true", '3', "invalid type: boolean `true`, expected u32 at line 1 column 4"},
        {"5", 's', "invalid type: integer `5`, expected a string at line 1 column 1"},
        {"\"a\\\"\\n\"", 'b',
         "invalid type: string \"a\\\"\\n\", expected a boolean at line 1 column 7"},
        {"null", 'b', "invalid type: null, expected a boolean at line 1 column 4"},
        {"x", 's', "expected value at line 1 column 1"},
        {"", 'b', "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        JsonReader reader(c.text);
        // Stays empty when the read succeeds. No expected text in the table is empty, so an
        // unexpected success fails the comparison.
        std::string error;
        switch (c.reader) {
            case 's':
                if (auto r = reader.read_string(); !r) error = r.error().text();
                break;
            case 'b':
                if (auto r = reader.read_bool(); !r) error = r.error().text();
                break;
            case '3':
                if (auto r = reader.read_u32(); !r) error = r.error().text();
                break;
            case '6':
                if (auto r = reader.read_u64(); !r) error = r.error().text();
                break;
        }
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The largest u32 is accepted, the counterpart of 4294967296 in the table, which is one too
    // many.
    JsonReader ok("4294967295");
    auto max = ok.read_u32();
    ASSERT_TRUE(max);
    EXPECT_EQ(*max, 4294967295u);
}

TEST(JsonReader, FloatTextsAreShortestRoundTrip) {
    // Whole values keep a ".0" so the text still reads as a float. The table pins the change to
    // exponent form between 1e15, written out in full, and 1e16, and on the small side somewhere
    // between 0.001 and 1.5e-7.
    struct Case {
        double value;
        std::string text;
    } cases[] = {
        {7.0, "7.0"},
        {7.9, "7.9"},
        {0.0, "0.0"},
        {1e30, "1e30"},
        {1.5e-7, "1.5e-7"},
        {0.001, "0.001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456.5, "123456.5"},
        {-2.5, "-2.5"},
        {1.25e20, "1.25e20"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_float_text(c.value), c.text);
}

namespace {

struct Pair {
    std::string name;
    // The initial 0 is what a record without "count" ends up with, since the callback is then not
    // run for that member.
    std::uint32_t count = 0;
};

// A two-member record with a required name and a defaulted count.
JsonResult<Pair> read_pair(std::string_view text) {
    JsonReader reader(text);
    Pair pair;
    // The callback receives the position of the member in the list, 0 for name and 1 for count,
    // whatever order the text uses. It must read the value from the same reader, because the
    // record continues from where that read stops.
    KESTRAN_TRY_VOID(reader.read_record("struct Pair", {{"name", true}, {"count", false}},
                                        [&](std::size_t index) -> JsonResult<void> {
                                            if (index == 0) {
                                                KESTRAN_TRY_SET(pair.name, reader.read_string());
                                            } else {
                                                KESTRAN_TRY_SET(pair.count, reader.read_u32());
                                                // Stands for a check made on a value that was read
                                                // correctly. json_fail is given no position, so the
                                                // one in the final message is added later, while the
                                                // record is being read.
                                                if (pair.count == 13)
                                                    return json_fail("unlucky count");
                                            }
                                            return {};
                                        }));
    // read_record stops after the closing bracket, so only this call notices text behind it, such
    // as the x in {"name":"a"} x.
    KESTRAN_TRY_VOID(reader.finish());
    return pair;
}

}  // namespace

TEST(JsonReader, RecordsReadFromObjectsAndArrays) {
    struct Case {
        std::string text;
        std::string name;
        std::uint32_t count;
    } cases[] = {
        {R"({"name":"a","count":3})", "a", 3},
        {R"({"count":3,"name":"a"})", "a", 3},
        {R"({"name":"a"})", "a", 0},
        {R"({"name":"a","extra":{"deep":[1,{"x":null}]},"Name":5})", "a", 0},
        {R"({"n\u0061me":"escaped key"})", "escaped key", 0},
        {R"(["a", 3])", "a", 3},
        {R"(["a"])", "a", 0},
    };
    for (const auto& c : cases) {
        auto pair = read_pair(c.text);
        ASSERT_TRUE(pair) << c.text << ": " << pair.error().text();
        EXPECT_EQ(pair->name, c.name);
        EXPECT_EQ(pair->count, c.count);
    }
}

TEST(JsonReader, RecordErrorsInDocumentOrder) {
    // The columns show when each check happens. A duplicate is reported at the end of the second
    // key (column 18), before its value is read, while a missing member is known only at the
    // closing brace (column 11 for {"count":1}).
    struct Case {
        std::string text, error;
    } cases[] = {
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"count":1})", "missing field `name` at line 1 column 11"},
        {"{}", "missing field `name` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
        {R"(["a",1,2])", "trailing characters at line 1 column 8"},
        {R"(["a",1,])", "trailing comma at line 1 column 8"},
        {R"("a")", "invalid type: string \"a\", expected struct Pair at line 1 column 3"},
        {"null", "invalid type: null, expected struct Pair at line 1 column 4"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        // A member's own error is placed after its record's closing brace, or at the next token.
        {R"({"name":"a","count":13})", "unlucky count at line 1 column 23"},
        {R"({"name":"a","count":13 ,"x":1})", "unlucky count at line 1 column 23"},
        // An unknown member is still read: its syntax errors count.
        {R"({"name":"a","x":[1,}})", "expected value at line 1 column 20"},
        {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
        {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
    };
    for (const auto& c : cases) {
        auto pair = read_pair(c.text);
        ASSERT_FALSE(pair) << c.text;
        EXPECT_EQ(pair.error().text(), c.error) << c.text;
    }
}
