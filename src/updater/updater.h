#pragma once
// The launcher's self-update: the release feed at the configured endpoints, semantic-version
// comparison, the package download with progress, minisign signature checks against the
// compiled-in public key, and putting a verified package to work.
// Nothing downloaded is installed unless its signature verifies.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/self_update.h"

namespace kestran::updater {

// MAJOR.MINOR.PATCH with optional pre-release and build parts; one leading "v" is accepted.
struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
    std::string build;             // ignored by comparisons
};
Result<Version> parse_version(std::string_view text);
// <0, 0, >0 by semantic-version precedence.
int compare_versions(const Version& a, const Version& b);

// A minisign public key: the 8-byte key id and the Ed25519 key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};
// From the updater settings' text: base64 of the two-line public-key file (the bare base64 key
// line is accepted too). Empty text (a build without a key) is refused with its own error.
Result<PublicKey> parse_public_key(std::string_view text);
// Checks a minisign signature (the .minisig text, or its base64 as release feeds carry it) of
// `data`: algorithm "Ed" (the data itself) or "ED" (its BLAKE2b-512), the key id, and the
// signature over the trusted comment.
Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::string_view data);

struct Settings {
    std::vector<std::string> endpoints;
    std::string pubkey;
};
// The "updater" entry of the plug-in settings.
Result<Settings> settings_from_json(const Json& settings);

// One release of the feed, reduced to this machine's package.
struct Release {
    std::string version;  // as the feed writes it
    std::string notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};
// The feed document: {version, notes?, pub_date?, platforms: {"<os>-<arch>": {url, signature}}}.
Result<Release> parse_feed(std::string_view body, std::string_view target);

struct CheckOptions {
    std::chrono::milliseconds timeout{30'000};
};
// Asks the endpoints in order and takes the first feed that answers; nothing when its version
// is not newer than `current_version`. The last endpoint's failure when none answers.
Result<std::optional<Release>> check_for_update(const Settings& settings,
                                                std::string_view current_version,
                                                std::string_view target,
                                                const CheckOptions& options = {});

struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> progress;
    std::function<void()> finished;
};
struct DownloadOptions {
    std::chrono::milliseconds timeout{3'600'000};
};
// The package's bytes, only when they verify against `key`; "finished" is reported after the
// check passed.
Result<std::string> download_package(const Release& release, const PublicKey& key,
                                     const DownloadObserver& observer,
                                     const DownloadOptions& options = {});

// Verifies the package again and puts it to work for the launcher at `executable`: in its place
// on Linux, through its installer on Windows (see platform/self_update.h, which also says what
// the caller does next). `restart_args`: the arguments of the launcher started again afterwards,
// when one is to be.
Result<platform::InstalledUpdate> install_package(
    const Release& release, const PublicKey& key, std::string_view package,
    const std::filesystem::path& executable,
    const std::optional<std::vector<std::string>>& restart_args = std::nullopt);

}  // namespace kestran::updater
