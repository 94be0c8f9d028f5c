#include "platform/firewall.h"

#include "platform/path_text.h"
#include "platform/process.h"

namespace kestran {

std::vector<std::vector<std::string>> firewall_rule_runs(std::string_view program_text) {
    const std::string name = "name=" + std::string(FIREWALL_RULE_NAME);
    const std::string program = "program=" + std::string(program_text);
    auto add_rule = [&](const char* dir) {
        return std::vector<std::string>{"advfirewall", "firewall",   "add",          "rule",
                                        name,          dir,          "action=allow", program,
                                        "enable=yes",  "profile=any"};
    };
    return {
        {"advfirewall", "firewall", "delete", "rule", name, program},
        add_rule("dir=in"),
        add_rule("dir=out"),
    };
}

void ensure_firewall_rules(const std::filesystem::path& executable) {
    if (!is_existing_file(executable)) return;
    const auto tool = firewall_program();
    if (!tool) return;
    for (auto& args : firewall_rule_runs(path_to_utf8_lossy(executable))) {
        // A run that cannot start or whose wait fails changes nothing for the next one.
        // netsh is a console program: without this each run would flash a window.
        auto child = spawn_process({*tool, std::move(args), std::nullopt, true});
        if (child) (void)child->wait();
    }
}

}  // namespace kestran
