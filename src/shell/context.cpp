#include <memory>

#include "shell/channel.h"
#include "shell/shell.h"

namespace kestran::shell {

Context context_from(const GeneratedContext& generated) {
    Context context;
    const ApplicationConfig& config = generated.config;
    context.app.name = config.product_name;
    context.app.version = config.version;
    context.app.identifier = config.identifier;
    context.app.package_name = generated.package.package_name;
    context.app.description = generated.package.description;
    context.app.authors = generated.package.authors;
    context.windows = config.windows;
    if (const AssetTable* assets = generated.assets) {
        context.assets = [assets](std::string_view path) -> std::optional<Asset> {
            auto bytes = assets->get(path);
            if (!bytes) return std::nullopt;
            return Asset{std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
                         mime_type_for_path(path)};
        };
    }
    auto permissions = std::make_shared<const PermissionTable>(generated.permissions);
    context.acl = [permissions](std::string_view key, std::string_view label, bool local) {
        return permissions->allows(key, label, local);
    };
    context.window_icon = generated.default_window_icon;
    for (const auto& [name, value] : config.plugins)
        context.plugin_settings[name] = Json::parse(value.dump());
    return context;
}

}  // namespace kestran::shell
