/*
 * Puts an icon with a menu into the desktop's tray over D-Bus, using the StatusNotifierItem
 * protocol for the icon and libdbusmenu for the menu. Creation exports the item and builds the
 * menu, then returns while the rest continues on the main loop: probe the menu until it answers,
 * own a bus name, watch for the tray host and register with it. Clicks and menu choices come back
 * through the callbacks in the spec. The callbacks share one heap-allocated state object, whose
 * destructor has to stop them before it goes.
 */
#include "shell/gtk/tray_sni.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace kestran::shell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used in three places that must agree: where the menu is exported, what the Menu property tells
// the host, and what the probe asks.
constexpr const char* kMenuPath = "/MenuBar";
// Serves both as the bus name to watch and as the interface of the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before passing them on.
// A new property therefore needs an entry here as well as a branch in on_property, with the same
// type in both.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Keeps bus names apart when one process creates several trays.
std::atomic<int> next_item_number{1};

}  // namespace

// Holds everything the callbacks need. Its address is handed to GLib as user data, so the object
// stays in one heap allocation while its owning pointer moves from create into the Tray.
struct Tray::Impl {
    TraySpec spec;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint owner = 0;
    guint watcher = 0;
    std::string bus_name;
    DbusmenuServer* menu_server = nullptr;
    DbusmenuMenuitem* menu_root = nullptr;
    std::vector<std::string> item_ids;  // dbusmenu id n -> item_ids[n - 1]
    GCancellable* menu_probe = nullptr;
    guint menu_retry = 0;

    // Also cleans up after a create that failed halfway, which is why each member is tested first.
    // Pending callbacks are stopped before the objects they use are released, and the bus
    // connection goes last because unregistering the item needs it.
    ~Impl() {
        if (menu_probe != nullptr) {
            g_cancellable_cancel(menu_probe);
            g_object_unref(menu_probe);
        }
        if (menu_retry != 0) g_source_remove(menu_retry);
        if (watcher != 0) g_bus_unwatch_name(watcher);
        if (owner != 0) g_bus_unown_name(owner);
        if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
        if (menu_server != nullptr) g_object_unref(menu_server);
        if (menu_root != nullptr) g_object_unref(menu_root);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            // Sends out messages still queued on the connection before our reference is dropped.
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }

