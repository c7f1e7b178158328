#include "engine/LocalCopyFinish.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "engine/CopyDecision.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/FileSummary.h"
#include "files/LongPaths.h"
#include "files/OwnTree.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QDateTime>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;
const QString ErrorGroup = u"B"_s;

QString FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The extension of Name with its ".", empty when it has none.
QString DottedExt(const QString& name)
{
    const QString ext = GetExt(name);
    return ext.isEmpty() ? QString() : u"."_s + ext;
}

bool Exists(const QString& path)
{
    return XlFileExists(path, false);
}

// A history number with the given count of digits, zero-padded.
QString VersionNumber(int k, int digits)
{
    return QString::number(k).rightJustified(digits, u'0');
}

} // namespace

TFinishSettings FinishSettingsOf(const TTaskData& task)
{
    TFinishSettings s;
    s.BakFiles = task.BakFiles;
    s.BakSec = task.BakSec;
    s.CopyAltStreams = task.CopyAltStreams;
    s.CopySummary = task.CopySummary;
    s.CopyPermissions = task.CopyPermissions;
    s.CopyNoAttributes = task.CopyNoAttributes;
    s.CreationTime = task.CreationTime;
    s.UseArch = task.UseArch;
    s.CompareMode = task.CompareMode;
    s.TaskBufferSize = task.TaskBufferSize;
    s.Compressed = task.Compress || task.CompressAsZip;
    s.Encrypted = task.Encrypt != 0;
    return s;
}

TLocalCopyFinish::TLocalCopyFinish(const TFinishSettings& settings, TRunLog& log, TRunState& state,
                                   TDestFileOps& fileOps, TScanCounters& counters,
                                   TFinishHost& host)
    : FSettings(settings)
    , FLog(log)
    , FState(state)
    , FFileOps(fileOps)
    , FCounters(counters)
    , FHost(host)
{
}

int TLocalCopyFinish::FinishLocalCopy(TCopyProps& props)
{
    int ratio = -1;
    int r = FHost.WaitForCopy(props.ErrMsg, ratio);
    // A copy of a file that is being written may hold parts of two versions of it: it is
    // copied once more, and when that copy is torn as well, it stays apart from the copy it
    // would replace, under its temporary name.
    const auto complete = [](int code) {
        return (code & fsError) == 0 && FileResultCode(code) != FileErrorCancelled;
    };
    if (complete(r) && FHost.SourceChanged() && !props.TName.isEmpty()) {
        const QString below = MakeRelativePath(FSettings.SourceRoot, props.SName);
        FLog.WriteToLog(
            2,
            Blanks6
                + SafeFormat(_("Copied once more, as it changed while it was copied: \"%s\""),
                             {below}));
        if (const int rc = XlRemoveFile(props.TName, true); rc == 0) {
            FHost.CopyAgain();
            r = FHost.WaitForCopy(props.ErrMsg, ratio);
        }
        if (complete(r) && FHost.SourceChanged()) {
            props.CRatio = ratio;
            props.ErrMsg = SafeFormat(_("The copy is kept as \"%s\""), {props.TName});
            FLog.WriteErrorToLog(3, ErrorGroup,
                                 CopyFileErrorText(below, props.TName, rcSourceChanged),
                                 props.ErrMsg, QString());
            return rcSourceChanged;
        }
    }
    props.CRatio = ratio;
    int result = r;
    if (r == rcOK) {
        result = coCopied;
    } else if (FileErrorIndex(r) == feDiskFull) {
        // The worker removes its partial copy when it fails, which frees the space that copy
        // took: the drive is full when the file does not fit into what is free now.
        const qint64 free = FHost.DiskFree(props.DDir);
        if (free < props.SInfo.Size + FSettings.TaskBufferSize) {
            result = coDestFull;
            FLog.WriteToLog(3,
                            u"   => "_s
                                + SafeFormat(_("%s remaining on drive %s"),
                                             {SizeToStr(free, false), props.DDir}));
        } else {
            // A quota or a single file too large for the volume: this file failed, the
            // destination is not full.
            r = (r & 0xF00) | feWrite;
            result = r;
        }
    }

    // A full destination is an error of this file too: its partial copy goes. A cancelled
    // worker's result carries its action bits like every other.
    if ((r & fsError) != 0 || FileResultCode(r) == FileErrorCancelled) {
        DiscardCopy(props, r);
        return result;
    }
    result = ReplaceOldFile(props, result);
    if (result == rcRename || result == rcDelete)
        return result;
    return CopyMetadata(props, result);
}

