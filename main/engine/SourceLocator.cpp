/*
 * Works out where a stored source folder can be read now. A folder bound to a volume label is
 * split by PathBelowMedium into mount point and rest, and the rest is put behind the drive that
 * carries the label today. Otherwise the stored path stays, and its path kind decides between a
 * reconnection, a share connection and a look at the medium. No state is kept between calls: the
 * caller gets a result code and the output strings.
 */
#include "engine/SourceLocator.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Destination modes whose folders are named after the source's drive.
bool HasDriveFolders(int destMode)
{
    return destMode == 0 || destMode == 6;
}

// Rest below Drive with the trailing delimiter of a folder; empty for the drive itself.
QString FolderRest(const QString& rest)
{
    return rest.isEmpty() ? QString() : AddTrailingDelimiter(rest);
}

} // namespace

// When neither split applies, the name search still helps: with label "DISK",
// "/media/x/DISK/docs/" gives Root "/media/x/DISK/" and the rest "docs/".
QString PathBelowMedium(const QString& path, const QString& label, QString& root)
{
    QString volume;
    QString rest;
    if (SplitVolumePath(path, volume, rest)) {
        root = u':' + volume + u':' + PathDelim;
        return rest;
    }
    QString drive;
    if (SplitDrivePath(path, drive, rest)
        && GetVolumeLabel(drive).compare(label, Qt::CaseInsensitive) == 0) {
        root = AddTrailingDelimiter(drive);
        return rest;
    }
    const QStringList parts = path.split(PathDelim);
    // Backwards, so that the innermost folder named like the label wins. Component 0 is left out:
    // a rooted path has nothing before its first delimiter.
    for (qsizetype i = parts.size() - 1; i > 0; --i) {
        if (!label.isEmpty() && parts[i].compare(label, Qt::CaseInsensitive) == 0) {
            root = parts.mid(0, i + 1).join(PathDelim) + PathDelim;
            return parts.mid(i + 1).join(PathDelim);
        }
    }
    root = AddTrailingDelimiter(drive);
    return rest;
}

TBackupSourceLocator::TBackupSourceLocator(const TTaskData& task)
    : FTask(task)
{
}

int TBackupSourceLocator::LocateSourceDir(const QString& path, const QString& volumeName,
                                          bool prompt, QString& dir)
{
    QString drive;
    QString relPath;
    return LocateSourceDir(path, volumeName, prompt, dir, drive, relPath);
}

int TBackupSourceLocator::LocateSourceDir(const QString& path, const QString& volumeName,
                                          bool prompt, QString& dir, QString& drive,
                                          QString& relPath)
{
    // The outputs are set first, so that an early return from the volume branch leaves Dir as the
    // stored folder, with Drive and RelPath empty.
    const QString p = AddTrailingDelimiter(path);
    dir = p;
    drive.clear();
    relPath.clear();

    if (!volumeName.isEmpty() && !FTask.NoVolCheck) {
        QString storedRoot;
        const QString below = PathBelowMedium(p, volumeName, storedRoot);
        QString found = FindDriveByLabel(volumeName, 0);
        if (found.isEmpty()) {
            if (FTask.SkipDir || !prompt)
                return ERROR_INVALID_DRIVE;
            const QString what
                = u'"' + volumeName + u"\" ("_s + (storedRoot.isEmpty() ? p : storedRoot) + u')';
            const QString caption
                = SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {what});
            const QStringList buttons {_("Skip"), _("Retry")};
            while (found.isEmpty()) {
                const int answer = AskChoice(CenterOnMainForm, _("Backup of ") + p, caption,
                                             mtConfirmation, buttons);
                // Answers are button indexes: 0 is Skip, 1 is Retry, and another value counts as a
                // closed question. Retry searches again and, without success, asks again.
                if (answer == 0)
                    return ERROR_CONTINUE;
                if (answer != 1)
                    return ERROR_CANCELLED;
                found = FindDriveByLabel(volumeName, 0);
            }
        }
        found = AddTrailingDelimiter(found);
        dir = AddTrailingDelimiter(found + below);
        // The label keeps the destination's drive folder the same wherever the medium is mounted
        // today.
        drive = HasDriveFolders(FTask.DestMode) ? volumeName : found;
        relPath = FolderRest(below);
        return 0;
    }

    int result = 0;
    int kind = GetPathKind(p);
    if (kind == pkNotAvailable && ReconnectNetPath(p))
        kind = GetPathKind(p);
    switch (kind) {
    case pkNotAvailable:
        result = ERROR_INVALID_DRIVE;
        break;
    case pkNetwork:
        // The source is only read: no write test. The system may ask for an account only
        // where somebody is there to answer.
        result = ConnectNetPath(p, CurrentUserName, MakeUserAccount(FTask.UserAccount, QString()),
                                true, !FTask.SkipDir && prompt);
        break;
    case pkRemovable: {
        QString label;
        // The label itself is not used; reading it shows whether a medium is there.
        if (!GetDriveLabel(p, label))
            result = ERROR_INVALID_DRIVE;
        break;
    }
    default:
        break;
    }
    QString rest;
    // Runs after a failure too, so Drive and RelPath can be filled although the result is not 0.
    if (SplitDrivePath(p, drive, rest))
        relPath = FolderRest(rest);
    else
        drive.clear();
    return result;
}

} // namespace qv
