#pragma once
// Downloading the launcher manifest: the address, the request and every failure text.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/manifest.h"

namespace kestran {

// The built-in endpoint, a build setting.
extern const char* const DEFAULT_MANIFEST_URL;

inline constexpr std::chrono::milliseconds MANIFEST_TIMEOUT = std::chrono::seconds(30);
inline constexpr std::size_t SNIPPET_MAX_BYTES = 160;

// The argument as given, else KESTRAN_MANIFEST_URL, else VITE_LAUNCHER_MANIFEST_URL (each when
// set and valid UTF-8, even when empty), else the built-in endpoint.
std::string resolve_manifest_url(const std::optional<std::string>& manifest_url);

// A body for an error text: line feeds as spaces, trimmed, cut to 160 bytes on a character
// boundary with "…" after a cut.
std::string error_snippet(std::string_view body);

// One GET of the manifest with the given total time-out, read strictly and then tolerantly.
Result<LauncherManifest> fetch_manifest(const std::optional<std::string>& manifest_url,
                                        std::chrono::milliseconds timeout = MANIFEST_TIMEOUT);

// The time-out the fetch_manifest command uses; MANIFEST_TIMEOUT unless a test shortened it.
std::chrono::milliseconds manifest_command_timeout();
void set_manifest_command_timeout(std::chrono::milliseconds timeout);

}  // namespace kestran
