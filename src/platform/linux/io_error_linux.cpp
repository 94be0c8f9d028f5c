#include "platform/io_error.h"

#include <cerrno>
#include <cstring>

namespace kestran {

std::string io_error_text(int os_error) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(os_error, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(os_error) + ")";
}

std::string io_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return io_error_text(ec.value());
    }
    return ec.message();
}

std::string last_io_error_text() {
    return io_error_text(errno);
}

}  // namespace kestran
