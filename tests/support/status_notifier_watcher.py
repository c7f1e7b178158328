'''A desktop panel's status-notifier watcher for python-dbusmock: it says that a host shows the
items and accepts every item that registers, so that a program on this bus finds a notification
area. Registered items are listed in RegisteredStatusNotifierItems.
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    })
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '',
         f'self.props["{MAIN_IFACE}"]["RegisteredStatusNotifierItems"].append(args[0])\n'
         f'self.EmitSignal("{MAIN_IFACE}", "StatusNotifierItemRegistered", "s", [args[0]])'),
        ('RegisterStatusNotifierHost', 's', '', ''),
    ])
