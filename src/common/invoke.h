#pragma once
// One page call as the shell hands it to the command layer: the types both sides share.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/app_handle.h"
#include "common/json.h"
#include "common/result.h"

namespace kestran {

class AppState;

// The page's arguments: a JSON object, or raw bytes (which no command accepts).
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Settles an invoke: a JSON value, or one error string.
using Reply = Result<Json>;
using Responder = std::function<void(Reply)>;

struct Invoke {
    std::string name;
    Payload payload;
    AppHandle* app = nullptr;   // taken from the invoking web view
    AppState* state = nullptr;  // the shell's state registry
    Responder responder;        // one-shot
};

}  // namespace kestran
