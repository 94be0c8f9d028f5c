#include <windows.h>

#include "common/legacy_decoder.h"
#include "common/text.h"

// The Windows code pages stand in for the standard's tables. Where they differ:
// - ISO-8859-10, ISO-8859-14 and ISO-8859-16 have no code page on Windows: decoded as UTF-8.
// - Big5 is code page 950, without the HKSCS additions of the standard's Big5.
// - GBK and gb18030 are code page 54936; a system without it (Wine) falls back to 936, which
//   has no four-byte sequences.
// - EUC-JP is code page 20932 and ISO-2022-JP code page 50220, both without the standard's
//   handling of JIS X 0212 and of the half-width katakana escapes.
// - x-mac-cyrillic is code page 10017 (the standard's table is the Ukrainian revision of it).
// - Malformed multi-byte input becomes the code page's own replacement (one U+FFFD or a
//   default character per bad unit, as that code page does it), not one U+FFFD per error by
//   the standard's rules; single-byte code pages keep their best-fit characters for the few
//   bytes the standard leaves unassigned.
// Identical: windows-874 and windows-1250 to 1258 (bytes unassigned in 0x80-0x9F give the C1
// control of the same value, as in the standard), IBM866, ISO-8859-2 to -8 and -13, -15,
// KOI8-R, KOI8-U, macintosh, GBK/gb18030 (54936), Shift_JIS (932), EUC-KR (949).

namespace kestran {

namespace {

UINT code_page_of(std::string_view encoding) {
    struct Entry {
        std::string_view encoding;
        UINT code_page;
    };
    static constexpr Entry kPages[] = {
        {"IBM866", 866},        {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},
        {"ISO-8859-4", 28594},  {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},
        {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},  {"ISO-8859-8-I", 28598},
        {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
        {"KOI8-U", 21866},      {"macintosh", 10000},   {"x-mac-cyrillic", 10017},
        {"windows-874", 874},   {"windows-1250", 1250}, {"windows-1251", 1251},
        {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
        {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
        {"windows-1258", 1258}, {"GBK", 54936},         {"gb18030", 54936},
        {"Big5", 950},          {"EUC-JP", 20932},      {"ISO-2022-JP", 50220},
        {"Shift_JIS", 932},     {"EUC-KR", 949},
    };
    for (const auto& entry : kPages) {
        if (entry.encoding == encoding) return entry.code_page;
    }
    return 0;
}

}  // namespace

std::string decode_legacy(std::string_view bytes, std::string_view encoding) {
    UINT code_page = code_page_of(encoding);
    if (code_page == 54936 && !::IsValidCodePage(code_page)) code_page = 936;
    if (code_page == 0 || !::IsValidCodePage(code_page)) return utf8_lossy(bytes);
    if (bytes.empty()) return {};
    std::string out;
    // Large bodies go in pieces that end where a character ends, so the lengths fit an int.
    constexpr std::size_t kPiece = 1u << 28;
    while (!bytes.empty()) {
        std::size_t take = bytes.size();
        if (take > kPiece) {
            take = kPiece;
            while (take > 0 && ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[take - 1])))
                --take;
            if (take == 0) take = kPiece;
        }
        const int in_length = static_cast<int>(take);
        const int needed = ::MultiByteToWideChar(code_page, 0, bytes.data(), in_length, nullptr, 0);
        if (needed <= 0) return utf8_lossy(bytes);
        std::u16string wide(static_cast<std::size_t>(needed), u'\0');
        ::MultiByteToWideChar(code_page, 0, bytes.data(), in_length,
                              reinterpret_cast<wchar_t*>(wide.data()), needed);
        out += utf16_to_utf8_lossy(wide);
        bytes.remove_prefix(take);
    }
    return out;
}

}  // namespace kestran
