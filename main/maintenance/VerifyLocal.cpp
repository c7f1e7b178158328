#include "maintenance/VerifyLocal.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "files/AesLib.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyFiles.h"
#include "maintenance/VerifyRuns.h"
#include "maintenance/VerifySettings.h"
#include "maintenance/VerifyZip.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "task/SecCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = u"V"_s;
const QString ErrorLine = u"  *** "_s;

QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString NamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The connection made for the backup location goes at every end of the run.
class TNetConnectionScope
{
public:
    TNetConnectionScope() = default;
    ~TNetConnectionScope() { (void)CancelNetConnection(); }
    TNetConnectionScope(const TNetConnectionScope&) = delete;
    TNetConnectionScope& operator=(const TNetConnectionScope&) = delete;
};

// One verify run over its options, engine and host.
class TLocalVerifyRun
{
public:
    TLocalVerifyRun(TVerifyEngine& engine, TRestoreHost& host, bool quiet)
        : FEngine(engine)
        , FHost(host)
        , FOptions(engine.Options())
        , FQuiet(quiet)
    {
    }

    // The backup location is there: Status 0; else 1 or 2.
    int CheckLocation(int mode);
    // The comparisons by layout and reference; false when none was possible.
    bool Compare(int mode);

    // The backup folder, with a trailing delimiter, once CheckLocation found it.
    const QString& Location() const { return FLocation; }

    TVerifyCounters Counters;
    TVerifyAge Age;

private:
    bool CompareWithSource(int mode);
    bool CompareDriveFolders();
    bool CompareWithSelected(int mode);
    // Counts and compares the separate files of Folder with Reference.
    void CompareFiles(const QString& folder, QString reference);
    // Counts and compares the archives per directory below the location with Reference.
    void CompareFolderZips(QString reference);
    // A drive folder's volume that is not mounted: nothing of it can be compared.
    void VolumeNotMounted(const QString& name);

    TVerifyEngine& FEngine;
    TRestoreHost& FHost;
    const TVerifyOptions& FOptions;
    const bool FQuiet;
    // The backup folder with a trailing delimiter, and the archive's name for the zip layouts.
    QString FLocation;
    QString FArchiveName;
};

int TLocalVerifyRun::CheckLocation(int mode)
{
    QString location = FOptions.Source;
    QString volume;
    if (ResolveVolumePath(location, volume, !FQuiet) == 2)
        return 1;
    if (!FOptions.Origin && !XlDirectoryExists(ResolvedVolumePath(FOptions.Dest, !FQuiet)))
        return 2;
    if (mode == vmSingle) {
        location = AddTrailingDelimiter(location);
    } else {
        FArchiveName = NamePart(location);
        location = FolderPart(location);
    }
    if (!ConnectDestinationAs(_("Verify files"), FOptions.UserAccount, FOptions.UserPwd, location,
                              FQuiet))
        return 1;
    FLocation = AddTrailingDelimiter(location);
    const bool present = mode == vmSingle
        ? XlDirectoryExists(FLocation)
        : !FArchiveName.isEmpty() && QFileInfo(FLocation + FArchiveName).isFile();
    return present ? 0 : 1;
}

void TLocalVerifyRun::CompareFiles(const QString& folder, QString reference)
{
    LogComparePair(FEngine, folder, reference, false);
    FEngine.TotalFiles = CountFiles(FEngine, folder, Age.Kind, Age.RefTime);
    // Also without a file counted: a folder the count could not list is an error of the walk,
    // never a backup without files.
    if (CheckReferenceDir(FEngine, Counters, reference, FQuiet))
        VerifyFiles(FEngine, folder, reference, QString(), Age.Kind, Age.RefTime, Counters);
}

