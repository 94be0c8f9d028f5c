/*
 * Checks, converts and trims UTF-8 text, with two private decoders doing the work. One decodes
 * forward from a position and drives validation, conversion and trimming at the start; the other
 * finds the last character by stepping back and then checks it with the forward one. Whether a bad
 * sequence is replaced, refused or ends the trimming is up to each caller. Functions that return
 * views point into the caller's bytes, which must outlive them.
 */
#include "common/text.h"

namespace kestran {

namespace {

// U+FFFD can also occur in valid text, so callers must test the valid flag, not compare the code
// with this value.
constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code;  // kReplacement when invalid
    // Bytes to step over, at least 1 from decode_step even for a bad sequence, so forward loops
    // advance. decode_last returns 0 for failure.
    std::size_t length;
    bool valid;
};

// One step of UTF-8 decoding; an invalid sequence consumes its maximal valid subpart (at least
// one byte), so each bad spot yields exactly one replacement character.
Decoded decode_step(std::string_view s, std::size_t pos) {
    // Needs pos < s.size(). The cast matters because char may be signed, which would make bytes
    // from 0x80 up negative.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    // The accepted range for the next byte. Some lead bytes narrow it for the second byte only.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t code;
    // C0 and C1 are left out because they could only encode values below 0x80, which take one
    // byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        code = b0 & 0x0F;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        code = b0 & 0x07;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (pos + i >= s.size()) return {kReplacement, i, false};
        const auto b = static_cast<unsigned char>(s[pos + i]);
        // The offending byte is not counted in the length, so it is decoded afresh: in E2 41 the
        // E2 is one bad spot and "A" survives.
        if (b < lo || b > hi) return {kReplacement, i, false};
        lo = 0x80;
        hi = 0xBF;
        // Each step adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, the euro sign.
        code = (code << 6) | (b & 0x3F);
    }
    return {code, i, true};
}

// Decodes the last character ending at `end`; length 0 when it is not valid UTF-8.
Decoded decode_last(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // A character has at most four bytes, so the search for its first byte stops after four steps.
    for (int k = 0; k < 4 && start > 0; ++k) {
        --start;
        const auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) != 0x80) {
            Decoded d = decode_step(s, start);
            // The character must end exactly at `end`: in "A" followed by 80, the step back
            // reaches "A", whose length 1 leaves the 80 unexplained.
            if (d.valid && start + d.length == end) return d;
            return {kReplacement, 0, false};
        }
    }
    return {kReplacement, 0, false};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are spaces of various widths; the zero-width space U+200B lies just
            // outside and is not trimmed.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        Decoded d = decode_step(text, pos);
        if (!d.valid || !is_unicode_white_space(d.code)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        Decoded d = decode_last(text, end);
        // Length 0 marks an invalid ending; stopping there also keeps the loop from running
        // without progress.
        if (d.length == 0 || !is_unicode_white_space(d.code)) break;
        end -= d.length;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        Decoded d = decode_step(bytes, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        Decoded d = decode_step(bytes, pos);
        if (d.valid) {
            out.append(bytes.substr(pos, d.length));
        } else {
            append_utf8(out, kReplacement);
        }
        pos += d.length;
    }
    return out;
}

// The end of the text and a bad sequence both give nullopt and leave `pos` alone; a caller tells
// them apart by comparing `pos` with the size.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    Decoded d = decode_step(text, pos);
    if (!d.valid) return std::nullopt;
    pos += d.length;
    return d.code;
}

// Does not check `c`: the caller must pass a code point that is no surrogate and at most U+10FFFF,
// or the output is not valid UTF-8.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Decoded d = decode_step(text, pos);
        if (!d.valid) return std::nullopt;
        pos += d.length;
        if (d.code >= 0x10000) {
            // U+1F600 leaves v = 0xF600: the upper ten bits give D83D, the lower ten DE00.
            const char32_t v = d.code - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.code));
        }
    }
    return out;
}

namespace {

template <bool Lossy>
std::optional<std::string> utf16_to_utf8_impl(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate counts only with a low one right after it; otherwise it falls to the
        // next branch as unpaired.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) |
                                        (text[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (!Lossy) return std::nullopt;
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    // The lossy variant has no path that returns nullopt, so the dereference holds.
    return *utf16_to_utf8_impl<true>(text);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    return utf16_to_utf8_impl<false>(text);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[cut] is in range because the text is longer than max_bytes. For "é" (C3 A9) and a limit
    // of 1, the cut falls on A9 and moves back to 0, giving an empty prefix.
    std::size_t cut = max_bytes;
    // Step back over continuation bytes so the cut never splits a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte characters lie outside A to Z, so UTF-8 text stays intact.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Folding ASCII case keeps the length, so texts of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace kestran
