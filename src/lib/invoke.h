#pragma once
// The argument readers that commands use on an invoke's payload (common/invoke.h).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/app_handle.h"
#include "common/invoke.h"
#include "common/json.h"
#include "common/result.h"

namespace kestran {

// Sends the reply once; later calls do nothing.
void invoke_respond(Invoke& invoke, Reply reply);
// For an asynchronous body that replies later, from another task: the responder leaves the
// invoke, and the reply that the body returns goes nowhere.
Responder invoke_take_responder(Invoke& invoke);
void invoke_respond_text(Invoke& invoke, Result<std::string> reply);

// Argument readers. On mismatch each gives the full argument error text:
// "invalid args `key` for command `name`: <detail>".
Result<Json> command_arg_value(const Payload& payload, std::string_view command,
                               std::string_view key);
Result<std::string> command_arg_string(const Payload& payload, std::string_view command,
                                       std::string_view key);
Result<std::optional<std::string>> command_arg_optional_string(const Payload& payload,
                                                               std::string_view command,
                                                               std::string_view key);
Result<bool> command_arg_bool(const Payload& payload, std::string_view command,
                              std::string_view key);
// Absent or null: not given.
Result<std::optional<bool>> command_arg_optional_bool(const Payload& payload,
                                                      std::string_view command,
                                                      std::string_view key);
// A text map argument: every member value a string. Duplicate keys keep the last value.
Result<std::map<std::string, std::string>> string_map_from_json_value(const Payload& payload,
                                                                      std::string_view command,
                                                                      std::string_view key);
// An unsigned 32-bit member of an object argument; gives the bare detail text on mismatch
// (the caller wraps it into the argument error of the object's key).
Result<std::uint32_t> json_value_to_u32(const Json& value);

// "invalid args `key` for command `name`: detail".
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);
// "invalid type: string \"x\", expected a boolean" style detail.
std::string invalid_type_detail(const Json& found, std::string_view expected);

Result<AppHandle*> command_arg_app_handle(const Invoke& invoke);
Result<AppState*> app_state_get(const Invoke& invoke);

}  // namespace kestran
