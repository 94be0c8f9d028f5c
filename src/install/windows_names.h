#pragma once
// The names of an archive and of a hash list by the rules of Windows file systems: names that
// Windows cannot hold as written, and file entries that a case-insensitive file system takes
// for one file. Pure functions, so that every system can test them; the Windows build applies
// them.

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "game/verify.h"

namespace kestran {

inline constexpr std::string_view SAME_FILE_PREFIX = "zip entries name the same file: ";

// For the entry names of one archive, in central-directory order, unpacked into `destination`
// (a Windows path): the traversal text with the first name that Windows cannot hold (see
// paths::windows_unstorable_component), or SAME_FILE_PREFIX + the first name + " and " + the
// later one for two file entries whose paths differ only in letter case (one path spelt twice
// is written twice, the later last). Names
// that lead out of the destination are left to the extraction's own test, at their place.
Result<void> check_windows_entry_names(std::span<const std::string> names,
                                       std::string_view destination);

// The traversal text with the first path of the list that Windows cannot hold.
Result<void> check_windows_hash_names(const FileHashes& hashes);

}  // namespace kestran
