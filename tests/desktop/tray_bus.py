"""Reads and clicks the tray items registered with a StatusNotifierWatcher on the session bus.

Run with the system's Python, which has the GObject bindings (python3-gi); the bus is the one in
DBUS_SESSION_BUS_ADDRESS. Prints JSON on standard output.

  tray_bus.py items           the registered items: service, path, id, status, icon, menu path
  tray_bus.py layout          each item's menu: a list of {id, label, type, visible, enabled}
  tray_bus.py click ITEM_ID   sends a "clicked" event for the menu entry ITEM_ID of the only item
"""

import json
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
TIMEOUT_MS = 10000


def bus() -> Gio.DBusConnection:
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(connection, service, path, interface, method, args=None, reply=None):
    return connection.call_sync(service, path, interface, method, args, reply,
                                Gio.DBusCallFlags.NONE, TIMEOUT_MS, None).unpack()


def prop(connection, service, path, interface, name):
    return call(connection, service, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, name)), GLib.VariantType("(v)"))[0]


def item_paths(connection, service, path="/") -> list:
    """The objects of service, from path down, that are StatusNotifierItems."""
    xml = call(connection, service, path, "org.freedesktop.DBus.Introspectable", "Introspect", None,
               GLib.VariantType("(s)"))[0]
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    found = [path] if any(i.name == ITEM for i in node.interfaces) else []
    for child in node.nodes:
        found += item_paths(connection, service, path.rstrip("/") + "/" + child.path)
    return found


def items(connection) -> list:
    registered = prop(connection, WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems")
    found = []
    # An entry is a bus name, or a bus name and an object path; this watcher keeps only the name of
    # an item that registered with its path, so the path is looked for.
    for entry in registered:
        slash = entry.find("/")
        if slash >= 0:
            places = [(entry[:slash], entry[slash:])]
        else:
            places = [(entry, path) for path in item_paths(connection, entry)]
        for service, path in places:
            found.append({
            "service": service, "path": path,
                "id": prop(connection, service, path, ITEM, "Id"),
                "status": prop(connection, service, path, ITEM, "Status"),
                "icon": prop(connection, service, path, ITEM, "IconName"),
                "icon_theme_path": prop(connection, service, path, ITEM, "IconThemePath"),
                "menu": prop(connection, service, path, ITEM, "Menu"),
            })
    return found


def layout(connection, item) -> list:
    _, (_, _, children) = call(connection, item["service"], item["menu"], DBUSMENU, "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), GLib.VariantType("(u(ia{sv}av))"))
    entries = []
    for child in children:
        entry_id, props, _ = child
        entries.append({"id": entry_id, "label": props.get("label"), "type": props.get("type", "standard"),
                        "visible": props.get("visible", True), "enabled": props.get("enabled", True)})
    return entries


def main(argv: list) -> int:
    connection = bus()
    command = argv[1] if len(argv) > 1 else "items"
    found = items(connection)
    if command == "items":
        print(json.dumps(found))
        return 0
    if command == "layout":
        print(json.dumps([layout(connection, item) for item in found], ensure_ascii=False))
        return 0
    if command == "click" and len(argv) == 3:
        if len(found) != 1:
            print(f"expected one tray item, found {len(found)}", file=sys.stderr)
            return 1
        item = found[0]
        # No reply is awaited: an item that ends the program ends it before any reply.
        message = Gio.DBusMessage.new_method_call(item["service"], item["menu"], DBUSMENU, "Event")
        message.set_body(GLib.Variant("(isvu)", (int(argv[2]), "clicked", GLib.Variant("i", 0), int(time.time()))))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        connection.send_message(message, Gio.DBusSendMessageFlags.NONE)
        connection.flush_sync(None)
        print("null")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
