#include <iconv.h>

#include <cerrno>

#include "common/legacy_decoder.h"
#include "common/text.h"

namespace kestran {

namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

void append_code_point(std::string& out, char32_t c) {
    append_utf8(out, c);
}

// glibc converter names for the legacy encodings. The standard's GBK decoder is its gb18030
// decoder; its Shift_JIS and EUC-KR are the Windows code pages.
std::string_view iconv_name(std::string_view encoding) {
    if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
    if (encoding == "windows-874") return "CP874";
    if (encoding.starts_with("windows-")) return encoding;  // glibc knows WINDOWS-125x
    if (encoding == "macintosh") return "MACINTOSH";
    if (encoding == "x-mac-cyrillic") return "MAC-CYRILLIC";
    if (encoding == "GBK" || encoding == "gb18030") return "GB18030";
    if (encoding == "Big5") return "BIG5-HKSCS";
    if (encoding == "Shift_JIS") return "CP932";
    if (encoding == "EUC-KR") return "CP949";
    return encoding;
}

}  // namespace

std::string decode_legacy(std::string_view bytes, std::string_view encoding) {
    std::string name(iconv_name(encoding));
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(bytes);
    // Bytes the Windows code pages leave unassigned in 0x80-0x9F decode to the C1 control of
    // the same value in the standard's tables.
    const bool c1_fallback = encoding.starts_with("windows-") && encoding != "windows-874";

    std::string out;
    std::string buffer(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    auto drain = [&](char* start, char* end) {
        out.append(start, static_cast<std::size_t>(end - start));
    };

    while (in_left > 0) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        drain(buffer.data(), dst);
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            auto b = static_cast<unsigned char>(*in);
            if (c1_fallback && b >= 0x80 && b <= 0x9F) {
                append_code_point(out, b);
            } else {
                out += kReplacementChar;
            }
            ++in;
            --in_left;
            continue;
        }
        // EINVAL: the input ends inside a sequence.
        out += kReplacementChar;
        break;
    }
    // Converters that wait for combining marks hold their last character until flushed.
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    drain(buffer.data(), dst);
    iconv_close(cd);
    return out;
}

}  // namespace kestran