void TLocalCopyFinish::DiscardCopy(const TCopyProps& props, int code)
{
    FLog.WriteErrorToLog(
        3, ErrorGroup,
        CopyFileErrorText(MakeRelativePath(FSettings.SourceRoot, props.SName), props.TName, code),
        props.ErrMsg, QString());
    if (FSettings.DelTemp && !props.TName.isEmpty() && Exists(props.TName)) {
        if (const int rc = XlRemoveFile(props.TName, true); rc == 0)
            FLog.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {props.TName}));
        else
            FLog.WriteErrorToLog(3, ErrorGroup,
                                 SafeFormat(_("Error deleting file: \"%s\""), {props.TName}), rc);
    }
}

int TLocalCopyFinish::ReplaceOldFile(TCopyProps& props, int result)
{
    // New files are written under a temporary name too: the final name appears only when the
    // data are complete, so a crash never leaves a truncated file that looks current.
    if (props.TName.isEmpty() || props.TName == props.EName)
        return result;
    if (props.DExist) {
        FLog.WriteToLog(
            3,
            Blanks6
                + SafeFormat(_("Temporary file was copied successfully: \"%s\""), {props.TName}));
        if (FSettings.BakFiles) {
            // The old copy stays where it is; the new one takes the "-dup" name below. The
            // data are safe, but the security copy the task asks for was not made.
            if (!MakeSecurityCopy(props))
                ++FCounters.ErrorCount;
        } else if (FFileOps.FileReplaceCopy(props.TName, props.EName) == 0) {
            // In one step, so that a crash leaves the old copy or the new one under the name.
            return result;
        } else {
            result = rcDelete;
        }
    }
    // The attributes are set by CopyMetadata right after the rename, unless the old file could
    // not be deleted; the file then keeps the ones it has under its "-dup" name.
    int& errors = FCounters.ErrorCount;
    int& warnings = FCounters.WarningCount;
    const bool beforeAttr = result != rcDelete && !FSettings.CopyNoAttributes;
    // The final name is free in nearly every case, and the rename never replaces: it tells
    // when the name is taken (an old file that stayed, or one that came meanwhile).
    bool taken = false;
    int rc = FFileOps.FileRenameCopy(props.TName, props.EName, beforeAttr, errors, warnings, &taken);
    if (taken) {
        props.EName = DuplicateCopyName(props.EName);
        FLog.WriteErrorToLog(3, ErrorGroup,
                             _("Copying to replacement file") + u": "_s + props.EName);
        if (Exists(props.EName) && !FFileOps.FileDelete(props.EName))
            return rcRename;
        rc = FFileOps.FileRenameCopy(props.TName, props.EName, beforeAttr, errors, warnings);
    }
    if (rc > 0)
        return rcRename;
    return result;
}

