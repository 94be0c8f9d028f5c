// Stands in for the running launcher in the package test: checks a feed for an update, downloads
// it and installs it through the updater's Windows path, and, once the installer has taken over,
// ends as the launcher does. Before it ends it reads the installed version twice: the
// installation must still be waiting for it.
//   update_client FEED_URL CURRENT_VERSION LAUNCHER.exe
// Prints "handed off" and the versions, or "failed: " and the text the install call gave.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/self_update.h"
#include "uninstall_entries.h"
#include "updater/test_signer.h"
#include "updater/updater.h"

using namespace kestran;

namespace {

std::string installed_version() {
    auto entries = test::uninstall_entries_named("KESTRAN Launcher");
    if (entries.size() != 1) return std::to_string(entries.size()) + " entries";
    return entries[0].values.display_version.value_or("(none)");
}

int failed(const std::string& text) {
    std::printf("failed: %s\n", text.c_str());
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    ::_setmode(::_fileno(stdout), _O_BINARY);
    const updater::Settings settings{{argv[1]}, test::SigningKey::test_key().settings_text()};
    auto key = updater::parse_public_key(settings.pubkey);
    if (!key) return failed(key.error());
    auto found = updater::check_for_update(settings, argv[2], platform::update_target());
    if (!found) return failed(found.error());
    if (!*found) return failed("no update offered");
    auto package = updater::download_package(**found, *key, {});
    if (!package) return failed(package.error());
    auto installed = updater::install_package(**found, *key, *package, argv[3],
                                              std::vector<std::string>{"--minimized"});
    if (!installed) return failed(installed.error());
    if (*installed != platform::InstalledUpdate::handed_off) return failed("not handed off");
    std::printf("handed off\n");
    std::printf("installed while ending: %s\n", installed_version().c_str());
    ::Sleep(1000);
    std::printf("installed while ending: %s\n", installed_version().c_str());
    std::fflush(stdout);
    return 0;
}
