#pragma once
// Lexical path joining and normalising by the Windows rules and by the POSIX rules, as pure
// string functions: nothing here touches the file system. The Windows rules are what the
// Windows build uses for real paths; on every build they decide where archive entries may land.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran::paths {

// ---- Windows rules: "\" and "/" both separate, drives, shares and verbatim prefixes ----

enum class PrefixKind {
    None,
    Disk,          // C:
    Unc,           // \\server\share
    Device,        // \\.\COM1
    Verbatim,      // \\?\name
    VerbatimUnc,   // \\?\UNC\server\share
    VerbatimDisk,  // \\?\C:
};

struct WindowsPrefix {
    PrefixKind kind = PrefixKind::None;
    std::size_t length = 0;  // bytes of the path the prefix spans
};

WindowsPrefix windows_prefix(std::string_view path);

// The path with the name appended: a name with a prefix replaces the path, a name with a root
// but no prefix keeps only the path's prefix, otherwise "\" goes between the two unless the path
// is empty, already ends with a separator or is a bare drive such as "C:".
std::string windows_join(std::string_view base, std::string_view name);

// Drops "." components, resolves ".." against the components before it (never above the
// root), writes "\" as the only separator and leaves no trailing separator but the root's.
std::string windows_normalize(std::string_view path);

// True when the components of `base` are the first components of `path`. Names compare
// exactly; only a drive letter compares without regard to case. Both should be normalised.
bool windows_starts_with(std::string_view path, std::string_view base);

// ---- Names that Windows cannot hold as written ----

// The first component of `name` ("\" and "/" separate, a drive or share prefix left out) that
// Windows would not store under that name, or nullopt: a device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9 and COM or LPT with a superscript 1, 2 or 3), alone or before an extension,
// in any case; a component holding ":" (a drive-relative path or a stream of another file); one
// ending in "." or " ", which the system drops. "." and ".." are left to the path rules.
std::optional<std::string_view> windows_unstorable_component(std::string_view name);

// The text that a case-insensitive file system compares a name by: every letter upper-cased
// (ASCII, and the Latin, Greek and Cyrillic letters in common use); other bytes unchanged.
std::string windows_fold_case(std::string_view utf8);

// ---- POSIX rules: "/" separates ----

std::string posix_join(std::string_view base, std::string_view name);
std::string posix_normalize(std::string_view path);
bool posix_starts_with(std::string_view path, std::string_view base);

// ---- Names under a folder, by this system's rules ----

// The normalised path of `name` joined to `folder` when it still lies inside the normalised
// folder, else nullopt. Windows rules on Windows; elsewhere POSIX paths, with "\" also
// separating the name and drive or share names refused, so that no name leads out on either
// system. A name holding a NUL never lies inside: the system would read it shorter.
std::optional<std::string> contained_join(std::string_view folder, std::string_view name);

// ---- Conversions between UTF-8 texts and filesystem paths ----

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace kestran::paths
