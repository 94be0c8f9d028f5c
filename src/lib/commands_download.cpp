/*
 * Downloads one URL to a file for the page and reports progress as events along the way. The
 * reply, null or the error, comes only after download_to_file returns, so the body occupies its
 * task until then.
 */
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "download/download.h"
#include "lib/commands.h"
#include "platform/io_error.h"

namespace kestran {

Reply cmd_start_download(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(std::string url,
                       command_arg_string(invoke.payload, invoke.name, "downloadUrl"));
    KESTRAN_TRY_ASSIGN(std::string target,
                       command_arg_string(invoke.payload, invoke.name, "targetPath"));
    KESTRAN_TRY_ASSIGN(AppHandle * app, command_arg_app_handle(invoke));

    const std::filesystem::path target_path = paths::path_from_utf8(target);
    // A bare name such as "game.zip" has an empty parent, and create_directories would fail on an
    // empty path.
    if (const auto folder = target_path.parent_path(); !folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail(io_error_text(ec));
    }
    KESTRAN_TRY_VOID(download_to_file(
        [app](const DownloadProgress& progress) { (void)emit_download_progress(*app, progress); },
        url, target_path));
    return Json(nullptr);
}

}  // namespace kestran
