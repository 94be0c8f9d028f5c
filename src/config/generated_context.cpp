/*
 * Assembles the compiled-in description of the application into one GeneratedContext value. The
 * configuration is filled first, because the package identity parses its version text; the updater
 * settings, the window icon and the permission table are built by their own functions. The asset
 * table is only pointed to, so it has to outlive the context.
 */
#include "config/generated_context.h"

#include <stdexcept>

#include "platform/window_icon.h"

namespace kestran {

const char* const UPDATE_FEED_URL = KESTRAN_UPDATE_FEED_URL;
const char* const UPDATER_PUBKEY = KESTRAN_UPDATER_PUBKEY;

std::string Semver::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

Semver parse_semver(const std::string& text) {
    Semver v;
    // All three numbers have to convert: "0.1.4" gives 3, while "0.1" stops at 2 and throws.
    if (std::sscanf(text.c_str(), "%u.%u.%u", &v.major, &v.minor, &v.patch) != 3) {
        throw std::runtime_error("invalid version " + text);
    }
    return v;
}

}  // namespace

nlohmann::json updater_settings() {
    nlohmann::json settings = nlohmann::json::object();
    settings["pubkey"] = UPDATER_PUBKEY;
    settings["endpoints"] = nlohmann::json::array({UPDATE_FEED_URL});
    settings["dialog"] = false;
    settings["active"] = true;
    return settings;
}

std::optional<RgbaImage> load_default_window_icon() {
    auto icon = platform::load_program_icon();
    // A missing icon is no error: the context is still built, with default_window_icon left empty.
    if (!icon) return std::nullopt;
    return RgbaImage{icon->width, icon->height, std::move(icon->rgba)};
}

GeneratedContext build_generated_context(const AssetTable& assets) {
    GeneratedContext context;
    ApplicationConfig& config = context.config;
    config.product_name = "KESTRAN Launcher";
    config.version = "0.1.4";
    config.identifier = "com.ostrandel.kestran.launcher";
    config.windows.push_back(WindowSpec{});
    config.dev_url = "http://127.0.0.1:1420/";
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.ico", "icons/icon.png"};
    config.plugins["updater"] = updater_settings();
    context.default_window_icon = load_default_window_icon();
    context.assets = &assets;
    context.package = PackageIdentity{"KESTRAN Launcher", parse_semver(config.version), "Ostrandel",
                                      "KESTRAN Desktop Launcher", "kestran-launcher"};
    context.permissions = build_permission_table();
    return context;
}

}  // namespace kestran
