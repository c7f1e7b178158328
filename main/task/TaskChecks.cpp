/*
 * Checks a backup task's sources, destination, layout and options before it is saved or started,
 * and finds sources that overlap a given path. ValidateTask runs the steps in a fixed order and
 * stops at the first failure. The task can change on the way: CheckTaskSettings rewrites the
 * destination in normal form and may take FTP settings or a folder from the user. TTaskChecks
 * reaches the editor through TTaskCheckServices, whose own methods work without one. It holds
 * references to the task and the services, so both must outlive it.
 */
#include "task/TaskChecks.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The name of a folder that replaces an empty one in a destination path.
const QString NewDirName = u"NewDir"_s;
const QChar VolumeQuote = u':';

// Layouts that keep the sources of each volume apart: 0 folders, 6 zip archives.
bool SeparatesDrives(int destMode)
{
    return destMode == 0 || destMode == 6;
}

// The destination folder is named after the last folder of each source: layout 3 (folders)
// and 5 (zip archives).
bool NamesByLastDir(int destMode)
{
    return destMode == 3 || destMode == 5;
}

// Compares every pair without regard to case, so "Docs" and "docs" clash. Empty names are passed
// over: two sources without a last folder name are no duplicates.
bool HasDuplicateNames(const QStringList& names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        for (qsizetype j = i + 1; j < names.size(); ++j)
            if (names[i].compare(names[j], Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Two sources lie on one volume: the same drive, or volumes of the same name.
bool SameVolume(const QString& drive1, const QString& volume1, const QString& drive2,
                const QString& volume2)
{
    // Equal volume names are enough even when the drives differ. An empty volume name proves
    // nothing and leaves the decision to the drive.
    if (!volume1.isEmpty() && volume1.compare(volume2, Qt::CaseInsensitive) == 0)
        return true;
    return !drive1.isEmpty() && SameDirName(drive1, drive2);
}

// The task file trims its values, so a path ending in a blank would read back as another
// folder (on this system "notes " and "notes" are two folders).
bool EndsWithBlank(QStringView path)
{
    // The limit of 32 covers tabs and other control characters as well as the space.
    return !path.isEmpty() && path.back().unicode() <= 32;
}

} // namespace

// --- The editor's services without an editor

bool TTaskCheckServices::CheckMethodForSources(const TTaskData& task, const QString& aNewDir,
                                               const QString& aVolName, int aSkipIndex)
{
    struct TSource
    {
        QString Path;
        QString Volume;
    };
    // The list is built as it would be after the planned change: the replaced entry is left out
    // and the new folder added. With -1 no entry is left out, and an empty aNewDir adds nothing,
    // which tests the task as it stands.
    std::vector<TSource> sources;
    for (int i = 0; i < int(task.SourceDirs.size()); ++i)
        if (i != aSkipIndex)
            sources.push_back(
                {task.SourceDirs[size_t(i)]->SPath, task.SourceDirs[size_t(i)]->VName});
    if (!aNewDir.isEmpty())
        sources.push_back({aNewDir, aVolName});
    // Without sources there is nothing to contradict the layout, and sources.front() below needs
    // at least one element.
    if (sources.empty())
        return true;

    if (NamesByLastDir(task.DestMode)) {
        QStringList names;
        for (const TSource& s : sources)
            names << ExtractLastDir(s.Path);
        if (HasDuplicateNames(names)) {
            ErrorDialogAt(MessagePos(),
                          SafeFormat(_("The selected method \"%s\" requires\nunique names of the "
                                       "last subdirectory of each selected path!"),
                                     {DestModeText(task.DestMode, 0)}));
            return false;
        }
    }
    if (!SeparatesDrives(task.DestMode)) {
        const QString firstDrive = ExtractFileDrive(sources.front().Path);
        // Every source is compared with the first one, not with each other source; the first that
        // differs shows the message and ends the check.
        for (const TSource& s : sources) {
            if (SameVolume(firstDrive, sources.front().Volume, ExtractFileDrive(s.Path), s.Volume))
                continue;
            ErrorDialogAt(
                MessagePos(),
                SafeFormat(_("If a task contains more than one source drive, you must "
                             "use\neither the method \"%s\" and \"%s\"\nor \"%s\" and "
                             "\"%s\"!"),
                           {_("Separate files"), _("Separate directories for drives"),
                            _("Zip archive(s)"), _("Separated by drive and subdirectory")}));
            return false;
        }
    }
    return true;
}

bool TTaskCheckServices::EditFtpSettings(TFtpParams& /*aFtpPar*/, bool /*backup*/, int /*aPage*/)
{
    // CheckTaskSettings takes false as a cancelled dialog and fails, so without an editor an FTP
    // task that lacks a host or user name does not pass.
    return false;
}

bool TTaskCheckServices::BrowseDirectory(const QString& /*aTitle*/, bool /*hidden*/,
                                         bool /*fileView*/, const QString& /*homeDir*/,
                                         QString& /*dir*/)
{
    // The folder passed in stays untouched, and a task without a destination is refused.
    return false;
}

// --- Checks without the editor

bool CheckDestinationPath(const QString& aPath)
{
    if (aPath.isEmpty())
        return true;
    QString path = aPath;
    // The prefix and one closing delimiter are taken off first, as the split below would turn them
    // into empty parts and hand those to IsValidFileName.
    if (path.startsWith(UncPrefix))
        path.remove(0, UncPrefix.size());
    if (path.endsWith(PathDelim))
        path.chop(1);
    if (path.startsWith(VolumeQuote)) {
        // The label of ":label:/rest"; what follows it is checked below.
        if (!IsValidFileName(ReadNextQuotedField(path, PathDelim, VolumeQuote)))
            return false;
    }
    const QStringList parts = path.split(PathDelim);
    for (const QString& part : parts)
        if (!IsValidFileName(part))
            return false;
    return true;
}

bool ValidZipSize(const TTaskData& task)
{
    // Layouts below 4 pass whatever size is stored. In layout 5, for example, 0 and 65536 pass,
    // while 65535 or a negative size fails.
    return task.DestMode < 4 || task.MaxZipSize == 0 || task.MaxZipSize >= MinZipPartSize;
}

QString NormalizeDestPath(const QString& path)
{
    // The start is copied as it is and only the names after it are cleaned: "/data /x//y " becomes
    // "/data/x/NewDir/y". For an absolute path the start is empty, and the loop adds the leading
    // delimiter.
    QString start;
    QString rest;
    if (path.startsWith(UncPrefix)) {
        start = UncPrefix;
        rest = path.mid(UncPrefix.size());
    } else {
        const qsizetype delim = path.indexOf(PathDelim);
        start = delim < 0 ? path : path.left(delim);
        rest = delim < 0 ? QString() : path.mid(delim + 1);
    }
    QString result = start;
    bool hasPart = false;
    while (!rest.isEmpty()) {
        QString part = ReadNextField(rest, PathDelim);
        // Only spaces are removed. A name made of nothing but spaces ends up empty and so becomes
        // NewDirName too.
        while (part.endsWith(u' '))
            part.chop(1);
        if (part.isEmpty())
            part = NewDirName;
        // The network prefix already ends with a delimiter, so a second one must not follow it.
        if (!result.endsWith(PathDelim))
            result += PathDelim;
        result += part;
        hasPart = true;
    }
    // Reached without a name for "/" or a bare label: the delimiter keeps the result a root folder
    // instead of an empty or unfinished path.
    if (!hasPart && !result.endsWith(PathDelim))
        result += PathDelim;
    return result;
}

bool ConfirmRiskyOptions(const TTaskData& task, QPoint aPos, const QString& aCaption)
{
    // Both questions can come up in one run; refusing the first returns before the second is
    // asked.
    if (task.DeleteFile
        && !ConfirmDialogAt(aPos,
                            _("You selected the option \"Delete source files after backup\"!\n"
                              "After a successful backup, the files will be deleted at source!\n")
                                + aCaption))
        return false;
    // Full, differential and incremental backups into folders clear the destination first;
    // the zip layouts never do.
    if (task.ClearDest && task.DestMode <= 3)
        return ConfirmDialogAt(aPos,
                               _("You selected one of the backup modes \"Full\", \"Differential\" "
                                 "or \"Incremental\"!\nThis will delete the destination "
                                 "directory before backup!\n")
                                   + aCaption);
    return true;
}

bool HasDuplicateLastDirNames(const TTaskData& task)
{
    // Makes the same name test as CheckMethodForSources but shows no message and looks only at the
    // sources already in the task.
    if (!NamesByLastDir(task.DestMode) || task.SourceDirs.size() < 2)
        return false;
    QStringList names;
    for (const auto& entry : task.SourceDirs)
        names << ExtractLastDir(entry->SPath);
    return HasDuplicateNames(names);
}

int FindOverlappingSourceDir(const TTaskData& task, const QString& aPath, bool aContained,
                             int aSkipIndex)
{
    const int count = int(task.SourceDirs.size());
    // The first pass runs over all entries before the second starts, so a tree that holds aPath
    // wins over an earlier entry inside it. With "/a/b/c" as entry 0, the tree "/a" as entry 1 and
    // aPath "/a/b", the result is 1.
    for (int i = 0; i < count; ++i) {
        const TExtensionList& entry = *task.SourceDirs[size_t(i)];
        if (i != aSkipIndex && entry.SubDirMode == sdmNormal && IsSubPath(entry.SPath, aPath))
            return i;
    }
    if (aContained) {
        // SubDirMode plays no part here: an entry of single files inside aPath counts as well.
        for (int i = 0; i < count; ++i)
            if (i != aSkipIndex && IsSubPath(aPath, task.SourceDirs[size_t(i)]->SPath))
                return i;
    }
    return -1;
}

int FindSourceDirContaining(const TTaskData& task, const QString& aPath, int aSkipIndex)
{
    // Passing true means that a source lying inside aPath is found too, not just one that holds
    // it.
    return FindOverlappingSourceDir(task, aPath, true, aSkipIndex);
}

// --- Checks with the editor

TTaskChecks::TTaskChecks(TTaskData& task, TTaskCheckServices& editor)
    : FTask(task)
    , FEditor(editor)
{
}

bool TTaskChecks::ValidateTask(const QString& aCaption)
{
    const QPoint pos = FEditor.MessagePos();
    // An FTP task has no local destination to test, so its Destination is not looked at.
    if (!FTask.BuFtp && !CheckDestinationPath(FTask.Destination)) {
        ErrorDialogAt(pos, _("Illegal character in destination directory!"));
        return false;
    }
    if (DestIsSourceDriveRoot()) {
        ErrorDialogAt(pos,
                      SafeFormat(_("Your destination is the root directory of the source drive!\n"
                                   "Select another destination path or the backup method \"%s\"!"),
                                 {_("Separate directories for drives")}));
        return false;
    }
    // The empty folder and -1 check the present sources, with nothing added or replaced. The
    // services show the message themselves.
    if (!FEditor.CheckMethodForSources(FTask, QString(), QString(), -1))
        return false;
    if (!CheckTaskSettings())
        return false;
    // The warnings come last, so the user is asked about deleting data only when all other checks
    // have passed.
    return ConfirmRiskyOptions(FTask, pos, aCaption);
}

bool TTaskChecks::DestIsSourceDriveRoot() const
{
    // FTP targets have no local root, and layouts 0 and 6 keep the volumes apart, so a volume root
    // is allowed there.
    if (FTask.BuFtp || SeparatesDrives(FTask.DestMode))
        return false;
    const QString dest = ResolvedVolumePath(FTask.Destination, false);
    const QString drive = ExtractFileDrive(dest);
    // The destination is a volume root when it equals its own drive part. Without a drive part
    // there is nothing to compare with the sources.
    if (drive.isEmpty() || !SameDirName(drive, dest))
        return false;
    if (!FEditor.HasSelectedSource(FTask))
        return false;
    for (const auto& entry : FTask.SourceDirs)
        if (SameDirName(ExtractFileDrive(entry->SPath), drive))
            return true;
    return false;
}

bool TTaskChecks::CheckTaskSettings()
{
    const QPoint pos = FEditor.MessagePos();
    if (FTask.SourceDirs.empty()) {
        ErrorDialogAt(pos, _("You must select at least one directory for backup!"));
        return false;
    }
    // A tiny part size would cut the archive into thousands of files.
    if (!ValidZipSize(FTask)) {
        ErrorDialogAt(pos, _("Invalid size value!"));
        return false;
    }
    // This tests VPath, whereas the layout and overlap checks work on SPath.
    for (const auto& entry : FTask.SourceDirs) {
        if (EndsWithBlank(entry->VPath)) {
            ErrorDialogAt(pos,
                          SafeFormat(_("The source directory \"%s\" ends with a blank, which a "
                                       "task file cannot keep!\nRename the directory or select "
                                       "another one."),
                                     {entry->VPath}));
            return false;
        }
    }
    // This branch always returns, so an FTP task never reaches the destination and overlap checks
    // below.
    if (FTask.BuFtp) {
        if (!FTask.FtpPar.Host.isEmpty() && !FTask.FtpPar.Username.isEmpty())
            return true;
        if (!ConfirmDialogAt(pos, _("Please specify FTP server and username")))
            return false;
        if (!FEditor.EditFtpSettings(FTask.FtpPar, true, 0))
            return false;
        // The dialog works on FTask.FtpPar itself, so the address is shown and the task marked as
        // changed only after it was confirmed.
        FEditor.ShowFtpAddress(FtpUrl(FTask.FtpPar));
        FEditor.ChangeEditStatus(esChanged);
        return true;
    }
    if (!FTask.Destination.isEmpty())
        return CheckLocalDestination();

    if (!ConfirmErrorDialogAt(pos, _("Please select a destination directory for your backup!"),
                              mbCancel))
        return false;
    const QString documents = GetDocumentsDir();
    QString dir = GetExistingParentDir(PathBeforePlaceholder(FTask.Destination), documents);
    // dir goes in as the starting folder and comes back as the choice; an empty one counts as
    // cancelled.
    if (!FEditor.BrowseDirectory(_("Select destination directory"), true, true, documents, dir)
        || dir.isEmpty())
        return false;
    // The choice is stored and the task marked as changed before the final check, so the folder
    // stays in the task even when that check refuses it.
    FTask.Destination = dir;
    FEditor.AddDestinationHistory(dir);
    FEditor.ChangeEditStatus(esChanged);
    // The folder picked is held to the same rules as a folder typed in.
    return CheckLocalDestination();
}

bool TTaskChecks::CheckLocalDestination()
{
    // This has to come before NormalizeDestPath, which strips trailing spaces from folder names
    // and would silently turn "/data/notes " into another folder.
    if (EndsWithBlank(FTask.Destination)) {
        ErrorDialogAt(FEditor.MessagePos(),
                      SafeFormat(_("The destination directory \"%s\" ends with a blank, which a "
                                   "task file cannot keep!\nRemove the blank or select another "
                                   "directory."),
                                 {FTask.Destination}));
        return false;
    }
    // The normal form is written back to the task even if the overlap test then fails. The
    // resolved path serves only for the comparison.
    FTask.Destination = NormalizeDestPath(FTask.Destination);
    const QString dest = ResolvedVolumePath(FTask.Destination, false);
    bool overlap = false;
    // With destination "/a/b", a source "/a/b/c" is refused in layout 3 but allowed in layout 0. A
    // source tree "/a" is refused in every layout, while "/a" as a source of single files passes.
    for (const auto& entry : FTask.SourceDirs) {
        // Layouts 0 and 4 keep the sources in folders or an archive of their own, so a source
        // may lie inside the destination; a destination inside a folder tree would be backed
        // up into itself. A source of single files copies no folder below it.
        if ((FTask.DestMode != 0 && FTask.DestMode != 4 && IsSubPath(dest, entry->SPath))
            || (entry->SubDirMode != sdmFiles && IsSubPath(entry->SPath, dest))) {
            overlap = true;
            break;
        }
    }
    if (overlap) {
        ErrorDialogAt(FEditor.MessagePos(),
                      _("Overlapping of source and destination directories is not allowed!"));
        return false;
    }
    return true;
}

} // namespace qv
