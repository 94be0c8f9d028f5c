/*
 * Turns the page's request into an InstallGameRequest and starts the install, replying with the
 * integrity result once it ends. cmd_install_game checks the handle and the request first, while
 * errors can still go back as its return value, and then takes the responder out of the invoke.
 * From there on the completion callback settles the call, and the body's own return value goes
 * nowhere.
 */
#include <memory>

#include "install/install_game.h"
#include "lib/commands.h"

namespace kestran {

namespace {

constexpr const char* kRequestStruct = "struct InstallGameRequest";

// The request from its JSON value: an object, or an array of the five values in order. The
// error is the bare detail ("missing field `version`").
Result<InstallGameRequest> request_from_json(const Json& value) {
    // The index is the contract with assign below: 2 is the number, the others are strings, and
    // the array form uses the same positions. Reordering the keys means changing the switch too.
    static constexpr std::string_view kKeys[5] = {"installPath", "version", "buildNumber",
                                                  "archiveUrl", "manifestHashesUrl"};
    InstallGameRequest request;
    auto assign = [&](std::size_t index, const Json& member) -> Result<void> {
        if (index == 2) {
            auto number = json_value_to_u32(member);
            if (!number) return fail(number.error());
            request.build_number = *number;
            return {};
        }
        if (!member.is_string()) return fail(invalid_type_detail(member, "a string"));
        std::string text = member.get<std::string>();
        switch (index) {
            case 0:
                request.install_path = std::move(text);
                break;
            case 1:
                request.version = std::move(text);
                break;
            case 3:
                request.archive_url = std::move(text);
                break;
            default:
                request.manifest_hashes_url = std::move(text);
                break;
        }
        return {};
    };
    // The array form needs exactly five values: four give "invalid length 4, expected struct
    // InstallGameRequest with 5 elements".
    if (value.is_array()) {
        if (value.size() < 5) {
            return fail("invalid length " + std::to_string(value.size()) + ", expected " +
                        kRequestStruct + " with 5 elements");
        }
        if (value.size() > 5) {
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < 5; ++i) KESTRAN_TRY_VOID(assign(i, value[i]));
        return request;
    }
    if (!value.is_object()) return fail(invalid_type_detail(value, kRequestStruct));
    // Tracks which keys were met, since an empty string or a build number of 0 is accepted as a
    // value and cannot mark a missing one.
    bool seen[5] = {};
    // Members in the order the page wrote them; the first wrong one is reported.
    for (const auto& [key, member] : value.items()) {
        for (std::size_t i = 0; i < 5; ++i) {
            // A key outside kKeys matches no index and is ignored.
            if (key != kKeys[i]) continue;
            KESTRAN_TRY_VOID(assign(i, member));
            seen[i] = true;
        }
    }
    // Reports the first gap in kKeys order: with version and archiveUrl both absent, the error
    // names version.
    for (std::size_t i = 0; i < 5; ++i) {
        if (!seen[i]) return fail("missing field `" + std::string(kKeys[i]) + "`");
    }
    return request;
}

}  // namespace

Reply cmd_install_game(Invoke& invoke) {
    KESTRAN_TRY_ASSIGN(AppHandle * app, command_arg_app_handle(invoke));
    KESTRAN_TRY_ASSIGN(const Json value, command_arg_value(invoke.payload, invoke.name, "request"));
    auto request = request_from_json(value);
    if (!request) return fail(argument_error(invoke.name, "request", request.error()));
    // The reply may come from another task: one that waited for the folder's turn.
    auto responder = std::make_shared<Responder>(invoke_take_responder(invoke));
    install_game(
        InstallEvents{
            .progress = [app](const DownloadProgress& p) { (void)emit_download_progress(*app, p); },
            .phase = [app](std::string_view phase) { emit_install_phase(*app, phase); },
        },
        *request, app->runtime, [responder](Result<IntegrityResult> result) {
            if (!*responder) return;
            if (result) {
                (*responder)(result->to_json());
            } else {
                (*responder)(fail(std::move(result).error()));
            }
        });
    // invoke_respond finds no responder left in the invoke, so this null never reaches the page.
    return Json(nullptr);
}

Reply cmd_default_game_install_path(Invoke&) {
    return Json(default_game_install_path());
}

}  // namespace kestran
