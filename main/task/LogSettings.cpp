/*
 * Turns the choices of the log settings dialog into what a task stores, and tells the dialog which
 * boxes and captions fit a level and a log kind. BuildLogMode packs the choices into the mode word
 * and StoredLogName brings the typed name into its stored form. Only GlobalLogSettings reads the
 * program settings, for the values a task starts with.
 */
#include "task/LogSettings.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "platform/Gettext.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

QString LogDialogCaption(TLogKind kind)
{
    switch (kind) {
    case lkVerify:
        return _("Settings for Verify log");
    case lkRestore:
        return _("Settings for Restore log");
    case lkCleanup:
        return _("Settings for Cleanup log");
    case lkBackup:
    case lkFtpBackup:
        break;
    }
    return _("Settings for Backup log");
}

QString LogNamePrefix(TLogKind kind)
{
    switch (kind) {
    case lkVerify:
        return u"V-"_s;
    case lkRestore:
        return u"R-"_s;
    case lkCleanup:
        return u"C-"_s;
    case lkBackup:
    case lkFtpBackup:
        break;
    }
    return QString();
}

QString TaskLogNameProposal(TLogKind kind)
{
    return LogNamePrefix(kind) + QString::fromUtf16(TaskNameLogName);
}

bool LogWarningShown(int level, TLogKind kind)
{
    if (kind == lkCleanup)
        return false;
    // At level 2 only lkBackup passes, so an FTP backup is refused like verify and restore; level
    // 3 fails both halves.
    return level <= 1 || (level == 2 && kind == lkBackup);
}

QString LogWarningCaption(int level)
{
    return level == 2 ? _("Show skipped files in log")
                      : _("Show warnings and detailed error messages");
}

bool LogSummaryShown(int level)
{
    return level >= 2;
}

int BuildLogMode(int level, bool warning, bool print, bool summary)
{
    // The mask keeps a level outside 0 to 3 from setting flag bits. Level 2 with print and summary
    // gives 2 + 0x40 + 0x80 = 0xC2.
    int mode = level & LogLevelMask;
    if (print)
        mode |= LogPrintFlag;
    if (warning)
        mode |= LogWarningFlag;
    if (summary)
        mode |= LogSummaryFlag;
    return mode;
}

bool LogNameInLogDir(const QString& name)
{
    return !name.startsWith(u"%dest%"_s, Qt::CaseInsensitive) && !ContainsFullPath(name);
}

QString StoredLogName(const QString& name, const QString& logDir)
{
    // A name of blanks names no file: the task keeps the default log.
    if (name.trimmed().isEmpty())
        return QString();
    const QString fileName = SetExt(name, u"log"_s, 0);
    const QString relative = ExtractRelativePath(logDir, fileName);
    // The system climbs ".." from where the log folder really lies: through a link in its path
    // the steps would lead elsewhere than the typed path, so they count from the real folder.
    if (relative.startsWith(u"../"_s)) {
        // canonicalFilePath() is empty when the folder does not exist; the path counted from the
        // typed folder is then kept.
        const QString realDir = QFileInfo(logDir).canonicalFilePath();
        if (!realDir.isEmpty())
            return ExtractRelativePath(realDir, fileName);
    }
    return relative;
}

void GlobalLogSettings(int& logMode, QString& logName)
{
    logMode = ProgramSettings.LogSettings.LogMode;
    logName = (logMode & LogTaskNameFlag) != 0 ? QString::fromUtf16(TaskNameLogName) : QString();
}

} // namespace qv
