#pragma once
// The child's side of a Windows command line: the CommandLineToArgvW rules, used to check
// that every argument we quote comes back exactly.

#include <string>
#include <string_view>
#include <vector>

namespace kestran::test {

// Element 0 is the program name.
std::vector<std::string> parse_windows_command_line(std::string_view line);

}  // namespace kestran::test