void TLocalVerifyRun::CompareFolderZips(QString reference)
{
    LogComparePair(FEngine, FOptions.Source, reference, false);
    const int check = CheckZipNamePassword(FEngine, FLocation, FArchiveName);
    if (check == 1) {
        FEngine.TotalFiles
            = CountZipEntries(FEngine, FLocation, FArchiveName, Age.Kind, Age.RefTime);
    } else {
        FEngine.TotalFiles = 0;
        // The archive went since the start: nothing of it was compared, which must not end as
        // a verified backup. A names prompt that was not confirmed cancels the run, as the
        // password prompt of a file does.
        if (check == 3)
            FEngine.LogFailed(Counters, 1, int(faZip) | rcNotFound, FLocation + FArchiveName,
                              u"N"_s, QString());
        else
            FEngine.Progress().SetStopped(true);
    }
    // Also without an entry counted: an archive the count could not read is an error of the
    // comparison, never a backup without files.
    if (check == 1 && CheckReferenceDir(FEngine, Counters, reference, FQuiet))
        VerifyZipPerDir(FEngine, FLocation, FArchiveName, reference, QString(), Age.Kind,
                        Age.RefTime, Counters);
}

void TLocalVerifyRun::VolumeNotMounted(const QString& name)
{
    FEngine.Log().WriteToLog(1,
                             ErrorLine + SafeFormat(_("The volume \"%s\" is not mounted"), {name}));
    ++Counters.ErrorCount;
}

bool TLocalVerifyRun::CompareWithSource(int mode)
{
    const QStringList parts = FLocation.split(u'/');
    // The last part is the empty one after the trailing delimiter: a drive folder is always
    // followed by one.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString name = DriveLetterFromId(parts[i], FOptions.DriveIdent);
        if (name.isEmpty())
            continue;
        if (mode == vmZip)
            return false;
        // The drive folder names a volume; its mount point stands for the drive's root. A
        // deeper part of the same pattern is only a folder of that drive.
        const QString root = FindDriveByName(name);
        if (root.isEmpty()) {
            LogComparePair(FEngine, mode == vmSingle ? FLocation : FOptions.Source, QString(),
                           false);
            VolumeNotMounted(name);
            return true;
        }
        const QString source = AddTrailingDelimiter(root) + parts.mid(i + 1).join(u'/');
        if (mode == vmSingle)
            CompareFiles(FLocation, source);
        else
            CompareFolderZips(source);
        return true;
    }
    // Outside a drive folder only a backup of separate files can be the root of drive folders.
    return mode == vmSingle && CompareDriveFolders();
}

bool TLocalVerifyRun::CompareDriveFolders()
{
    bool compared = false;
    // Links are not entered, as the comparison enters none below the root.
    const QFileInfoList folders = QDir(FLocation).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& folder : folders) {
        if (FEngine.Stopped())
            break;
        if (folder.isSymLink())
            continue;
        const QString name = DriveLetterFromId(folder.fileName(), FOptions.DriveIdent);
        if (name.isEmpty())
            continue;
        compared = true;
        const QString backup = FLocation + folder.fileName() + u'/';
        const QString root = FindDriveByName(name);
        if (root.isEmpty()) {
            LogComparePair(FEngine, backup, QString(), false);
            VolumeNotMounted(name);
            continue;
        }
        // The counters add up over the drives; the count sizing the progress is the drive's.
        CompareFiles(backup, AddTrailingDelimiter(root));
    }
    return compared;
}

bool TLocalVerifyRun::CompareWithSelected(int mode)
{
    QString reference = FOptions.Dest;
    switch (mode) {
    case vmSingle:
        CompareFiles(FLocation, reference);
        break;
    case vmFolderZip:
        CompareFolderZips(AddTrailingDelimiter(reference));
        break;
    default:
        LogComparePair(FEngine, FOptions.Source, reference, true);
        if (CheckReferenceDir(FEngine, Counters, reference, FQuiet))
            VerifySingleZip(FEngine, FLocation, FArchiveName, reference, Age.Kind, Age.RefTime,
                            Counters);
        break;
    }
    return true;
}

bool TLocalVerifyRun::Compare(int mode)
{
    return FOptions.Origin ? CompareWithSource(mode) : CompareWithSelected(mode);
}

} // namespace

