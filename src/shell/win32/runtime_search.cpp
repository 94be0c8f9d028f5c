/*
 * Picks the WebView2 library to load, reaching the registry and the disk through the callbacks it
 * is given. An installed candidate goes from folder to version, floor check, library path and
 * existence test, and the first to pass wins; a fixed folder skips the version steps. Paths are
 * joined after trailing separators are cut, so a folder may end in a backslash or not.
 */
#include "shell/win32/runtime_search.h"

#include <charconv>

namespace kestran::shell::win32 {

namespace {

std::string_view trim_separators(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    return folder;
}

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
    RuntimeVersion version{};
    for (std::size_t part = 0; part < version.size(); ++part) {
        const auto end = text.find('.');
        const std::string_view number = text.substr(0, end);
        // Nine digits reach at most 999999999, which fits 32 bits, so from_chars cannot overflow;
        // an empty part, as in "86..616.0", is refused too.
        if (number.empty() || number.size() > 9) return std::nullopt;
        auto [rest, error] =
            std::from_chars(number.data(), number.data() + number.size(), version[part]);
        // from_chars stops at the first non-digit: "12a" yields 12 but leaves rest short of the
        // end.
        if (error != std::errc{} || rest != number.data() + number.size()) return std::nullopt;
        const bool last = part + 1 == version.size();
        // The fourth part must be the one without a dot after it: "86.0.616" fails at part 2,
        // "86.0.616.0.1" at part 3.
        if (last != (end == std::string_view::npos)) return std::nullopt;
        if (!last) text.remove_prefix(end + 1);
    }
    return version;
}

std::string runtime_dll_path(std::string_view folder) {
    return std::string(trim_separators(folder)) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::optional<RuntimeVersion> folder_version(std::string_view folder) {
    folder = trim_separators(folder);
    const auto slash = folder.find_last_of("\\/");
    return parse_runtime_version(slash == std::string_view::npos ? folder
                                                                 : folder.substr(slash + 1));
}

std::optional<RuntimeChoice> choose_installed_runtime(
    const std::function<std::optional<std::string>(Hive)>& read_folder,
    const std::function<bool(const std::string&)>& file_exists) {
    for (Hive hive : {Hive::Machine, Hive::User}) {
        auto folder = read_folder(hive);
        if (!folder || folder->empty()) continue;
        auto version = folder_version(*folder);
        if (!version || *version < RUNTIME_FLOOR) continue;
        std::string dll = runtime_dll_path(*folder);
        if (!file_exists(dll)) continue;
        return RuntimeChoice{std::move(dll), 0};
    }
    return std::nullopt;
}

std::optional<RuntimeChoice> choose_fixed_runtime(
    std::string_view folder, const std::function<bool(const std::string&)>& file_exists) {
    if (trim_separators(folder).empty()) return std::nullopt;
    std::string dll = runtime_dll_path(folder);
    if (!file_exists(dll)) return std::nullopt;
    return RuntimeChoice{std::move(dll), 1};
}

std::string user_data_folder(std::string_view local_app_data, std::string_view identifier) {
    return std::string(trim_separators(local_app_data)) + "\\" + std::string(identifier);
}

}  // namespace kestran::shell::win32
