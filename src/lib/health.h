#pragma once
// Whether the game's directory server answers its health check. Every failure of the request
// is an unhealthy answer, not an error.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestran {

inline constexpr std::chrono::milliseconds HEALTH_TIMEOUT{12'000};
inline constexpr std::string_view HEALTH_PATH = "/health";

struct HealthOptions {
    std::chrono::milliseconds timeout = HEALTH_TIMEOUT;
    // nullopt: DEFAULT_DIRECTORY_URL.
    std::optional<std::string> default_base;
};

// The health URL: the base (the default when not given or blank), with every trailing "/"
// removed, followed by "/health".
std::string directory_health_url(const std::optional<std::string>& base_url,
                                 std::string_view default_base);

// True only for a 2xx reply whose body is a JSON object with "ok": true. Fails only when the
// client cannot be built ("builder error").
Result<bool> fetch_directory_health(const std::optional<std::string>& base_url,
                                    const HealthOptions& options = {});

}  // namespace kestran