int TLocalCopyFinish::CopyMetadata(TCopyProps& props, int result)
{
    QString options;
    auto addOption = [&options](const QString& text) {
        if (!options.isEmpty())
            options += u", "_s;
        options += text;
    };
    // One carried-over property: a failure is a warning of the file, a success is named in
    // the options line.
    auto step = [&](bool wanted, int rc, int warning, const QString& option) {
        if (!wanted)
            return;
        if (rc != 0) {
            result = rcMetadataWarning;
            FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                 FileErrorText(warning, props.EName), rc);
        } else {
            addOption(option);
        }
    };
    const bool streams = FSettings.CopyAltStreams && FSettings.FolderDestination
        && FSettings.DestHasXattrs && !FSettings.Compressed;
    step(streams, streams ? XlCopyAltDataStreams(props.RName, props.EName) : 0, rcAltStreamsWarning,
         _("Copy alternate data streams"));
    const bool summary = FSettings.CopySummary && FSettings.FolderDestination
        && FSettings.DestHasXattrs && !FSettings.Compressed && !FSettings.Encrypted;
    step(summary, summary ? CopyFileSummary(props.RName, props.EName) : 0, rcSummaryWarning,
         _("Copy document summary"));
    const bool acl = FSettings.CopyPermissions && FSettings.SourceHasAcls;
    step(acl, acl ? XlCopyFileAcl(props.RName, props.EName) : 0, rcPermissionsWarning,
         _("Copy file permissions"));
    if (!options.isEmpty())
        FLog.WriteToLog(3, Blanks6 + u"Options:  "_s + options);
    // A plain copy is a file its worker has just made and written only data to; where that
    // already has the source's attributes (mostly the case), there is nothing to set.
    const bool asMade = !streams && !summary && !acl && !FSettings.Compressed
        && !FSettings.Encrypted && !props.TName.isEmpty() && props.TName != props.EName
        && NewFileHasAttr(QStringView(props.EName).mid(props.EName.lastIndexOf(u'/') + 1),
                          props.SInfo.Attr);
    if (!FSettings.CopyNoAttributes && !asMade
        && FFileOps.SetAttrLogged(props.EName, props.SInfo.Attr, true, ErrorGroup) != 0)
        result = rcMetadataWarning;
    if (const int rc = XlSetFileTimestamps(props.EName, props.Timestamps,
                                           !FSettings.UseArch && FSettings.CompareMode == 0,
                                           FSettings.CreationTime, false);
        rc != 0) {
        result = rcMetadataWarning;
        FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                             FileErrorText(rcTimeStampWarning, props.TName), rc);
    }
    return result;
}

QString TLocalCopyFinish::SecurityFolder(const QString& dDir) const
{
    const TSecSettings& sec = FSettings.BakSec;
    QString p = sec.DirPrefix + sec.DirSuffix;
    switch (sec.DirMode) {
    case sdNone:
        return dDir;
    case sdSubDir:
        return AddPath(dDir, p);
    case sdSepDir:
        return AddPath(AddPath(FSettings.DestRoot, p), MakeRelativePath(FSettings.DestRoot, dDir));
    case sdRootDir:
        return AddPath(AddPath(FSettings.BaseDir, p), MakeRelativePath(FSettings.BaseDir, dDir));
    case sdRootDate:
    case sdRootDrive: {
        if (sec.DirMode == sdRootDate)
            p += u"-"_s + QDateTimeFromDateTime(FHost.Now()).toString(u"yyyy-MM-dd"_s);
        const QString rel = MakeRelativePath(FSettings.BaseDir, dDir);
        const qsizetype cut = rel.indexOf(u'/');
        const QString drive = cut < 0 ? rel : rel.left(cut);
        const QString rest = cut < 0 ? QString() : rel.mid(cut + 1);
        return AddPath(AddPath(AddPath(FSettings.BaseDir, drive), p), rest);
    }
    }
    return dDir;
}

QString TLocalCopyFinish::TVersionNames::Version(int k, int width) const
{
    QString sk = S;
    sk.replace(u'#', VersionNumber(k, width));
    return AddPath(Folder, InsertSuffix(N, sk) + X);
}

TLocalCopyFinish::TVersionNames TLocalCopyFinish::VersionNames(const QString& dDir,
                                                               const QString& dName,
                                                               const QString& eName,
                                                               FILETIME lwTime) const
{
    const TSecSettings& sec = FSettings.BakSec;
    TVersionNames v;
    v.Folder = SecurityFolder(dDir);
    v.N = FileNameOf(dName);
    v.X = eName != dName ? DottedExt(eName) : QString();
    if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty()) {
        v.S = u"."_s + ExpandBakFileSuffix(sec.FileSuffix, lwTime);
        v.M = SuffixToMask(u"."_s + sec.FileSuffix);
    }
    // Numbered versions need the place of the number in the suffix; without it every version
    // would have the same name and each rotation would delete the one before.
    v.Numbered = sec.MaxHist >= 2 && v.S.contains(u'#');
    v.Digits = sec.MaxHist < 10 ? 1 : 2;
    return v;
}

TDateTime TLocalCopyFinish::AgeLimit()
{
    return double(qint64(FHost.Now())) - 7.0 * FSettings.BakSec.AgeInWeeks;
}