    // The item's image as StatusNotifierItem wants it: ARGB32 in network byte order.
    GVariant* pixmaps() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        const auto& rgba = spec.icon_rgba;
        // The pixel data must match the stated size exactly, 16 bytes for a 2x2 icon. Otherwise
        // the array stays empty and the loop below cannot run past the end of the buffer.
        if (spec.icon_width > 0 && spec.icon_height > 0 &&
            rgba.size() == std::size_t(spec.icon_width) * std::size_t(spec.icon_height) * 4) {
            std::vector<std::uint8_t> argb(rgba.size());
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                // Alpha moves from last to first: the RGBA bytes 10, 20, 30, 40 become 40, 10, 20,
                // 30.
                argb[i] = rgba[i + 3];
                argb[i + 1] = rgba[i];
                argb[i + 2] = rgba[i + 1];
                argb[i + 3] = rgba[i + 2];
            }
            // GLib copies the bytes into the variant, so the local vector may go away afterwards.
            GVariant* bytes =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&builder, "(ii@ay)", spec.icon_width, spec.icon_height, bytes);
        }
        return g_variant_builder_end(&builder);
    }

    // The protocol reports a finished activation, with no separate press and release, so one Click
    // event in the Up state is produced.
    void icon_event(MouseButton button, int x, int y) {
        if (!spec.on_icon) return;
        TrayIconEvent event;
        event.kind = TrayEventKind::Click;
        event.button = button;
        event.state = MouseButtonState::Up;
        event.x = x;
        event.y = y;
        spec.on_icon(event);
    }

    // Maps the host's calls to mouse buttons: Activate is left, SecondaryActivate middle and
    // ContextMenu right. Scroll is answered too but raises no event.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // None of the methods returns a value, so the call is answered first and the host does not
        // wait while the application's handler runs.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        gint x = 0, y = 0;
        if (g_str_equal(method, "Activate")) {
            g_variant_get(parameters, "(ii)", &x, &y);
            self->icon_event(MouseButton::Left, x, y);
        } else if (g_str_equal(method, "SecondaryActivate")) {
            g_variant_get(parameters, "(ii)", &x, &y);
            self->icon_event(MouseButton::Middle, x, y);
        } else if (g_str_equal(method, "ContextMenu")) {
            g_variant_get(parameters, "(ii)", &x, &y);
            self->icon_event(MouseButton::Right, x, y);
        }
    }

    // Answers property reads from the current spec. The returned variants are floating and GDBus
    // takes them over, so nothing is released here.
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string name = property;
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "tray");
        if (name == "Title") return g_variant_new_string(self->spec.tooltip.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconName") return g_variant_new_string(self->spec.icon_name.c_str());
        if (name == "OverlayIconName" || name == "AttentionIconName")
            return g_variant_new_string("");
        if (name == "IconPixmap") return self->pixmaps();
        if (name == "ToolTip") {
            // The tooltip's type demands an icon array even when there is none, so an empty one of
            // the right element type is passed; the spec's text goes into the title field.
            return g_variant_new("(s@a(iiay)ss)", "",
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 self->spec.tooltip.c_str(), "");
        }
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const gint id = dbusmenu_menuitem_get_id(item);
        // Ids start at 1 because 0 is the root, so id 3 selects item_ids[2]. The range test keeps
        // the subtraction below from wrapping or reading past the end.
        if (id < 1 || static_cast<std::size_t>(id) > self->item_ids.size()) return;
        // Copy: the handler may end the application and with it this tray.
        const std::string item_id = self->item_ids[static_cast<std::size_t>(id) - 1];
        if (self->spec.on_menu) self->spec.on_menu(item_id);
    }

    // libdbusmenu exports the menu only when its own asynchronous bus lookup returns, which under
    // load can come after a tray host has already read an empty menu. So the item takes the name
    // that makes it known only once the menu answers on our own connection.
    void probe_menu() {
        // The call is addressed to our own unique name and is asynchronous, because the main loop
        // has to keep running for the menu to be exported and to answer. The cancellable lets the
        // destructor call it off.
        g_dbus_connection_call(bus, g_dbus_connection_get_unique_name(bus), kMenuPath,
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, menu_probe,
                               on_menu_probed, this);
    }

    static void on_menu_probed(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Only whether an answer came matters, so the value is released at once; afterwards the
        // pointer is just compared with null.
        if (reply != nullptr) g_variant_unref(reply);
        // This has to be worked out before the error is cleared, and before data is touched: after
        // a cancellation the Impl it points to may already be destroyed.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (cancelled) return;  // the tray is gone
        auto* self = static_cast<Impl*>(data);
        // Another failure means the menu is not exported yet, so the probe is repeated after 10
        // ms. The source id is kept so that the destructor can remove a waiting retry.
        if (reply == nullptr) {
            self->menu_retry = g_timeout_add(10, on_menu_retry, self);
            return;
        }
        self->owner = g_bus_own_name_on_connection(self->bus, self->bus_name.c_str(),
                                                   G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                                   nullptr, self, nullptr);
    }

    static gboolean on_menu_retry(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise the
        // destructor would try to remove a source that no longer exists.
        self->menu_retry = 0;
        self->probe_menu();
        return G_SOURCE_REMOVE;
    }

    // Registers once the name is ours, and again whenever a tray host (re)starts.
    static void on_name_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The name can be acquired again after being lost, and a second watch would overwrite the
        // first id and leave that watch running beyond the tray's life.
        if (self->watcher != 0) return;
        self->watcher =
            g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher_appeared, nullptr, self, nullptr);
    }

    // GLib calls this when the watcher is already running as well as whenever it appears later, so
    // a restarted host learns of the item again. The call goes to the current owner and its result
    // is not awaited.
    static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                    gpointer data) {
        auto* self = static_cast<Impl*>(data);
        g_dbus_connection_call(connection, owner, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", self->bus_name.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, because destroying it runs the cleanup above.
Tray::~Tray() = default;

// Success means the item is exported and the menu built; the icon can appear only later, once the
// main loop has carried the probe and registration through. A missing session bus or a refused
// export is returned as an error, and the partly filled Impl cleans up after itself.
Result<std::unique_ptr<Tray>> Tray::create(TraySpec spec) {
    auto impl = std::make_unique<Impl>();
    impl->spec = std::move(spec);

    GError* error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (impl->bus == nullptr) {
        std::string text = std::string("tray: no session bus: ") + (error ? error->message : "");
        g_clear_error(&error);
        return fail(text);
    }

    impl->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (impl->node == nullptr) {
        std::string text = std::string("tray: ") + (error ? error->message : "");
        g_clear_error(&error);
        return fail(text);
    }
    // The setter slot is null because the properties in the introspection data are all read-only.
    static const GDBusInterfaceVTable vtable = {Impl::on_method, Impl::on_property, nullptr, {}};
    // From here on the host's calls can reach Impl, but the name that makes the item known is not
    // requested until the menu has answered.
    impl->registration = g_dbus_connection_register_object(
        impl->bus, kItemPath, impl->node->interfaces[0], &vtable, impl.get(), nullptr, &error);
    if (impl->registration == 0) {
        std::string text = std::string("tray: ") + (error ? error->message : "");
        g_clear_error(&error);
        return fail(text);
    }

    // The root takes id 0 and the entries count up from 1 in the order of the spec. Numbering and
    // item_ids have to advance together, or a click would report the wrong entry.
    impl->menu_root = dbusmenu_menuitem_new_with_id(0);
    int number = 1;
    for (const auto& item : impl->spec.menu) {
        DbusmenuMenuitem* entry = dbusmenu_menuitem_new_with_id(number++);
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(Impl::on_item_activated), impl.get());
        dbusmenu_menuitem_child_append(impl->menu_root, entry);
        // The root keeps its own reference to the child, so ours can be dropped.
        g_object_unref(entry);
        impl->item_ids.push_back(item.id);
    }
    impl->menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(impl->menu_server, impl->menu_root);

    // For process 4242 the second tray gets "org.kde.StatusNotifierItem-4242-2". The name has to
    // be set before the probe starts, since both owning the name and registering use it.
    impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                     std::to_string(next_item_number++);
    impl->menu_probe = g_cancellable_new();
    impl->probe_menu();
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

}  // namespace kestran::shell::gtk
