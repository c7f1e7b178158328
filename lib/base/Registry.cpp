/*
 * Keeps string values in ini files that stand in for a registry, with the key as section and the
 * name as entry. The root picks one file: the user's below the configuration folder, or a
 * machine-wide one found by search. Each call works out the path and loads the file anew, so no
 * state is held between calls.
 */
#include "base/Registry.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/Gettext.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace qv {

namespace {

const QString RegistryFile = QStringLiteral("registry.ini");
// The folder of the whole suite, which the companion programs read too; not the main
// program's settings folder.
const QString ProductDir = QStringLiteral("Quillon6");

// An unset variable splits into one empty item, which the slash test drops. "/a/:b:/c" gives "/a"
// and "/c". The result is never empty, which MachineFileName needs for first().
QStringList MachineConfigDirs()
{
    QStringList dirs;
    for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':'))
        if (dir.startsWith(u'/'))
            dirs.append(QDir::cleanPath(dir));
    if (dirs.isEmpty())
        dirs.append(QStringLiteral("/etc/xdg"));
    return dirs;
}

// The first existing file wins and hides later ones; nothing is merged. A copy in the program
// folder serves only reads, so a write goes to a configuration folder instead.
QString MachineFileName(bool forWrite)
{
    const QStringList dirs = MachineConfigDirs();
    for (const QString& dir : dirs) {
        const QString name = dir + u'/' + ProductDir + u'/' + RegistryFile;
        if (QFileInfo(name).isFile())
            return name;
    }
    const QString inProgramDir = PrgPath + RegistryFile;
    if (!forWrite && QFileInfo(inProgramDir).isFile())
        return inProgramDir;
    return dirs.first() + u'/' + ProductDir + u'/' + RegistryFile;
}

QString FileNameOf(TRegistryRoot root, bool forWrite)
{
    if (root == rrLocalMachine)
        return MachineFileName(forWrite);
    const QString config = GetAppDataDir();
    return config.isEmpty() ? QString() : config + u'/' + ProductDir + u'/' + RegistryFile;
}

// Turns the empty name of a missing configuration folder into an exception, so writing fails
// loudly where reading just returns false.
QString WritableFileName(TRegistryRoot root)
{
    const QString fileName = FileNameOf(root, true);
    if (fileName.isEmpty())
        throw EWriteError(_("No folder for the registry file"));
    return fileName;
}

} // namespace

QString RegistryFileName(TRegistryRoot root)
{
    return FileNameOf(root, false);
}

bool ReadRegistryString(TRegistryRoot root, const QString& key, const QString& name, QString& value)
{
    const QString fileName = FileNameOf(root, false);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    const TMemIniFile ini(fileName);
    // Tells a stored empty string from a missing entry; on false, the caller's value stays
    // untouched.
    if (!ini.ValueExists(key, name))
        return false;
    value = ini.ReadString(key, name, QString());
    return true;
}

void WriteRegistryString(TRegistryRoot root, const QString& key, const QString& name,
                         const QString& value)
{
    const QString fileName = WritableFileName(root);
    // A folder that cannot be made shows up as the save error of the file.
    QDir().mkpath(QFileInfo(fileName).path());
    TMemIniFile ini(fileName);
    ini.WriteString(key, name, value);
    ini.UpdateFile();
}

void DeleteRegistryValue(TRegistryRoot root, const QString& key, const QString& name)
{
    const QString fileName = FileNameOf(root, false);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    TMemIniFile ini(fileName);
    // Without the entry the file is not rewritten.
    if (!ini.ValueExists(key, name))
        return;
    ini.DeleteKey(key, name);
    ini.UpdateFile();
}

} // namespace qv
