// Archives of any shape are opened and unpacked into a scratch folder; nothing may crash and
// nothing may be written anywhere but inside the destination.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "install/extract.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch_root() {
    static const fs::path root = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path dir = base / ("kestran-fuzz-zip-" + std::to_string(::getpid()));
        fs::create_directories(dir / "box");
        return dir;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = scratch_root();
    // The destination sits two levels down, so an escape to its parent or grandparent shows.
    const fs::path box = root / "box";
    const fs::path dest = box / "dest";
    const fs::path archive = root / "input.zip";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)kestran::extract_archive(archive, dest);

    for (const auto& item : fs::directory_iterator(box)) {
        if (item.path() != dest) {
            std::fprintf(stderr, "written outside the destination: %s\n", item.path().c_str());
            std::abort();
        }
    }
    for (const auto& item : fs::directory_iterator(root)) {
        if (item.path() != box && item.path() != archive) {
            std::fprintf(stderr, "written outside the destination: %s\n", item.path().c_str());
            std::abort();
        }
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
    return 0;
}
