// The few registry values of the suite, kept in registry.ini files under the XDG configuration
// folders.
#pragma once

#include <QString>

namespace qv {

// The few values the suite keeps in the system registry on Windows live in ini files here, with
// the registry's key and value names: the key path is the section ("Software\Quillon6"), the
// value name the key. Names are compared without regard to case, as in the registry.

enum TRegistryRoot : int {
    // $XDG_CONFIG_HOME/Quillon6/registry.ini (~/.config when unset).
    rrCurrentUser,
    // Quillon6/registry.ini in the first folder of $XDG_CONFIG_DIRS (/etc/xdg when unset) that
    // has one, else registry.ini in the program folder. A new file goes to the first of
    // $XDG_CONFIG_DIRS.
    rrLocalMachine,
};

// The file that holds the values of Root; empty for the user when there is no home folder.
QString RegistryFileName(TRegistryRoot root);

// Reads only, nothing is created. False when the file, the key or the value is missing.
bool ReadRegistryString(TRegistryRoot root, const QString& key, const QString& name,
                        QString& value);
// Creates the file and its folder when missing. Raises EWriteError when the value cannot be
// stored.
void WriteRegistryString(TRegistryRoot root, const QString& key, const QString& name,
                         const QString& value);
// Nothing happens when the value is not there. Raises EWriteError when the file cannot be
// saved.
void DeleteRegistryValue(TRegistryRoot root, const QString& key, const QString& name);

} // namespace qv
