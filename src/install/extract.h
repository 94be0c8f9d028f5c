#pragma once
// Unpacking the game archive into the install folder. Every entry name is joined to the
// destination and normalised lexically; an entry is written only when the result still lies
// inside the destination.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"

namespace kestran {

inline constexpr std::string_view ZIP_TRAVERSAL_PREFIX = "zip path traversal blocked: ";

// Where an extraction failure lies: in the archive (unreadable, damaged, or with an entry that
// may not be written), or in the destination (a folder or file there could not be written).
enum class ExtractFault { Archive, Destination };

// Unpacks every entry, at most one worker per core writing entries side by side, as if they
// were taken one at a time in central-directory order: every name is checked before anything
// is written, the failure is the first entry's in that order, what the entries before it wrote
// stays and what the entries after it wrote is removed again. The decoders working at once
// share 256 MiB; an entry whose path another entry also names waits for the ones before it.
// On failure `fault`, when given, tells which side failed. Every file is written as a new
// file: what stood under its name is unlinked, never written into.
Result<void> extract_archive(const std::filesystem::path& archive,
                             const std::filesystem::path& destination,
                             ExtractFault* fault = nullptr);
// The same with the archive already open.
Result<void> extract_archive(platform::File archive, const std::filesystem::path& destination,
                             ExtractFault* fault = nullptr);

// The normalised path of `name` joined to `destination`, or nullopt when it does not begin with
// the normalised destination. Windows rules on Windows; elsewhere POSIX paths, with "\" also
// separating the entry's name and drive or share names refused, so that no name can escape on
// either system.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& destination,
                                               std::string_view name);

// The lexical normal form: no "." or "..", one separator between names, no trailing one.
std::filesystem::path normalize_path(const std::filesystem::path& path);

}  // namespace kestran
