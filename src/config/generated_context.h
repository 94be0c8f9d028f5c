#pragma once
// Everything the shell needs to know about the application, compiled in and assembled once at
// start-up.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/asset_table.h"
#include "config/permission_table.h"

namespace kestran {

struct WindowSpec {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "KESTRAN";
    bool create = true;
    double width = 1280, height = 800;
    double min_width = 1024, min_height = 680;
    std::optional<double> max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool decorations = false;
    bool shadow = true;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool visible = true;
    bool focus = true, focusable = true;
    bool fullscreen = false, maximized = false;
    bool minimized = false;  // not in the configuration: the program's "--minimized"
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool visible_on_all_workspaces = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_shortcuts = true;
    bool use_https_scheme = false;
};

struct Semver {
    unsigned major = 0, minor = 0, patch = 0;
    std::string text() const;
};

struct PackageIdentity {
    std::string name;
    Semver version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSpec> windows;
    std::optional<std::string> csp;  // none: pages are served without a policy
    std::string dev_url;             // used only by development builds
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    // Plug-in name to its settings; sorted keys, as a JSON object keeps them.
    std::map<std::string, nlohmann::json> plugins;
};

struct RgbaImage {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top-down
};

struct GeneratedContext {
    ApplicationConfig config;
    std::optional<RgbaImage> default_window_icon;
    const AssetTable* assets = nullptr;
    PackageIdentity package;
    PermissionTable permissions;
};

// The settings object of the updater plug-in: "active", "dialog", "endpoints", "pubkey".
nlohmann::json updater_settings();

std::optional<RgbaImage> load_default_window_icon();

GeneratedContext build_generated_context(const AssetTable& assets);

// Build settings.
extern const char* const UPDATE_FEED_URL;
extern const char* const UPDATER_PUBKEY;

}  // namespace kestran
