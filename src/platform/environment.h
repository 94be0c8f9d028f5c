#pragma once
// Environment variables as UTF-8 text.

#include <optional>
#include <string>

namespace kestran::platform {

// The variable's value; nullopt when it is not set or its value is not valid Unicode. A
// variable set to the empty text gives the empty text.
std::optional<std::string> environment_variable(const char* name);

}  // namespace kestran::platform
