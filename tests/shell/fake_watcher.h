#pragma once
// A stand-in tray host: owns org.kde.StatusNotifierWatcher on the session bus, takes the items
// that register, and talks to them the way a panel does.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace kestran::test {

struct MenuEntry {
    int id = 0;
    std::string label;
    bool enabled = true;
};

class FakeWatcher {
  public:
    FakeWatcher();
    ~FakeWatcher();

    bool ready() const { return owned_; }
    // The bus names of the registered items, in order.
    const std::vector<std::string>& items() const { return items_; }

    // Each call runs the loop until its answer comes.
    std::optional<std::string> tooltip(const std::string& item);
    std::optional<std::string> menu_path(const std::string& item);
    // Width and height of each image of the item's IconPixmap.
    std::vector<std::pair<int, int>> icon_sizes(const std::string& item);
    std::vector<MenuEntry> menu(const std::string& item, const std::string& path);
    bool activate(const std::string& item, int x = 10, int y = 10);
    bool context_menu(const std::string& item, int x = 10, int y = 10);
    bool click(const std::string& item, const std::string& path, int id);

  private:
    GVariant* call(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* reply_type);

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint owner_ = 0;
    guint registration_ = 0;
    bool owned_ = false;
    std::vector<std::string> items_;
};

}  // namespace kestran::test
