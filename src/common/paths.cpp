/*
 * Works on Windows and POSIX paths as plain text, with no file system access: it finds the prefix,
 * joins, folds "." and "..", tests whether one path lies under another, and picks out names
 * Windows cannot store. Each family first splits a path into views of its names, then rebuilds or
 * compares those lists, so the text passed in must outlive the split. contained_join ties the
 * steps together: join, normalize the result, then compare it with the normalized folder. Both
 * families compile on either platform; contained_join alone chooses between them.
 */
#include "common/paths.h"

#include <cctype>

#include "common/text.h"

namespace kestran::paths {

namespace {

bool is_win_sep(char c) {
    return c == '\\' || c == '/';
}
bool is_ascii_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text up to the next separator; verbatim paths know only "\".
std::string_view next_component(std::string_view path, bool verbatim) {
    std::size_t i = 0;
    while (i < path.size() && !(verbatim ? path[i] == '\\' : is_win_sep(path[i]))) ++i;
    // Without a separator this is the whole text; when the text starts with one it is empty, which
    // windows_prefix uses to notice a missing server or share.
    return path.substr(0, i);
}

// A Windows path cut into prefix, root and names. The views point into the path given to
// split_windows and own nothing.
struct WindowsParts {
    WindowsPrefix prefix;
    std::string_view prefix_text;
    // Tells "C:\a" (true) from "C:a" (false), which is relative to the current folder of that
    // drive.
    bool root = false;
    std::vector<std::string_view> names;  // raw, "." and ".." included
};

WindowsParts split_windows(std::string_view path) {
    WindowsParts parts;
    parts.prefix = windows_prefix(path);
    parts.prefix_text = path.substr(0, parts.prefix.length);
    std::string_view rest = path.substr(parts.prefix.length);
    parts.root = !rest.empty() && is_win_sep(rest.front());
    // A share or device names its own root even when no separator follows.
    if (parts.prefix.kind == PrefixKind::Unc || parts.prefix.kind == PrefixKind::Device)
        parts.root = true;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_win_sep(rest[i])) ++i;
        std::size_t start = i;
        while (i < rest.size() && !is_win_sep(rest[i])) ++i;
        // Runs of separators and a trailing one yield no empty names: "a//b/" gives "a" and "b".
        if (i > start) parts.names.push_back(rest.substr(start, i - start));
    }
    return parts;
}

// Folds "." and ".." by text alone. A ".." with nothing left to remove is dropped, so "a/../../b"
// becomes "b" and the result holds no ".." at all, for relative paths too.
std::vector<std::string_view> resolve_names(const std::vector<std::string_view>& names) {
    std::vector<std::string_view> out;
    for (auto name : names) {
        if (name == ".") continue;
        if (name == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(name);
    }
    return out;
}

// Prefixes match when they have the same kind and length and agree byte by byte, with "/" equal to
// "\". Letter case is ignored for drive letters alone: "c:" equals "C:", but two shares must be
// spelled alike.
bool prefixes_equal(const WindowsParts& a, const WindowsParts& b) {
    if (a.prefix.kind != b.prefix.kind) return false;
    std::string_view x = a.prefix_text, y = b.prefix_text;
    if (x.size() != y.size()) return false;
    const bool drive =
        a.prefix.kind == PrefixKind::Disk || a.prefix.kind == PrefixKind::VerbatimDisk;
    for (std::size_t i = 0; i < x.size(); ++i) {
        char cx = x[i], cy = y[i];
        if (is_win_sep(cx) && is_win_sep(cy)) continue;
        if (drive && is_ascii_alpha(cx) && is_ascii_alpha(cy)) {
            if (std::toupper(static_cast<unsigned char>(cx)) !=
                std::toupper(static_cast<unsigned char>(cy)))
                return false;
            continue;
        }
        if (cx != cy) return false;
    }
    return true;
}

// One step of a path, so that prefix, root and names can be compared in a single loop. A Root
// carries no text.
struct Component {
    enum Kind { Prefix, Root, Name } kind;
    std::string_view text;
};

std::vector<Component> component_list(const WindowsParts& parts) {
    std::vector<Component> out;
    if (parts.prefix.kind != PrefixKind::None)
        out.push_back({Component::Prefix, parts.prefix_text});
    if (parts.root) out.push_back({Component::Root, {}});
    for (auto name : parts.names) out.push_back({Component::Name, name});
    return out;
}

std::vector<std::string_view> split_posix(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        if (i > start) names.push_back(path.substr(start, i - start));
    }
    return names;
}

