// The command and event names that the front end spells by hand match the native ones.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "download/download.h"
#include "install/install_game.h"
#include "lib/dispatch.h"
#include "lib/launch.h"

namespace kestran {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> quoted_after(const std::string& text, const std::string& call) {
    // The call, an optional type argument, then the name in either kind of quotes.
    const std::regex pattern(call + R"((?:<[^>(]*>)?\(\s*["']([A-Za-z0-9_:|-]+)["'])");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(FrontendNames, CommandsMatchTheTable) {
    const std::string source = read_text(FRONTEND_SRC "/native/commands.ts");
    ASSERT_FALSE(source.empty());
    const std::set<std::string> called = quoted_after(source, "invokeCommand");
    ASSERT_FALSE(called.empty());
    for (const auto& name : called)
        EXPECT_NE(find_command(name), nullptr) << "the front end calls " << name;

    // Commands the page never calls: kept for native callers and older pages.
    const std::set<std::string> native_only = {"start_download", "verify_game_integrity",
                                               "get_default_config_dir"};
    for (std::string_view name : command_names()) {
        const std::string text(name);
        EXPECT_TRUE(called.contains(text) || native_only.contains(text))
            << "no front-end wrapper calls " << text;
    }
}

TEST(FrontendNames, EventsMatchTheEmitters) {
    const std::string source = read_text(FRONTEND_SRC "/native/events.ts");
    ASSERT_FALSE(source.empty());
    const std::set<std::string> expected = {
        std::string(DOWNLOAD_PROGRESS_EVENT), std::string(INSTALL_PHASE_EVENT),
        std::string(GAME_LAUNCHED_EVENT), std::string(GAME_TERMINATED_EVENT)};
    EXPECT_EQ(quoted_after(source, "listenEvent"), expected);
}

}  // namespace
}  // namespace kestran
