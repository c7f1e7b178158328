'''A recording stand-in of the user's systemd service manager for python-dbusmock.

Parameters: {"unit_dir": folder}. Reload reads the unit files of that folder, as the manager
does; units it has not read cannot be started. Every Manager call is recorded as one line
("StartUnit Qarvon-Daily.timer"), which Recorded() returns and ClearRecorded() empties.
SetUnitProperties(name, interface, properties) and FinishService(name, code, status) let a
test set what the manager would report.
'''

import os
import time

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SERVICE_IFACE = 'org.freedesktop.systemd1.Service'
TIMER_IFACE = 'org.freedesktop.systemd1.Timer'
SYSTEM_BUS = False
NO_SUCH_UNIT = 'org.freedesktop.systemd1.NoSuchUnit'


def load(mock, parameters):
    mock.unit_dir = parameters.get('unit_dir', '')
    mock.units = {}        # name -> object path
    mock.loaded = set()    # names whose files the last Reload read
    mock.file_state = {}   # name -> "enabled" / "disabled"
    mock.record = []
    mock.next_job = 1
    mock.AddProperties(MAIN_IFACE, {'Version': 'v252'})


def escape_path(name):
    out = ''
    for ch in name.encode():
        c = chr(ch)
        if c.isalnum() and ch < 128:
            out += c
        else:
            out += '_%02x' % ch
    return MAIN_OBJ + '/unit/' + out


def unit_object(self, name):
    name = str(name)
    if name not in self.units:
        path = escape_path(name)
        self.units[name] = path
        props = {
            'Id': name,
            'Names': dbus.Array([name], signature='s'),
            'LoadState': 'loaded' if name in self.loaded else 'not-found',
            'ActiveState': 'inactive',
            'SubState': 'dead',
            'UnitFileState': self.file_state.get(name, 'disabled'),
        }
        self.AddObject(path, UNIT_IFACE, props, [])
        obj = mockobject.objects[path]
        if name.endswith('.service'):
            obj.AddProperties(SERVICE_IFACE, {
                'Result': 'success',
                'ExecMainCode': dbus.Int32(0),
                'ExecMainStatus': dbus.Int32(0),
                'ExecMainStartTimestamp': dbus.UInt64(0),
            })
        if name.endswith('.timer'):
            obj.AddProperties(TIMER_IFACE, {
                'Result': 'success',
                'NextElapseUSecRealtime': dbus.UInt64(0),
                'LastTriggerUSec': dbus.UInt64(0),
            })
    return mockobject.objects[self.units[name]]


def unit_file(self, name):
    return os.path.join(self.unit_dir, str(name))


def job(self):
    path = '%s/job/%d' % (MAIN_OBJ, self.next_job)
    self.next_job += 1
    return dbus.ObjectPath(path)


def refuse_unknown(self, name):
    if str(name) not in self.loaded:
        raise dbus.exceptions.DBusException('Unit %s not found.' % name, name=NO_SUCH_UNIT)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Reload(self):
    self.record.append('Reload')
    names = set()
    if os.path.isdir(self.unit_dir):
        for entry in os.listdir(self.unit_dir):
            if entry.endswith('.service') or entry.endswith('.timer'):
                names.add(entry)
    self.loaded = names
    for name in list(self.units):
        unit_object(self, name).UpdateProperties(
            UNIT_IFACE, {'LoadState': 'loaded' if name in names else 'not-found'})


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='ba(sss)')
def EnableUnitFiles(self, files, runtime, force):
    self.record.append('EnableUnitFiles %s runtime=%s force=%s'
                       % (' '.join(str(f) for f in files), bool(runtime), bool(force)))
    changes = []
    for name in files:
        if not os.path.exists(unit_file(self, name)):
            raise dbus.exceptions.DBusException('Unit file %s does not exist.' % name,
                                                name=NO_SUCH_UNIT)
    for name in files:
        self.file_state[str(name)] = 'enabled'
        unit_object(self, name).UpdateProperties(UNIT_IFACE, {'UnitFileState': 'enabled'})
        changes.append(('symlink', '/wants/' + str(name), unit_file(self, name)))
    return (True, dbus.Array(changes, signature='(sss)'))


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def DisableUnitFiles(self, files, runtime):
    self.record.append('DisableUnitFiles %s runtime=%s'
                       % (' '.join(str(f) for f in files), bool(runtime)))
    changes = []
    for name in files:
        self.file_state[str(name)] = 'disabled'
        unit_object(self, name).UpdateProperties(UNIT_IFACE, {'UnitFileState': 'disabled'})
        changes.append(('unlink', '/wants/' + str(name), ''))
    return dbus.Array(changes, signature='(sss)')


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='s')
def GetUnitFileState(self, name):
    if not os.path.exists(unit_file(self, name)):
        raise dbus.exceptions.DBusException('No such file', name=NO_SUCH_UNIT)
    return self.file_state.get(str(name), 'disabled')


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, mode):
    self.record.append('StartUnit %s %s' % (name, mode))
    refuse_unknown(self, name)
    with open(unit_file(self, name), encoding='utf-8') as f:
        if 'RefuseManualStart=yes' in f.read().split('\n'):
            raise dbus.exceptions.DBusException(
                'Operation refused, unit may not be started manually.',
                name='org.freedesktop.systemd1.OperationRefused')
    obj = unit_object(self, name)
    if str(name).endswith('.service'):
        obj.UpdateProperties(UNIT_IFACE, {'ActiveState': 'activating', 'SubState': 'start'})
        obj.UpdateProperties(SERVICE_IFACE, {
            'ExecMainStartTimestamp': dbus.UInt64(int(time.time() * 1000000))})
    else:
        obj.UpdateProperties(UNIT_IFACE, {'ActiveState': 'active', 'SubState': 'waiting'})
    return job(self)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, mode):
    self.record.append('StopUnit %s %s' % (name, mode))
    refuse_unknown(self, name)
    unit_object(self, name).UpdateProperties(UNIT_IFACE,
                                             {'ActiveState': 'inactive', 'SubState': 'dead'})
    return job(self)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    if str(name) not in self.units:
        raise dbus.exceptions.DBusException('Unit %s not loaded.' % name, name=NO_SUCH_UNIT)
    return dbus.ObjectPath(self.units[str(name)])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    unit_object(self, name)
    return dbus.ObjectPath(self.units[str(name)])


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='a(ssssssouso)')
def ListUnits(self):
    result = []
    for name, path in sorted(self.units.items()):
        props = mockobject.objects[path].props[UNIT_IFACE]
        result.append((name, '', props['LoadState'], props['ActiveState'], props['SubState'],
                       '', dbus.ObjectPath(path), dbus.UInt32(0), '', dbus.ObjectPath('/')))
    return dbus.Array(result, signature='(ssssssouso)')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Recorded(self):
    return dbus.Array(self.record, signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def ClearRecorded(self):
    self.record = []


@dbus.service.method(MOCK_IFACE, in_signature='ssa{sv}', out_signature='')
def SetUnitProperties(self, name, interface, properties):
    unit_object(self, name).UpdateProperties(interface, properties)


@dbus.service.method(MOCK_IFACE, in_signature='sii', out_signature='')
def FinishService(self, name, code, status):
    obj = unit_object(self, name)
    obj.UpdateProperties(UNIT_IFACE, {'ActiveState': 'inactive', 'SubState': 'dead'})
    obj.UpdateProperties(SERVICE_IFACE, {
        'ExecMainCode': dbus.Int32(code), 'ExecMainStatus': dbus.Int32(status),
        'Result': 'success' if code == 1 and status == 0 else 'exit-code'})