// Compares whole names, so "mods2" does not count as lying under "mods". An empty base matches any
// list.
template <typename Names>
bool names_start_with(const Names& path, const Names& base) {
    if (base.size() > path.size()) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (path[i] != base[i]) return false;
    }
    return true;
}

}  // namespace

// Finds the kind of prefix and its length in bytes, without the separator that follows: "C:\a"
// gives Disk and 2, "\\server\share\x" gives Unc and 14. The verbatim and device forms are tested
// before the plain share because they also begin with two separators.
WindowsPrefix windows_prefix(std::string_view p) {
    if (p.size() >= 2 && is_win_sep(p[0]) && is_win_sep(p[1])) {
        if (p.size() >= 4 && p.substr(0, 4) == "\\\\?\\") {
            std::string_view r = p.substr(4);
            if (r.substr(0, 4) == "UNC\\") {
                std::string_view after = r.substr(4);
                std::string_view server = next_component(after, true);
                // The 8 bytes are "\\?\UNC\". The share and the separator before it are added only
                // when something follows the server.
                std::size_t len = 8 + server.size();
                if (len < p.size()) {
                    std::string_view share = next_component(p.substr(len + 1), true);
                    len += 1 + share.size();
                }
                return {PrefixKind::VerbatimUnc, len};
            }
            // The drive must be the whole component, so "\\?\C:\x" is a VerbatimDisk of length 6,
            // while "\\?\C:x" falls through to Verbatim with "C:x" inside its prefix.
            if (r.size() >= 2 && is_ascii_alpha(r[0]) && r[1] == ':' &&
                (r.size() == 2 || r[2] == '\\'))
                return {PrefixKind::VerbatimDisk, 6};
            return {PrefixKind::Verbatim, 4 + next_component(r, true).size()};
        }
        if (p.size() >= 4 && p[2] == '.' && is_win_sep(p[3])) {
            return {PrefixKind::Device, 4 + next_component(p.substr(4), false).size()};
        }
        std::string_view rest = p.substr(2);
        std::string_view server = next_component(rest, false);
        // A share needs both a server and a share name. "\\server" alone has no prefix and is
        // later split as a rooted path with one name.
        if (!server.empty() && server.size() < rest.size()) {
            std::string_view share = next_component(rest.substr(server.size() + 1), false);
            if (!share.empty()) return {PrefixKind::Unc, 2 + server.size() + 1 + share.size()};
        }
        return {};
    }
    if (p.size() >= 2 && is_ascii_alpha(p[0]) && p[1] == ':') return {PrefixKind::Disk, 2};
    return {};
}

// A name with its own prefix replaces the base altogether, even a drive-relative one such as
// "D:x". Nothing is normalized here, so ".." survives into the result.
std::string windows_join(std::string_view base, std::string_view name) {
    if (windows_prefix(name).kind != PrefixKind::None) return std::string(name);
    const WindowsPrefix base_prefix = windows_prefix(base);
    // A rooted name keeps just the prefix of the base: "C:\games" with "\mods" gives "C:\mods".
    if (!name.empty() && is_win_sep(name.front())) {
        std::string out(base.substr(0, base_prefix.length));
        out += name;
        return out;
    }
    bool need_sep = !base.empty() && !is_win_sep(base.back());
    // "C:" with "a" must stay "C:a"; a separator would turn a drive-relative path into one from
    // the root of the drive.
    if (base_prefix.kind == PrefixKind::Disk && base.size() == base_prefix.length) need_sep = false;
    std::string out(base);
    if (need_sep) out += '\\';
    out += name;
    return out;
}

