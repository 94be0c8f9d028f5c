/*
 * Turns the raw bytes of a body into UTF-8 text, choosing the source encoding from a byte order
 * mark, then from the charset in the content type, then falling back to UTF-8. The charset is
 * taken out of the header, mapped through a sorted label table to one canonical encoding name, and
 * that name selects the decoder. UTF-16 and x-user-defined are decoded here; UTF-8 and the
 * remaining legacy encodings go to helpers. Malformed UTF-16 becomes replacement characters
 * instead of an error, and the only shared data is constant.
 */
#include "common/encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "common/legacy_decoder.h"
#include "common/text.h"

namespace kestran {

namespace {

// Maps one accepted spelling to the canonical name that decode_as compares against. Labels must be
// lower case, because the lookup lowers its key first.
struct Label {
    std::string_view label;
    std::string_view encoding;
};

// Every label of the Encoding Standard, sorted for binary search.
constexpr Label kLabels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"replacement", "replacement"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "Big5"},
};

// Compares neighbours with a strict less-than, so a duplicate label fails as well as a misplaced
// one. The order is by byte, not by number: "iso-8859-10" comes before "iso-8859-2".
constexpr bool labels_sorted() {
    for (std::size_t i = 1; i < std::size(kLabels); ++i) {
        if (!(kLabels[i - 1].label < kLabels[i].label)) return false;
    }
    return true;
}
// Stops the build when a new entry is put in the wrong place; otherwise the binary search could
// silently miss labels.
static_assert(labels_sorted());

// U+FFFD in UTF-8.
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Independent of the locale, and unlike std::isspace it does not count the vertical tab.
bool is_ascii_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Returns a view into the caller's text, so that text must outlive the result. Input made only of
// spaces gives an empty view.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

void append_code_point(std::string& out, char32_t c) {
    append_utf8(out, c);
}

// Reads the bytes as 16-bit units and joins surrogate pairs. A lead surrogate is held back in lead
// until the next unit shows whether it has its partner. The byte order mark is expected to be gone
// already; decode_body_text strips it.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    std::optional<char16_t> lead;
    std::size_t i = 0;
    // Stops before an odd last byte: with 5 bytes the loop ends at i = 4, and the check after it
    // sees the leftover.
    for (; i + 1 < bytes.size(); i += 2) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        auto unit = static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
        if (lead) {
            // A trail surrogate completes the pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_code_point(out, 0x10000 + ((static_cast<char32_t>(*lead) - 0xD800) << 10) +
                                           (unit - 0xDC00));
                lead.reset();
                continue;
            }
            // The held lead had no partner and becomes one replacement character. The current unit
            // is not consumed with it but goes on to the checks below, so D83D 0041 yields U+FFFD
            // followed by "A", and a second lead in a row is held in its turn.
            out += kReplacementChar;
            lead.reset();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A trail surrogate with no lead before it.
            out += kReplacementChar;
        } else {
            append_code_point(out, unit);
        }
    }
    // A dangling byte or lead surrogate at the end is one error.
    if (lead || i < bytes.size()) out += kReplacementChar;
    return out;
}

// ASCII bytes stay as they are, and the upper half moves to the private use range U+F780 to
// U+F7FF, so every byte can be told apart in the result.
std::string decode_x_user_defined(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            // For example, 0xA5 becomes 0xF780 + 0x25 = U+F7A5.
            append_code_point(out, 0xF780 + (b - 0x80));
        }
    }
    return out;
}

// Expects the canonical spelling from the table, since the comparison is exact: "utf-8" in lower
// case would not match the first line.
std::string decode_as(std::string_view bytes, std::string_view encoding) {
    if (encoding == "UTF-8") return utf8_lossy(bytes);
    if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
    if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
    // A body in one of these encodings is not decoded at all: whatever its length, it becomes a
    // single U+FFFD, and only an empty body stays empty.
    if (encoding == "replacement")
        return bytes.empty() ? std::string() : std::string(kReplacementChar);
    if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
    // Takes every table encoding not handled above, such as windows-1252 or Shift_JIS.
    return decode_legacy(bytes, encoding);
}

}  // namespace

// Ignores case and surrounding ASCII spaces, so " Latin1 " finds "windows-1252". An empty or
// unknown label gives nullopt, and the caller decides what to fall back to.
std::optional<std::string> encoding_for_label(std::string_view label) {
    std::string key = ascii_lower(trim_ascii(label));
    auto it =
        std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                         [](const Label& entry, const std::string& k) { return entry.label < k; });
    // lower_bound gives the first label not below the key, which need not be equal: "utf-7" lands
    // on "utf-8" and has to be refused here.
    if (it == std::end(kLabels) || it->label != key) return std::nullopt;
    return std::string(it->encoding);
}

// Walks the parameters after the media type and returns the value of the first one named charset,
// as written and not checked against the table. In "text/html; charset=latin1" the search starts
// at the ";" at index 9, finds the "=" at 18 and returns "latin1". Without such a parameter the
// result is nullopt.
std::optional<std::string> charset_from_content_type(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    // At the top of each round pos stands on a ";", or is npos or the end of the text when nothing
    // is left.
    while (pos != std::string_view::npos && pos < content_type.size()) {
        ++pos;  // past ';'
        std::size_t end_name = pos;
        while (end_name < content_type.size() && content_type[end_name] != '=' &&
               content_type[end_name] != ';') {
            ++end_name;
        }
        std::string_view name = trim_ascii(content_type.substr(pos, end_name - pos));
        // A parameter without "=" has no value; go on from its ";" or, at the end of the text, let
        // the loop finish.
        if (end_name >= content_type.size() || content_type[end_name] == ';') {
            pos = end_name;
            continue;
        }
        std::size_t v = end_name + 1;
        std::string value;
        std::size_t next;
        // A quoted value is read character by character, because a ";" inside the quotes belongs
        // to it and must not end the parameter.
        if (v < content_type.size() && content_type[v] == '"') {
            ++v;
            while (v < content_type.size() && content_type[v] != '"') {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not close the value. A lone backslash at the very end is kept.
                if (content_type[v] == '\\' && v + 1 < content_type.size()) ++v;
                value += content_type[v];
                ++v;
            }
            // Anything between the closing quote and the next ";" is skipped. If the quote is
            // never closed, v is at the end and this gives npos.
            next = content_type.find(';', v);
        } else {
            next = content_type.find(';', v);
            value = std::string(trim_ascii(content_type.substr(
                v, next == std::string_view::npos ? std::string_view::npos : next - v)));
        }
        // Checked only after the value has been read, so that next is already past a quoted ";"
        // when another parameter is skipped.
        if (ascii_iequals(name, "charset")) return value;
        pos = next;
    }
    return std::nullopt;
}

// Always yields text: a missing content type, one without a charset and an unknown charset are all
// read as UTF-8.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
    // A byte order mark outranks the declared charset and is cut off, so it does not appear in the
    // text. The three marks begin with different bytes, so at most one of these tests can match.
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    std::string encoding = "UTF-8";
    if (content_type) {
        if (auto charset = charset_from_content_type(*content_type)) {
            // An unknown label leaves the UTF-8 default in place.
            if (auto known = encoding_for_label(*charset)) encoding = std::move(*known);
        }
    }
    return decode_as(bytes, encoding);
}

}  // namespace kestran
