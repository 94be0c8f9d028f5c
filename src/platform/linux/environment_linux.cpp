/*
 * Looks the name up with getenv and copies the text, because the environment owns the returned
 * buffer.
 */
#include <cstdlib>

#include "common/text.h"
#include "platform/environment.h"

namespace kestran::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace kestran::platform
