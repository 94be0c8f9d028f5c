/*
 * Downloads a release's package into memory and hands a verified package to the platform's
 * installer. The bytes stay in a string between the two steps, and each step checks the signature
 * itself, so install_package does not depend on where its package came from.
 */
#include "common/http.h"
#include "platform/self_update.h"
#include "updater/updater.h"

namespace kestran::updater {

Result<std::string> download_package(const Release& release, const PublicKey& key,
                                     const DownloadObserver& observer,
                                     const DownloadOptions& options) {
    http::ClientOptions client_options;
    client_options.total_timeout = options.timeout;
    auto client = http::Client::create(client_options);
    if (!client) return fail(client.error().text());

    std::string package;
    // Carries a refused status out of the header callback, so the error can name it once the
    // stream call has returned.
    std::optional<int> bad_status;
    auto outcome = client->get_stream(
        release.url, {},
        [&](const http::ResponseHead& head) {
            if (!head.success()) {
                bad_status = head.status;
                return false;
            }
            if (head.content_length) package.reserve(*head.content_length);
            if (observer.started) observer.started(head.content_length);
            return true;
        },
        [&](std::string_view chunk) {
            package.append(chunk);
            // Reports the length of this chunk, not a running total: chunks of 1000 and 500 bytes
            // give 1000, then 500.
            if (observer.progress) observer.progress(chunk.size());
            return http::ChunkAction::Continue;
        });
    if (!outcome) return fail(outcome.error().text());
    if (bad_status)
        return fail("update download HTTP " + http::status_text(*bad_status) + " for url (" +
                    release.url + ")");
    // The signature covers the whole package, so it can only be checked after the last chunk. On
    // failure the bytes are dropped and finished is not called, even though started was.
    KESTRAN_TRY_VOID(verify_signature(key, release.signature, package));
    if (observer.finished) observer.finished();
    return package;
}

Result<platform::InstalledUpdate> install_package(
    const Release& release, const PublicKey& key, std::string_view package,
    const std::filesystem::path& executable,
    const std::optional<std::vector<std::string>>& restart_args) {
    // Checked again here, so no path leads from the network to the launcher's file unverified.
    KESTRAN_TRY_VOID(verify_signature(key, release.signature, package));
    // Tested separately because a signature over zero bytes can be valid too.
    if (package.empty()) return fail("update install: the package is empty");
    auto installed = platform::install_update(executable, package, restart_args);
    if (!installed) return fail("update install: " + installed.error());
    return *installed;
}

}  // namespace kestran::updater
