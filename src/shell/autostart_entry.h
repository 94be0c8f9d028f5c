#pragma once
// The XDG autostart entry that starts the program at log-on.

#include <string>
#include <string_view>
#include <vector>

namespace kestran::shell {

// One argument as the Exec key of a desktop entry reads it back, quoting only when needed.
std::string desktop_exec_argument(std::string_view argument);

// The whole entry file: the program (always quoted) and its arguments on Exec.
std::string autostart_desktop_entry(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& arguments);

}  // namespace kestran::shell
