#pragma once
// The OS side of the launcher's self-update: which package of a release fits this machine,
// putting a verified package to work, and starting the launcher again.
//
// Linux: the package is the new launcher executable, put in place of the running one; the
// caller starts it again with restart_as. Windows: the package is the launcher's MSI; the
// install helper beside the launcher runs it (see installer_handoff.h), and the caller ends its
// process as soon as the helper says so: the installer replaces the files and the helper starts
// the new launcher once the installation is over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestran::platform {

// The release feed's key for this machine, "<os>-<arch>": "linux-x86_64", "windows-x86_64".
std::string update_target();

enum class InstalledUpdate {
    replaced,    // the executable was replaced: start it again (restart_as) when a restart is due
    handed_off,  // the installer took over: end the process now; the helper restarts it if asked
};

// Puts `package` (verified) to work for the launcher at `executable`. `restart_args`, when
// given, are the arguments the launcher gets when it is started again after the installation.
// A failure leaves the running launcher as it was.
Result<InstalledUpdate> install_update(const std::filesystem::path& executable,
                                       std::string_view package,
                                       const std::optional<std::vector<std::string>>& restart_args);

// Replaces the current process image with `program` run with `args` (argv[1..]). Returns only
// on failure.
Result<void> restart_as(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace kestran::platform