void TLocalCopyFinish::DeleteAgedVersions(const QString& dDir, const QString& dName,
                                          const QString& eName, FILETIME lwTime)
{
    const TSecSettings& sec = FSettings.BakSec;
    if (sec.AgeInWeeks <= 0)
        return;
    const TVersionNames v = VersionNames(dDir, dName, eName, lwTime);
    // The security folder is the run's own: a link in its place keeps what it leads to, and
    // the log says so once.
    int folderFd = -1;
    const int rc = FFileOps.FileSystem().OpenFolder(v.Folder, folderFd);
    const TOwnFd held(folderFd);
    if (rc == ERROR_STOPPED_ON_SYMLINK && FFileOps.ReportLink(v.Folder, ErrorGroup))
        ++FCounters.ErrorCount;
    if (rc != 0)
        return;
    const TDateTime limit = AgeLimit();
    if (!v.Numbered) {
        FFileOps.DeleteOldFiles(v.Folder, InsertSuffix(v.N, v.M) + v.X, limit);
        return;
    }
    // The first MinHist versions are kept whatever their age.
    for (int k = sec.MaxHist; k > sec.MinHist; --k) {
        QString name = v.Version(k, v.Digits);
        if (k <= 9 && v.Digits == 2 && !Exists(name))
            name = v.Version(k, 1);
        if (Exists(name) && XlFileAge(name, false) <= limit)
            (void)FFileOps.FileDelete(name);
    }
}

bool TLocalCopyFinish::MakeSecurityCopy(const TCopyProps& props)
{
    const TSecSettings& sec = FSettings.BakSec;
    const TVersionNames v = VersionNames(props.DDir, props.DName, props.EName, props.LwTime);
    // Without its folder the old file stays where it is; the new one then takes the "-dup"
    // name, and the failure is in the log.
    if (sec.DirMode != sdNone && !FFileOps.CreateDirLogged(v.Folder, ErrorGroup, false))
        return false;
    const TDateTime limit = AgeLimit();

    QString b;
    if (!v.Numbered) {
        if (sec.AgeInWeeks > 0)
            FFileOps.DeleteOldFiles(v.Folder, InsertSuffix(v.N, v.M) + v.X, limit);
        b = AddPath(v.Folder, InsertSuffix(v.N, v.S) + v.X);
    } else {
        for (int k = sec.MaxHist; k >= 2; --k) {
            QString older = v.Version(k - 1, k > 9 ? v.Digits : 1);
            if (k <= 9 && !Exists(older))
                older = v.Version(k - 1, 2);
            if (!Exists(older))
                continue;
            const QString target = v.Version(k, v.Digits);
            if (sec.AgeInWeeks > 0 && k > sec.MinHist && XlFileAge(older, false) <= limit) {
                (void)FFileOps.FileDelete(older);
            } else if (Exists(target) && !FFileOps.FileDelete(target)) {
                continue;
            } else {
                (void)FFileOps.FileRename(older, target, FCounters.ErrorCount,
                                          FCounters.WarningCount);
            }
        }
        for (int k = sec.MaxHist + 1; k <= 99; ++k) {
            for (const QString& name : {v.Version(k, 2), k <= 9 ? v.Version(k, 1) : QString()}) {
                if (!name.isEmpty() && Exists(name))
                    (void)FFileOps.FileSystem().RemoveFile(name, true);
            }
        }
        b = v.Version(1, v.Digits);
    }

    if (Exists(props.EName) && (!Exists(b) || FFileOps.FileDelete(b))
        && FFileOps.FileRename(props.EName, b, FCounters.ErrorCount, FCounters.WarningCount) <= 0
        && FLog.CurrentLogMode() == 2) {
        if (sec.DirMode == sdNone) {
            FLog.WriteToLog(2,
                            Blanks6
                                + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                             {_("File"), FileNameOf(props.EName), FileNameOf(b)}));
        } else {
            // Copies in the source's own folders are named below its destination, copies in
            // the task's root folders below the task's destination.
            const QString where = sec.DirMode == sdSubDir || sec.DirMode == sdSepDir
                ? MakeRelativePath(FSettings.DestRoot, b)
                : u"/"_s + MakeRelativePath(FSettings.BaseDir, b);
            FLog.WriteToLog(2,
                            Blanks6
                                + SafeFormat(_("File \"%s\" was moved to: \"%s\""),
                                             {FileNameOf(props.EName), where}));
        }
    }
    return true;
}

} // namespace qv
