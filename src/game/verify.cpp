#include "game/verify.h"

#include <openssl/evp.h>

#include <memory>
#include <system_error>

#include "common/paths.h"
#include "common/text.h"
#include "game/game_paths.h"
#include "platform/file.h"

namespace kestran {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

struct Sha256 {
    // Fetched once per check rather than implicitly on every file.
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md{EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                       &EVP_MD_free};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlockSize);

    Result<std::string> file_hex(const std::filesystem::path& path) {
        auto file = platform::File::open_read(path);
        if (!file) return fail(std::move(file).error());
        EVP_DigestInit_ex(ctx.get(), md.get(), nullptr);
        for (;;) {
            auto got = file->read(block.get(), kBlockSize);
            if (!got) return fail(std::move(got).error());
            if (*got == 0) break;
            EVP_DigestUpdate(ctx.get(), block.get(), *got);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &length);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex(static_cast<std::size_t>(length) * 2, '0');
        for (unsigned int i = 0; i < length; ++i) {
            hex[2 * i] = kHex[digest[i] >> 4];
            hex[2 * i + 1] = kHex[digest[i] & 0xF];
        }
        return hex;
    }
};

}  // namespace

Json IntegrityResult::to_json() const {
    Json out = Json::object();
    out["ok"] = ok;
    out["failedFiles"] = failed_files;
    out["checked"] = checked;
    return out;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    return Sha256{}.file_hex(path);
}

Result<IntegrityResult> verify_files(const std::filesystem::path& install_dir,
                                     const FileHashes& hashes) {
    IntegrityResult result;
    Sha256 sha;
    std::error_code ec;
    const std::string folder = paths::path_to_utf8(std::filesystem::absolute(install_dir, ec));
    for (const auto& [relative, expected] : hashes) {
        const auto path = game_file_path(install_dir, relative);
        // A name that leads out of the folder is a failed file; nothing there is opened.
        if (!paths::contained_join(folder, relative) ||
            !std::filesystem::is_regular_file(path, ec)) {
            result.failed_files.push_back(relative);
            continue;
        }
        auto actual = sha.file_hex(path);
        if (!actual) return fail(std::move(actual).error());
        if (!ascii_iequals(*actual, trim(expected))) result.failed_files.push_back(relative);
    }
    result.checked = hashes.size();
    result.ok = result.failed_files.empty();
    return result;
}

}  // namespace kestran
