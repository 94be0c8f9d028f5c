#pragma once
// JSON values for command payloads, replies and events. Ordered objects, because replies
// and event payloads are written in a fixed member order that the page and tests rely on.

#include <nlohmann/json.hpp>
#include <string>

namespace kestran {

using Json = nlohmann::ordered_json;

// Compact text (or, with `indent` >= 0, one member per line indented by that many blanks);
// invalid UTF-8 inside strings is written as U+FFFD rather than throwing.
std::string json_to_string(const Json& value, int indent = -1);

// "<message> at line L column C", or the message alone when it has no position.
std::string json_error_text(const std::string& message, std::size_t line, std::size_t column);

}  // namespace kestran
