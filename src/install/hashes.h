#pragma once
// The build's hash list over HTTP.

#include <string_view>

#include "common/result.h"
#include "game/verify.h"

namespace kestran {

// GET the list (120 s for the whole exchange) and read it as one JSON object of strings.
Result<FileHashes> fetch_manifest_hashes(std::string_view url);

// The list body: exactly one object whose member values are all strings; a repeated path keeps
// its last value. nullopt for anything else.
std::optional<FileHashes> parse_file_hashes(std::string_view body);

}  // namespace kestran
