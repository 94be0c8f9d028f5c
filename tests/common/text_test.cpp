/*
 * Checks the text helpers on UTF-8 and UTF-16 input, and the wording of system error messages.
 * Inputs are written as escapes or raw bytes where the exact encoding matters, because the cases
 * turn on where a character begins and ends. Malformed input is covered for both kinds of helper:
 * the strict ones refuse it and the lossy ones put in replacement characters.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/io_error.h"

using namespace kestran;

TEST(Trim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  abc \t\n", "abc"},
        {"\u00A0abc\u00A0", "abc"},
        {"\u2003\u3000abc\u2028\u0085", "abc"},
        {"\u1680\u202F\u205Fa b\u2009", "a b"},
        {"   ", ""},
        {"", ""},
        {"a\u00A0b", "a\u00A0b"},
        // Zero-width space and BOM are not White_Space.
        {"\u200Babc\uFEFF", "\u200Babc\uFEFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Trim, LeavesInvalidBytesAtTheEnds) {
    EXPECT_EQ(trim(" \xFF x \xC3"), "\xFF x \xC3");
    // E2 80 is how U+2003 and U+2028 begin, but without a third byte it is no white space and must
    // stay.
    EXPECT_EQ(trim_end("x \xE2\x80"), "x \xE2\x80");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    // Bytes that begin a valid sequence are replaced together, so E2 82 gives one mark. In C0 AF,
    // ED A0 80 and F4 90 80 80 no two bytes can start a valid character, so each byte gets its
    // own.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "abc"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one
        {"\xE2\x82"
         "A",
         "\uFFFD"
         "A"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong: two
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: three
        {"\xF0\x9F\x98\x80", "\U0001F600"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_TRUE(is_valid_utf8("Привет \U0001F600"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
}

TEST(Utf16, RoundTripsAndRejectsUnpairedSurrogates) {
    const std::string text = "Ключ \U0001F511 key";
    auto wide = utf8_to_utf16(text);
    ASSERT_TRUE(wide);
    // Four letters, a space, two units for the key symbol, a space and three letters make 11.
    EXPECT_EQ(wide->size(), 11u);  // the astral character takes two units
    EXPECT_EQ(utf16_to_utf8(*wide), text);
    EXPECT_FALSE(utf8_to_utf16("\xFF"));

    std::u16string lone = u"a";
    lone.push_back(static_cast<char16_t>(0xD800));
    EXPECT_FALSE(utf16_to_utf8(lone));
    EXPECT_EQ(utf16_to_utf8_lossy(lone), "a\uFFFD");
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
    const std::string cyr = "ab\u0416";  // 2 + 2 bytes
    // Byte 3 falls inside the two-byte letter, so the cut moves back to 2.
    EXPECT_EQ(utf8_prefix(cyr, 3), "ab");
    EXPECT_EQ(utf8_prefix(cyr, 4), cyr);
    EXPECT_EQ(utf8_prefix("\U0001F600", 3), "");
}

TEST(IoErrorText, NamesTheSystemMessageAndCode) {
#ifdef _WIN32
    // Windows codes; an errno from the C library names the Windows code it stands for.
    EXPECT_TRUE(io_error_text(2).ends_with(". (os error 2)")) << io_error_text(2);
    // Errno 13 is EACCES, which corresponds to Windows code 5, access denied.
    EXPECT_EQ(io_error_text(std::error_code(13, std::generic_category())), io_error_text(5));
#else
    EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(io_error_text(std::error_code(13, std::generic_category())),
              "Permission denied (os error 13)");
#endif
}
