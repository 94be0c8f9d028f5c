// Reads arbitrary bytes as a release feed and as a minisign signature of a fixed package,
// checked against the compiled-in test key. No input may verify: the key's secret half is not
// here, so an accepted signature would be a hole in the check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/updater.h"

namespace {
constexpr std::string_view kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUUyRTk0ODI0QzgzREQxMQpSV1FSM1lOTWdwUXVY"
    "cXhENjZtd2N1a1NmeExpZ2JRVXgxQWt1b2JOQ1JIU3BHNjRQTDJJMGtGawo=";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto release = kestran::updater::parse_feed(text, "linux-x86_64");
    if (release && (release->url.empty() || release->signature.empty())) std::abort();
    (void)kestran::updater::parse_version(text);
    static const auto key = kestran::updater::parse_public_key(kTestKey);
    if (!key) std::abort();
    if (kestran::updater::verify_signature(*key, text, "package")) std::abort();
    return 0;
}