std::string windows_normalize(std::string_view path) {
    const WindowsParts parts = split_windows(path);
    std::string out(parts.prefix_text);
    const bool verbatim = parts.prefix.kind == PrefixKind::Verbatim ||
                          parts.prefix.kind == PrefixKind::VerbatimUnc ||
                          parts.prefix.kind == PrefixKind::VerbatimDisk;
    // At this point the text holds the prefix alone. In verbatim paths "/" is an ordinary
    // character, so their prefix is left as written.
    if (!verbatim) {
        for (char& c : out) {
            if (c == '/') c = '\\';
        }
    }
    // Shares and devices have root set by split_windows, so "//server/share" becomes
    // "\\server\share\", with or without a separator at its end.
    if (parts.root) out += '\\';
    const bool bare_drive = parts.prefix.kind == PrefixKind::Disk && !parts.root;
    bool first = true;
    for (auto name : resolve_names(parts.names)) {
        // Keeps "C:a\b" from becoming "C:\a\b": the separator is left out before the first name
        // alone.
        const bool after_bare_drive = first && bare_drive;
        if (!out.empty() && out.back() != '\\' && !after_bare_drive) out += '\\';
        out += name;
        first = false;
    }
    return out;
}

// Neither path is normalized here, so a ".." counts as an ordinary name; callers normalize first.
// Names must match byte for byte, case included. An empty base has no components and matches every
// path.
bool windows_starts_with(std::string_view path, std::string_view base) {
    const WindowsParts p = split_windows(path);
    const WindowsParts b = split_windows(base);
    // Compared as component lists: the prefix, then the root, then the names.
    std::vector<Component> pc = component_list(p), bc = component_list(b);
    if (bc.size() > pc.size()) return false;
    for (std::size_t i = 0; i < bc.size(); ++i) {
        if (pc[i].kind != bc[i].kind) return false;
        // The comparison needs the prefix kind, which a Component does not carry, so it goes back
        // to the split parts.
        if (bc[i].kind == Component::Prefix && !prefixes_equal(p, b)) return false;
        if (bc[i].kind == Component::Name && pc[i].text != bc[i].text) return false;
    }
    return true;
}

namespace {

// Letter case and extension do not matter: "con.txt" and "NUL .log" are device names, "console" is
// not. Of the numbered ports, digits 1 to 9 count, so "COM1" matches and "COM0" and "COM10" do
// not.
bool is_device_name(std::string_view component) {
    // The name before the first dot, without trailing blanks, is what the system matches.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto upper = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string word = upper(stem);
    if (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL") return true;
    if (word.size() < 4) return false;
    const std::string_view head = std::string_view(word).substr(0, 3);
    if (head != "COM" && head != "LPT") return false;
    const std::string_view tail = std::string_view(word).substr(3);
    if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
    // Superscript one, two and three in UTF-8.
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

// Upper case of a code point, for the letters windows_fold_case covers.
char32_t upper_letter(char32_t c) {
    // In these blocks capital and small letters alternate, capital first, so an odd distance from
    // the start marks a small letter: 0x101 is one past 0x100 and maps to 0x100. Each range starts
    // on a capital, since the pairing flips between blocks.
    auto odd_lower = [&](char32_t first, char32_t last) {
        return c >= first && c <= last && (c - first) % 2 == 1;
    };
    if (c >= U'a' && c <= U'z') return c - 32;
    if (c < 0x80) return c;
    // 0xF7 is the division sign, which sits among the small letters but has no capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (odd_lower(0x100, 0x12F) || odd_lower(0x132, 0x137) || odd_lower(0x139, 0x148) ||
        odd_lower(0x14A, 0x177) || odd_lower(0x179, 0x17E))
        return c - 1;
    // Must come before the range below, which would turn 0x3C2 into the unassigned 0x3A2.
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3CB)) return c - 32;
    if (c == 0x3AC) return 0x386;
    // The accented Greek letters lie at other distances from their capitals: 0x3AD less 37 is
    // 0x388, and 0x3CD less 63 is 0x38E.
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c >= 0x3CD && c <= 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    if (odd_lower(0x460, 0x481) || odd_lower(0x48A, 0x4BF)) return c - 1;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;  // fullwidth
    return c;
}

}  // namespace