void BuildSecurityFilter(TVerifyEngine& engine)
{
    const TVerifyOptions& o = engine.Options();
    QString f;
    if (o.BakSec.Selection.Contains(ssFiles) && !o.BakSec.FileSuffix.isEmpty()) {
        // One mask a suffix, so that a list of suffixes excludes each of them.
        for (const QString& part : o.BakSec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
            const qsizetype hash = part.indexOf(u'#');
            f += u"*."_s + (hash >= 0 ? part.left(hash) : SuffixToMask(part)) + u"*|"_s;
        }
    }
    if (o.SyncSec.Selection.Contains(ssFiles) && !o.SyncSec.FileSuffix.isEmpty())
        f += u"*."_s + SyncSuffixToMask(o.SyncSec.FileSuffix) + u'*';
    else if (f.endsWith(u'|'))
        f.chop(1);
    engine.BakDirMask = o.BakSec.Selection.Contains(ssDirs) && !o.BakSec.DirPrefix.isEmpty()
        ? SuffixToMask(o.BakSec.DirPrefix) + u'*'
        : QString();
    engine.SyncDirMask = o.SyncSec.Selection.Contains(ssDirs) && !o.SyncSec.DirPrefix.isEmpty()
        ? SuffixToMask(o.SyncSec.DirPrefix) + u'*'
        : QString();
    engine.FFilter.SetRegular(false);
    try {
        engine.FFilter.SetFilter(f.isEmpty() ? engine.FFilter.MatchAll() : f);
        engine.FFilter.SetMode(f.isEmpty() ? fmOff : fmExclude);
    } catch (const EFilterError& e) {
        // A suffix that makes no mask excludes nothing rather than everything.
        engine.FFilter.SetMode(fmOff);
        engine.Log().WriteErrorToLog(ErrorGroup, e.Message());
    }
}

TBuResult VerifyLocal(TVerifyEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int Mode,
                      int Wait, int& Status)
{
    engine.Decryption.reset();
    const TNetConnectionScope connection;
    TLocalVerifyRun run(engine, host, Quiet);
    Status = run.CheckLocation(Mode);
    if (Status != 0)
        return brError;

    // --- set-up
    const TVerifyOptions& o = engine.Options();
    run.Age = GetAgeFilter(o, Now());
    const int waitValue = VerifyWaitValue(Prompt, Quiet, Wait);
    BuildSecurityFilter(engine);
    engine.StartTime = Now();
    const QString taskText = VerifyTaskText(engine);
    if (auto* taskLog = dynamic_cast<TTaskLog*>(&engine.Log()))
        taskLog->BeginLog(engine.StartTime, taskText);
    engine.Mail().InitMail(o.MailMode, engine.StartTime, _("Verify backed-up files"), taskText);
    engine.Log().WriteToLog(1, u"  "_s + _("Directory") + u": "_s + run.Location());

    TVerifyProgress progress(host);
    const TVerifyProgressScope scope(engine, progress);
    progress.Get().ShowProgress(nullptr, taskText, _("Compare to"), QString(), poAction | poPause,
                                engine.VfAction, progress.Shown() ? waitValue : -1, false);
    QCoreApplication::processEvents();

    // --- the comparisons
    bool compared = false;
    try {
        compared = run.Compare(Mode);
    } catch (const EQvError& e) {
        // What a comparison raises ends the run as failed, with what it compared so far.
        compared = true;
        ++run.Counters.ErrorCount;
        engine.Log().WriteErrorToLog(ErrorGroup,
                                     _("Unexpected error") + u" ("_s + e.Message() + u')');
    } catch (const std::exception& e) {
        compared = true;
        ++run.Counters.ErrorCount;
        engine.Log().WriteErrorToLog(
            ErrorGroup, _("Unexpected error") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    }
    return EndVerifyRun(engine, host, progress, run.Counters, compared, Prompt, waitValue);
}

} // namespace qv
