/*
 * Checks how body bytes become UTF-8 text, from the declared charset down to broken input. A label
 * is first pulled out of a Content-Type value as written, then mapped to a canonical encoding
 * name, and the decoder uses both steps unless a byte order mark decides. The label tests cover
 * each step by itself, and the decode tests run the whole path. Inputs are spelled as byte escapes
 * so that the result doesn't depend on the source encoding.
 */
#include "common/encoding.h"

#include <gtest/gtest.h>

using kestran::charset_from_content_type;
using kestran::decode_body_text;
using kestran::encoding_for_label;

TEST(EncodingLabels, AliasesCaseAndWhitespace) {
    const std::pair<const char*, const char*> cases[] = {
        {"cp1251", "windows-1251"},
        {" UTF8 ", "UTF-8"},
        {"latin1", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"\tKoi8-R\n", "KOI8-R"},
        {"utf-16", "UTF-16LE"},
        {"sjis", "Shift_JIS"},
        {"gb2312", "GBK"},
        {"iso-2022-kr", "replacement"},
        {"x-user-defined", "x-user-defined"},
        {"logical", "ISO-8859-8-I"},
    };
    for (const auto& [label, encoding] : cases)
        EXPECT_EQ(encoding_for_label(label), encoding) << label;
    EXPECT_FALSE(encoding_for_label(""));
    EXPECT_FALSE(encoding_for_label("utf-7"));
    // The literal is split because a hex escape takes as many hex digits as follow: joined, "\xA0"
    // and "8" would be read as one escape.
    EXPECT_FALSE(
        encoding_for_label("utf\xC2\xA0"
                           "8"));  // only ASCII white space is trimmed
}

TEST(EncodingLabels, CharsetParameter) {
    EXPECT_EQ(charset_from_content_type("text/html; charset=windows-1251"), "windows-1251");
    // The quotes go, but the label stays as sent: "cp1251" becomes "windows-1251" only in
    // encoding_for_label.
    EXPECT_EQ(charset_from_content_type("text/html;charset=\"cp1251\";q=1"), "cp1251");
    EXPECT_EQ(charset_from_content_type("text/plain; format=flowed; CHARSET = koi8-r "), "koi8-r");
    EXPECT_EQ(charset_from_content_type("text/plain; name=\"a;b\"; charset=utf-8"), "utf-8");
    EXPECT_FALSE(charset_from_content_type("text/html"));
    // The parameter name has to match in full; a name that merely begins with "charset" doesn't
    // count.
    EXPECT_FALSE(charset_from_content_type("text/html; charsetx=utf-8"));
}

TEST(EncodingDecode, CharsetBomAndFallbacks) {
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
    EXPECT_EQ(decode_body_text(cp1251, "text/html; charset=windows-1251"), "Привет");
    EXPECT_EQ(decode_body_text(cp1251, "text/html; charset=\"CP1251\""), "Привет");
    // Without a charset the bytes are taken as UTF-8; none of them is valid there.
    EXPECT_EQ(decode_body_text(cp1251, "text/html"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decode_body_text(cp1251, "text/html; charset=no-such-thing"),
              decode_body_text(cp1251, std::nullopt));

    // A byte order mark outranks the declared charset and is removed.
    EXPECT_EQ(decode_body_text("\xEF\xBB\xBFok", "text/plain; charset=windows-1251"), "ok");
    // The length is passed because the text holds zero bytes; built from the bare literal, the
    // string would end after "h".
    EXPECT_EQ(decode_body_text(std::string("\xFF\xFEh\0i\0", 6), std::nullopt), "hi");
    EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0h\0i", 6), "text/plain; charset=utf-8"),
              "hi");
    // A little-endian surrogate pair, D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(decode_body_text(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), std::nullopt),
              "\U0001F600");

    // latin1 means windows-1252 here, so 0x80 is the euro sign, while the unassigned 0x81 passes
    // through as U+0081.
    EXPECT_EQ(decode_body_text("caf\xE9 \x80 \x81", "text/plain; charset=latin1"), "café € \u0081");
    EXPECT_EQ(decode_body_text("\xD4\xC5\xD3\xD4", "text/plain; charset=koi8-r"), "тест");
    EXPECT_EQ(decode_body_text("\x82\xA0\x82\xA2", "text/plain; charset=shift_jis"), "あい");
    // Bytes from 0x80 up map to U+F780 plus their distance from 0x80, so 0xFF gives U+F7FF.
    EXPECT_EQ(decode_body_text("a\x80\xFF", "text/plain; charset=x-user-defined"), "a\uF780\uF7FF");
    // This label selects the replacement encoding: a non-empty body collapses to one U+FFFD,
    // whatever its length, and an empty one stays empty.
    EXPECT_EQ(decode_body_text("anything", "text/plain; charset=hz-gb-2312"), "\uFFFD");
    EXPECT_EQ(decode_body_text("", "text/plain; charset=hz-gb-2312"), "");
}

TEST(EncodingDecode, MalformedSequencesBecomeReplacementCharacters) {
    const std::pair<std::string, std::string> utf8[] = {
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x82", "\uFFFD"},  // truncated sequence: one maximal subpart
        {"\xE2\x82x", "\uFFFDx"},
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE2\x82\xAC", "€"},
    };
    for (const auto& [bytes, text] : utf8) EXPECT_EQ(decode_body_text(bytes, std::nullopt), text);

    // UTF-16: an unpaired surrogate and a dangling last byte.
    EXPECT_EQ(decode_body_text(std::string("\xFF\xFE\x00\xD8"
                                           "a\0",
                                           6),
                               std::nullopt),
              "\uFFFDa");
    EXPECT_EQ(decode_body_text(std::string("\xFF\xFE"
                                           "a\0b",
                                           5),
                               std::nullopt),
              "a\uFFFD");
    // Here the charset parameter alone selects UTF-16LE, with no mark in the bytes; DC00 is a low
    // surrogate with no high one before it.
    EXPECT_EQ(decode_body_text(std::string("a\0\x00\xDC", 4), "text/plain; charset=utf-16le"),
              "a\uFFFD");

    // A legacy multi-byte encoding cut in the middle of a character.
#ifdef _WIN32
    // Code page 932 gives its own default character, not the standard's U+FFFD.
    EXPECT_EQ(decode_body_text("\x82\xA0\x82", "text/plain; charset=shift_jis"), "あ・");
#else
    EXPECT_EQ(decode_body_text("\x82\xA0\x82", "text/plain; charset=shift_jis"), "あ\uFFFD");
#endif
}
