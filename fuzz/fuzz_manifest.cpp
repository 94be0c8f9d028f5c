// Reads arbitrary bytes as a launcher manifest. Besides crashes, hangs and sanitizer reports,
// it checks that whatever the readers accept is written as JSON the strict reader takes back,
// and that a strictly read manifest survives that round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto strict = kestran::deserialize_launcher_manifest(text);
    auto manifest = kestran::read_launcher_manifest(text);
    if (strict && !manifest) std::abort();
    if (!manifest) {
        if (manifest.error().message.empty() || !manifest.error().has_position()) std::abort();
        return 0;
    }
    auto again =
        kestran::deserialize_launcher_manifest(kestran::launcher_manifest_to_json(*manifest));
    if (!again) std::abort();
    if (strict && !(*again == *strict)) std::abort();
    return 0;
}
