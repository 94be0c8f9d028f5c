/*
 * Reads typed arguments out of a command's payload and settles its invoke with a single reply. The
 * readers share one path: a bytes payload is refused, the key is looked up in the JSON object, the
 * type is checked, and a failure is worded by argument_error around a detail. Required readers go
 * through command_arg_value, which copies the value; optional ones look the member up themselves,
 * because for them absent and null mean the same.
 */
#include "lib/invoke.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace kestran {

namespace {

// Writes the shortest digits that read back as the same double: 3.0 comes out of to_chars as "3"
// and gets ".0", while 0.5 and 1e+22 stay as they are.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The shortest form of a double takes at most about 24 characters, so 64 bytes always suffice
    // and ec needs no check.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, end);
    // Keep a decimal point so a whole float never reads as an integer.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

// A payload that is no object, null included, behaves like an object without the key. The pointer
// leads into the payload and lasts only as long as it does.
const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

}  // namespace

void invoke_respond(Invoke& invoke, Reply reply) {
    if (!invoke.responder) return;
    // The responder is moved out and cleared before it runs, so a second respond, even one made
    // from inside the call, finds nothing and does nothing.
    auto responder = std::move(invoke.responder);
    invoke.responder = nullptr;
    responder(std::move(reply));
}

// After this the invoke has no responder: whoever holds the returned one must answer, and later
// invoke_respond calls on this invoke are ignored.
Responder invoke_take_responder(Invoke& invoke) {
    return std::exchange(invoke.responder, nullptr);
}

void invoke_respond_text(Invoke& invoke, Result<std::string> reply) {
    if (reply) {
        invoke_respond(invoke, Json(std::move(reply).value()));
    } else {
        invoke_respond(invoke, unexpected(std::move(reply).error()));
    }
}

// For the key "active" of set_maintenance_flag the text starts "invalid args `active` for command
// `set_maintenance_flag`: ".
std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

std::string invalid_type_detail(const Json& found, std::string_view expected) {
    std::string what;
    switch (found.type()) {
        case Json::value_t::null:
            what = "null";
            break;
        case Json::value_t::boolean:
            what = found.get<bool>() ? "boolean `true`" : "boolean `false`";
            break;
        case Json::value_t::number_unsigned:
            what = "integer `" + std::to_string(found.get<std::uint64_t>()) + "`";
            break;
        case Json::value_t::number_integer:
            what = "integer `" + std::to_string(found.get<std::int64_t>()) + "`";
            break;
        case Json::value_t::number_float:
            what = "floating point `" + float_text(found.get<double>()) + "`";
            break;
        case Json::value_t::string:
            what = "string " + json_to_string(found);
            break;
        case Json::value_t::array:
            what = "sequence";
            break;
        case Json::value_t::object:
            what = "map";
            break;
        default:
            what = "value";
            break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

// A null member counts as present and is returned; the typed readers built on this then refuse it,
// for example with "invalid type: null, expected a string".
Result<Json> command_arg_value(const Payload& payload, std::string_view command,
                               std::string_view key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
        return fail(argument_error(command, key, bytes_payload_detail(command, key)));
    }
    const Json* value = find_member(std::get<Json>(payload), key);
    if (value == nullptr) {
        return fail(argument_error(
            command, key,
            "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    return *value;
}

Result<std::string> command_arg_string(const Payload& payload, std::string_view command,
                                       std::string_view key) {
    KESTRAN_TRY_ASSIGN(Json value, command_arg_value(payload, command, key));
    if (!value.is_string())
        return fail(argument_error(command, key, invalid_type_detail(value, "a string")));
    return value.get<std::string>();
}

Result<std::optional<std::string>> command_arg_optional_string(const Payload& payload,
                                                               std::string_view command,
                                                               std::string_view key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
        return fail(argument_error(command, key, bytes_payload_detail(command, key)));
    }
    const Json* value = find_member(std::get<Json>(payload), key);
    // Only absence and null give nullopt; an empty string is returned as a value, and a wrong type
    // is still an error.
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string())
        return fail(argument_error(command, key, invalid_type_detail(*value, "a string")));
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> command_arg_bool(const Payload& payload, std::string_view command,
                              std::string_view key) {
    KESTRAN_TRY_ASSIGN(Json value, command_arg_value(payload, command, key));
    if (!value.is_boolean())
        return fail(argument_error(command, key, invalid_type_detail(value, "a boolean")));
    return value.get<bool>();
}

Result<std::optional<bool>> command_arg_optional_bool(const Payload& payload,
                                                      std::string_view command,
                                                      std::string_view key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
        return fail(argument_error(command, key, bytes_payload_detail(command, key)));
    }
    const Json* value = find_member(std::get<Json>(payload), key);
    // An explicit false stays distinct from absent, which lets the caller choose its own default.
    if (value == nullptr || value->is_null()) return std::optional<bool>{};
    if (!value->is_boolean())
        return fail(argument_error(command, key, invalid_type_detail(*value, "a boolean")));
    return std::optional<bool>(value->get<bool>());
}

Result<std::map<std::string, std::string>> string_map_from_json_value(const Payload& payload,
                                                                      std::string_view command,
                                                                      std::string_view key) {
    KESTRAN_TRY_ASSIGN(Json value, command_arg_value(payload, command, key));
    if (!value.is_object())
        return fail(argument_error(command, key, invalid_type_detail(value, "a map")));
    std::map<std::string, std::string> out;
    for (const auto& [name, member] : value.items()) {
        // One wrong member rejects the whole map. The detail gives the member's type, not its
        // name: a value of 5 gives "invalid type: integer `5`, expected a string".
        if (!member.is_string()) {
            return fail(argument_error(command, key, invalid_type_detail(member, "a string")));
        }
        out[name] = member.get<std::string>();
    }
    return out;
}

Result<std::uint32_t> json_value_to_u32(const Json& value) {
    // Unsigned is tested first because is_number_integer is true for unsigned values too, and
    // reading 18446744073709551615 as int64 would turn it into -1.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // 4294967295 is the largest value accepted; 4294967296 is refused rather than cut down to
        // 0 by the cast.
        if (v > 0xFFFFFFFFull)
            return fail("invalid value: integer `" + std::to_string(v) + "`, expected u32");
        return static_cast<std::uint32_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // Signed storage can hold a positive number too, so both ends are checked: -1 is refused
        // and 7 passes.
        if (v < 0 || v > 0xFFFFFFFFll) {
            return fail("invalid value: integer `" + std::to_string(v) + "`, expected u32");
        }
        return static_cast<std::uint32_t>(v);
    }
    // Floats end here even when whole: 7.0 gives "invalid type: floating point `7.0`, expected
    // u32".
    return fail(invalid_type_detail(value, "u32"));
}

Result<AppHandle*> command_arg_app_handle(const Invoke& invoke) {
    if (invoke.app == nullptr) return fail("no application handle for this call");
    return invoke.app;
}

Result<AppState*> app_state_get(const Invoke& invoke) {
    if (invoke.state == nullptr)
        return fail("state not managed for field `state` on command `" + invoke.name + "`");
    return invoke.state;
}

}  // namespace kestran
