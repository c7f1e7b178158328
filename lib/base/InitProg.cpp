/*
 * Finds the running executable once, during static initialisation, and derives the program's
 * folder, name and version text from it. The folder functions ask Qt for the user's locations, and
 * the settings folder falls back to the program's own. InitProgramVersion must run before
 * PrgVersion and PrgVersDate hold anything useful; it fills these shared globals without a lock.
 */
#include "base/InitProg.h"

#include "base/PathUtils.h"
#include "base/WinShell.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <optional>

namespace qv {

namespace {

QString ReadExeName()
{
    // The link names the file the kernel started, whatever argv[0] says.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QString() : QDir::cleanPath(exe);
}

// Must stay above PrgPath and PrgName: dynamic initialisation within a source file follows
// definition order, and both are computed from this value.
const QString ExeName = ReadExeName();

// Optional, so that an override with an empty list still differs from no override.
std::optional<QStringList> ArgsOverride;

} // namespace

QString PrgPath = AddTrailingDelimiter(QFileInfo(ExeName).path());
QString PrgName = QFileInfo(ExeName).completeBaseName();
QString CfgName;
TFileVersionInfo PrgVersion;
QString PrgVersDate;

QString PrgFileName()
{
    return ExeName;
}

QStringList ProgramArguments()
{
    if (ArgsOverride)
        return *ArgsOverride;
    // Qt has no argument list before the application object exists, so early callers get an empty
    // one.
    if (!QCoreApplication::instance())
        return QStringList();
    return QCoreApplication::arguments().mid(1);
}

void SetProgramArguments(const QStringList& args)
{
    ArgsOverride = args;
}

QString GetAppDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? dir : QDir::cleanPath(dir);
}

QString GetSettingsDir(const QString& subDir, bool force)
{
    const QString appData = GetAppDataDir();
    if (appData.isEmpty())
        return PrgPath;
    const QString dir = appData + PathDelim + subDir;
    // mkpath also succeeds when the folder already exists. Without force the path is returned
    // unchecked.
    if (force && !QDir().mkpath(dir))
        return PrgPath;
    return dir;
}

QString GetDocumentsDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir.isEmpty() ? dir : QDir::cleanPath(dir);
}

QString GetProgramFilesDir()
{
    return GetSpecialFolder(CSIDL_PROGRAM_FILES);
}

QString VersionText(const QString& version, int parts)
{
    QString v = version;
    qsizetype dots = v.count(u'.');
    while (dots >= parts && dots > 0) {
        v.truncate(v.lastIndexOf(u'.'));
        --dots;
    }
    return _("Version") + u' ' + v;
}

QString GetVersionText(int parts, const QString& def)
{
    QString version = PrgVersion.Version;
    if (version.isEmpty())
        version = GetFileVersionText(ExeName, def);
    return VersionText(version, parts);
}

void InitProgramVersion(const QString& defName, const QString& defVersion,
                        const QString& defCopyright, int parts, QString& caption, QString& dateText)
{
    if (ReadFileVersionInfo(ExeName, PrgVersion)) {
        if (PrgVersion.InternalName.isEmpty())
            PrgVersion.InternalName = defName;
    } else {
        PrgVersion.InternalName = defName;
        PrgVersion.Version = defVersion;
        PrgVersion.Copyright = defCopyright;
    }
    // Has to follow the filling of Version, which GetVersionText reads first; the caption then
    // reuses this text.
    PrgVersion.Comments = GetVersionText(parts, QStringLiteral("0.0.0.0"));
    caption = PrgVersion.InternalName + QStringLiteral(" (") + PrgVersion.Comments + u')';
    const QDateTime modified = QFileInfo(ExeName).lastModified();
    dateText = modified.isValid() ? QLocale().toString(modified.date(), QLocale::ShortFormat)
                                  : QString();
    PrgVersDate = dateText;
}

} // namespace qv
