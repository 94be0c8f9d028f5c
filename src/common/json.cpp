#include "common/json.h"

namespace kestran {

std::string json_to_string(const Json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string json_error_text(const std::string& message, std::size_t line, std::size_t column) {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace kestran
