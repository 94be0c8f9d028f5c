#pragma once
// The Windows command line for a program and its arguments, formed so that the child's
// ordinary parsing (the CommandLineToArgvW rules) gives back every argument exactly. Pure
// text work, so it is tested on every system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

// Appends one argument: quoted only when empty or holding a space or tab; a quote inside is
// escaped, and backslashes before a quote or before the closing quote are doubled.
void append_windows_argument(std::string& line, std::string_view arg);

// The program path in double quotes, then each argument after one space. nullopt when the
// program path holds a double quote: no Windows path can, and it would end the quoting early.
std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& args);

}  // namespace kestran
