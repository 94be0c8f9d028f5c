#pragma once
// The OS side of the launcher's self-update: which package of a release fits this machine,
// putting a new launcher executable in place of the running one, and starting it again.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestran::platform {

// The release feed's key for this machine, "<os>-<arch>": "linux-x86_64", "windows-x86_64".
std::string update_target();

// Replaces `target` with `bytes` so that no moment exists where it is missing or half written:
// a temporary file in the same folder, made executable, flushed, then renamed over it.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes);

// Replaces the current process image with `program` run with `args` (argv[1..]). Returns only
// on failure.
Result<void> restart_as(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace kestran::platform
