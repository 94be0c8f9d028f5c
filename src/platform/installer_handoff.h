#pragma once
// The hand-off between a launcher that installs its update package on Windows and the install
// helper that runs the package. The launcher cannot wait for the installer and also be gone when
// the installer replaces its files, so the helper reports in one line on a pipe: either "end"
// (the installer has reached the point where it replaces files: the launcher ends now, and the
// helper starts it again once the installation is over) or why the installation failed before
// that point (the launcher goes on as it was). Pure text work, tested on every system.

#include <optional>
#include <string>
#include <string_view>

namespace kestran::platform {

// The helper's file, beside the launcher in its program folder.
inline constexpr std::string_view INSTALL_HELPER_NAME = "kestran-install-helper.exe";

struct HandoffReport {
    enum class Kind { end_now, failed };
    Kind kind = Kind::end_now;
    unsigned code = 0;    // failed: the installer's result code
    std::string message;  // failed: the installer's own error message, when it gave one
};

// One line with its line feed; line breaks inside the message become blanks.
std::string handoff_line(const HandoffReport& report);
// What the helper wrote (its whole output); nullopt for anything that is not one report.
std::optional<HandoffReport> parse_handoff_output(std::string_view output);

// Windows Installer's result codes that mean success (a restart of the machine may be pending:
// the package asks for none, and the helper suppresses it).
bool installer_succeeded(unsigned code);

// The reason an installation failed, for the player: a fixed text for the codes a player can
// act on, else the installer's message, else the generic text; then the code.
std::string installer_failure_text(unsigned code, std::string_view installer_message);

}  // namespace kestran::platform
