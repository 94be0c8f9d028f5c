/*
 * Plays the tray host on the session bus. The constructor exports the watcher object and claims
 * its name; items that register are then appended to a list through the method handler. The query
 * methods go the other way: each sends a D-Bus call to an item through one shared helper, which
 * runs the main loop until the reply is in, and unpacks the reply into plain C++ types. A failed
 * call shows up as an empty result or false, not as an error.
 */
#include "fake_watcher.h"

#include "shell_fixture.h"

namespace kestran::test {

namespace {

constexpr const char* kWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

// GDBus calls this for both methods of the interface. Only item registrations are recorded; a host
// registration just gets its empty reply, which every call needs or the sender would wait until
// its timeout.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* items = static_cast<std::vector<std::string>*>(data);
    if (g_str_equal(method, "RegisterStatusNotifierItem")) {
        const gchar* service = nullptr;
        // The & borrows the string from parameters, so push_back has to copy it before the handler
        // returns.
        g_variant_get(parameters, "(&s)", &service);
        items->push_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* property, GError**, gpointer) {
    if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
    if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
    // Reached for RegisteredStatusNotifierItems, which is reported as an empty list whatever has
    // registered; tests read the names through items().
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

FakeWatcher::FakeWatcher() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Without a session bus nothing is set up and ready() stays false, which a test can check.
    if (bus_ == nullptr) return;
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    // The object is exported before the name is claimed, so an item that reacts to the name
    // appearing finds it in place. GDBus keeps the address of items_, and the next call that of
    // owned_, so this instance must not be copied or moved.
    registration_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, &items_, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
        nullptr, &owned_, nullptr);
    // The callback that sets owned_ is run by the main loop, so the loop must turn here. If the
    // name is not granted within 10 seconds, construction still ends, with ready() false.
    pump_until([&] { return owned_; }, std::chrono::seconds(10));
}

FakeWatcher::~FakeWatcher() {
    // Undoes the constructor in reverse; the checks cover one that stopped early.
    if (owner_ != 0) g_bus_unown_name(owner_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (bus_ != nullptr) g_object_unref(bus_);
}

// Returns a reply the caller must unref, or null if the call failed, timed out or answered with a
// type other than reply_type. A null reply_type accepts any answer.
GVariant* FakeWatcher::call(const std::string& name, const std::string& path, const char* interface,
                            const char* method, GVariant* parameters, const char* reply_type) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
    } pending;
    // Sent asynchronously so that the loop goes on serving other work, including calls made to
    // this watcher, while the answer is awaited.
    g_dbus_connection_call(
        bus_, name.c_str(), path.c_str(), interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            p->done = true;
        },
        &pending);
    // Waits longer than the call's own 10 second limit, so the callback has normally run before
    // pending, whose address it holds, goes out of scope.
    pump_until([&] { return pending.done; }, std::chrono::seconds(15));
    return pending.reply;
}

std::optional<std::string> FakeWatcher::tooltip(const std::string& item) {
    GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), "(v)");
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const gchar* title = nullptr;
    // The tooltip is icon name, images, title and text; a null pointer skips a part, so only the
    // title is fetched. It points into value and is copied before value is released.
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    std::string out = title ? title : "";
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

std::optional<std::string> FakeWatcher::menu_path(const std::string& item) {
    GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Also accepts an object path, the type a menu property normally has.
    std::string out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

std::vector<std::pair<int, int>> FakeWatcher::icon_sizes(const std::string& item) {
    std::vector<std::pair<int, int>> sizes;
    GVariant* reply =
        call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"), "(v)");
    if (reply == nullptr) return sizes;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        GVariant* image = g_variant_get_child_value(value, i);
        gint width = 0, height = 0;
        GVariant* bytes = nullptr;
        g_variant_get(image, "(ii@ay)", &width, &height, &bytes);
        // Pixels take four bytes each, so a 22 x 22 image must hold 1936 bytes. An image whose
        // data does not match its stated size is left out of the result.
        if (g_variant_n_children(bytes) == gsize(width) * gsize(height) * 4)
            sizes.emplace_back(width, height);
        g_variant_unref(bytes);
        g_variant_unref(image);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return sizes;
}

std::vector<MenuEntry> FakeWatcher::menu(const std::string& item, const std::string& path) {
    std::vector<MenuEntry> entries;
    GVariant* reply =
        call(item, path, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (reply == nullptr) return entries;
    // The reply is a revision and the root node; a node is its id, its properties and its
    // children, hence index 1 and then 2.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Children travel as variants, so each must be unboxed before its fields can be read. Only
        // the first level is collected; submenus are not followed.
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
        // The menu protocol lets an item omit properties at their default, so a missing "enabled"
        // counts as true and a missing label stays empty.
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
        entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

bool FakeWatcher::activate(const std::string& item, int x, int y) {
    GVariant* reply = call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", x, y), nullptr);
    if (reply) g_variant_unref(reply);
    // Only compares the pointer, which is still valid to do after the unref.
    return reply != nullptr;
}

bool FakeWatcher::context_menu(const std::string& item, int x, int y) {
    GVariant* reply = call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                           g_variant_new("(ii)", x, y), nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

bool FakeWatcher::click(const std::string& item, const std::string& path, int id) {
    GVariant* reply =
        call(item, path, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

}  // namespace kestran::test
