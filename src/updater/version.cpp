/*
 * Turns text such as `v1.2.3-rc.1+b7` into a Version and orders two of them. parse_version cuts
 * the text from the right, the build first and then the pre-release, so that the core is left as
 * three plain numbers. compare_versions relies on what the parser has already refused, and leaves
 * the build out of the order.
 */
#include <charconv>

#include "updater/updater.h"

namespace kestran::updater {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool identifier_chars(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Refuses a leading zero, so `0` passes and `07` does not; a value beyond 64 bits makes from_chars
// fail and also gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keeps empty parts, so `1..2` gives three and empty text gives one; the callers' checks then
// refuse them. The views point into `text`.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    const std::string invalid = "invalid version `" + std::string(text) + "`";
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == 'v' || rest[0] == 'V')) rest.remove_prefix(1);
    Version version;
    // The build goes first because it may hold a `-` itself: `1.0.0+a-b` has no pre-release.
    if (auto plus = rest.find('+'); plus != rest.npos) {
        const auto build = rest.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (!identifier_chars(part)) return fail(invalid);
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != rest.npos) {
        for (auto part : split(rest.substr(dash + 1), '.')) {
            // In a pre-release `01` is refused, but `0a` passes, since it is not a number.
            if (!identifier_chars(part) || (all_digits(part) && !number(part)))
                return fail(invalid);
            version.pre.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) return fail(invalid);
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return fail(invalid);
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A pre-release comes before its release.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() - b.pre.empty();
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // The unchecked dereferences need all-digit identifiers that number() accepts, which
            // parse_version ensures.
            if (int c = cmp(*number(x), *number(y))) return c;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // The shared identifiers are all equal here, so the longer list ranks higher: `alpha` before
    // `alpha.1`.
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace kestran::updater
