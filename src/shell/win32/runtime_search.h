#pragma once
// Where the WebView2 runtime is taken from, without touching the system: the rules alone, so
// that they are tested on any platform (webview2_loader.cpp asks Windows and applies them).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestran::shell::win32 {

using RuntimeVersion = std::array<std::uint32_t, 4>;

// "a.b.c.d", four decimal numbers; nothing for anything else.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);

// Older runtimes lack interfaces the host needs.
inline constexpr RuntimeVersion RUNTIME_FLOOR{86, 0, 616, 0};

// The stable channel's entry, read in the 32-bit registry view; its value names the runtime's
// folder, whose last component is the version.
inline constexpr std::string_view RUNTIME_CLIENT_KEY =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view RUNTIME_FOLDER_VALUE = "EBWebView";
// Names a fixed-version runtime's folder, in place of the installed one.
inline constexpr std::string_view FIXED_RUNTIME_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

enum class Hive { Machine, User };

struct RuntimeChoice {
    std::string dll;       // EmbeddedBrowserWebView.dll
    int runtime_type = 0;  // 0 installed, 1 fixed version: the environment export's argument
};

// The library inside a runtime folder, for this build's x64 processes.
std::string runtime_dll_path(std::string_view folder);

// The folder's version: its last component.
std::optional<RuntimeVersion> folder_version(std::string_view folder);

// The installed runtime: the machine-wide one first, then the user's; an entry with no folder,
// a folder that is no version or older than the floor, or a folder without the library, is
// passed over.
std::optional<RuntimeChoice> choose_installed_runtime(
    const std::function<std::optional<std::string>(Hive)>& read_folder,
    const std::function<bool(const std::string&)>& file_exists);

// A fixed-version runtime's folder, as named (no version in its name to check).
std::optional<RuntimeChoice> choose_fixed_runtime(
    std::string_view folder, const std::function<bool(const std::string&)>& file_exists);

// %LOCALAPPDATA%\<identifier>: never beside the program, which is not writable under Program
// Files.
std::string user_data_folder(std::string_view local_app_data, std::string_view identifier);

}  // namespace kestran::shell::win32