std::optional<std::string_view> windows_unstorable_component(std::string_view name) {
    // A drive or share is the path rules' to judge.
    std::size_t i = windows_prefix(name).length;
    while (i < name.size()) {
        while (i < name.size() && is_win_sep(name[i])) ++i;
        const std::size_t start = i;
        while (i < name.size() && !is_win_sep(name[i])) ++i;
        const std::string_view component = name.substr(start, i - start);
        // "." and ".." end in a dot but are steps rather than stored names, so they are passed
        // over before the trailing dot test.
        if (component.empty() || component == "." || component == "..") continue;
        // With the prefix already skipped, a colon here cannot belong to a leading drive: "C:\a:b"
        // yields "a:b". The first offending component is returned as a view into the given name.
        if (component.find(':') != std::string_view::npos || component.back() == '.' ||
            component.back() == ' ' || is_device_name(component))
            return component;
    }
    return std::nullopt;
}

std::string windows_fold_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // On success the call moves i past the character, which is what advances the loop.
        auto c = decode_utf8_at(utf8, i);
        if (!c) {
            out += utf8[i++];  // a broken byte stays as it is
            continue;
        }
        append_utf8(out, upper_letter(*c));
    }
    return out;
}

// An absolute name replaces the base. An empty name still adds the separator: "a" with "" gives
// "a/".
std::string posix_join(std::string_view base, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    std::string out(base);
    if (!base.empty() && base.back() != '/') out += '/';
    out += name;
    return out;
}

// "/a/./b/../c" becomes "/a/c" and "/../x" becomes "/x". A relative path that folds away entirely
// gives an empty string, which contained_join checks for.
std::string posix_normalize(std::string_view path) {
    const bool root = !path.empty() && path.front() == '/';
    std::string out = root ? "/" : "";
    for (auto name : resolve_names(split_posix(path))) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += name;
    }
    return out;
}

bool posix_starts_with(std::string_view path, std::string_view base) {
    const bool path_root = !path.empty() && path.front() == '/';
    const bool base_root = !base.empty() && base.front() == '/';
    const auto path_names = split_posix(path);
    const auto base_names = split_posix(base);
    // An absolute base can hold absolute paths alone. The root must be compared apart from the
    // names, because split_posix gives the same list for "/a" and "a".
    if (base_root) return path_root && names_start_with(path_names, base_names);
    if (base_names.empty()) return true;
    return !path_root && names_start_with(path_names, base_names);
}

// Joins a name to a folder and returns the normalized path, or nullopt when it leaves the folder.
// With "/srv/mods", "a/../b" gives "/srv/mods/b" and "../x" is refused. An empty name gives the
// folder itself, and an absolute name is accepted when it lies inside the folder.
std::optional<std::string> contained_join(std::string_view folder, std::string_view name) {
    // System calls that take C strings stop at a null byte, so the path opened would differ from
    // the path compared.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if constexpr (std::filesystem::path::preferred_separator == '\\') {
        const std::string base = windows_normalize(folder);
        // A folder with no components would contain every path.
        if (base.empty()) return std::nullopt;
        // The join must be normalized before the test, or "mods\..\x" would still begin with
        // "mods".
        std::string joined = windows_normalize(windows_join(folder, name));
        if (!windows_starts_with(joined, base)) return std::nullopt;
        return joined;
    } else {
        // A drive or share never lies inside a POSIX folder; refusing it keeps the outcome
        // the same as on Windows.
        if (windows_prefix(name).kind != PrefixKind::None) return std::nullopt;
        const std::string base = posix_normalize(folder);
        if (base.empty()) return std::nullopt;
        std::string portable(name);
        // Backslashes become separators before normalizing, so "..\x" is resolved as a step
        // upwards here as it is on Windows.
        for (char& c : portable) {
            if (c == '\\') c = '/';
        }
        std::string joined = posix_normalize(posix_join(folder, portable));
        if (!posix_starts_with(joined, base)) return std::nullopt;
        return joined;
    }
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // A path built from char8_t text is read as UTF-8 on each platform, whereas plain char text on
    // Windows would be read in the system code page.
    std::u8string u8(text.size(), u8'\0');
    for (std::size_t i = 0; i < text.size(); ++i) u8[i] = static_cast<char8_t>(text[i]);
    return std::filesystem::path(u8);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace kestran::paths
