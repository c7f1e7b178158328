// The copy decision for folder destinations: the destination name of a file for the task's copy
// method, its comparison with the file at the destination, the limits of the target file system
// and the temporary name the worker writes to.
#pragma once

#include "engine/DestFileOps.h"
#include "engine/EngineTypes.h"
#include "files/ExtFileTools.h"
#include "files/WinCopyThread.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

class TTaskData;

// How a file was compared with the destination (kept per file for the log).
enum TCompareOutcome : int {
    dcNotPresent = 0,
    dcTimeDiffers = 1,
    dcSizeCompared = 3,
    dcArchiveBit = 4,
};

// Files of this size and larger do not fit on a FAT file system.
inline constexpr qint64 FatFileSizeLimit = 4294967296LL;

// What the comparison of one file decided.
struct TCompareDecision
{
    bool Copy = false;
    int Outcome = dcNotPresent; // TCompareOutcome
    int Result = coUnchanged; // or coAttributesOnly
};

// The readers the comparison needs of the destination file; asked only when the decision
// depends on them.
struct TDestinationReaders
{
    // The size of the source that the destination records (see RecordedSourceSize).
    std::function<qint64()> RecordedSize;
    // True when the single-file zip at the destination has another encryption state than the
    // run writes (see ZipEncryptionChanged).
    std::function<bool()> EncryptionChanged;
};

// The method's name of a destination file: DName + ".zip" for single-file zips, ".gze"
// compressed and encrypted, ".gz" compressed, ".enc" encrypted only, else DName.
QString MethodFileName(const QString& dName, bool asZip, bool compressed, bool encrypted);

// Every name a copy of DName has under one of the copy methods: DName itself, and DName +
// ".zip", ".gz", ".gze", ".enc".
QStringList MethodFileNames(const QString& dName);

// The options of the copy worker; attributes, times, streams and permissions are applied when
// the copy is finished, never by the worker.
TCopyOptions CopyOptions(const TTaskData& task, bool compressed);
// The letters of the verbose copy line.
QString CopyModeLetters(const TTaskData& task, bool compressed, bool encrypted);

// The size of the source recorded at the destination EName: the single entry's size of a
// single-file zip, the size in the gzip header, the plain size in the ".enc" header, or
// destSize for a plain copy; 0 when the destination cannot be read.
qint64 RecordedSourceSize(const QString& eName, qint64 destSize, bool compressed, bool asZip,
                          bool encrypted);
// True when changedEnc is on, EName is a zip with one flagged entry and that entry's
// encryption differs from encrypts.
bool ZipEncryptionChanged(const QString& eName, bool changedEnc, bool encrypts);

// Source minus destination last-write time in whole seconds. 64 bits: a destination time of 0
// lies more than 2^31 seconds before any real source time.
qint64 TimeDifference(FILETIME sourceTime, FILETIME destTime);

// The comparison of a source file with its destination. dstIgnore is the effective
// daylight-saving rule of the source directory (bit DstIgnoreHour).
TCompareDecision CompareWithDestination(const TTaskData& task, int dstIgnore,
                                        const TFileInfo& source, bool dExist, const TFileInfo& dest,
                                        const TDestinationReaders& readers);

// True when the file system named fsName (as GetVolumeFileSystem gives it) cannot hold files
// of FatFileSizeLimit bytes: the FAT kinds only. An unknown or undetermined file system is
// taken to hold them; the copy then fails with the system's own error if it does not.
bool HasFatSizeLimit(const QString& fsName);
// True when a file of size bytes, compressed or not, is refused for a destination whose file
// system is named fsName. A compressed file is attempted: its size is not known before.
bool TooLargeForDestination(qint64 size, bool compressed, const QString& fsName);

// The destination's volume as the decision asks about it; tests fake the file-system type and
// the free space.
class TDestinationVolume
{
public:
    virtual ~TDestinationVolume() = default;
    // The name of the file system holding Path (GetVolumeFileSystem), empty when unknown.
    virtual QString FileSystemName(const QString& path);
    // Free bytes of the drive holding Path (PathDiskFree).
    virtual qint64 FreeSpace(const QString& path);
};

// The real calls.
TDestinationVolume& SystemDestinationVolume();

// Whether a file of size bytes can be written to DName's drive as far as the free space is
// known beforehand: only files of FatFileSizeLimit bytes and more that are not compressed are
// checked, against the drive's free space. Needed is what the copy takes there (a plain copy
// keeps the holes of a file), −1 for the whole size.
bool FitsFreeSpace(qint64 size, bool compressed, const QString& dName, TDestinationVolume& volume,
                   qint64 needed = -1);

// The name the worker writes to: EName + ".tmp", or EName + ".~tmp" when a file EName + ".tmp"
// exists (which is left alone). New files too go through it, so that a copy cut short never
// stands under the final name with a fresh time stamp.
QString CopyTemporaryName(const QString& eName);
// The same name, looked up through Fs; Free tells that the look found no entry of any kind under
// it, so that no leftover of an earlier copy needs removing there: one lookup for the usual case.
QString CopyTemporaryName(const QString& eName, TDestFileSystem& fs, bool& free);

// The name a finished copy takes when EName is taken by a file that came while it was written.
QString DuplicateCopyName(const QString& eName);

// True when the destination form DName + suffix of the source file SName (suffix one of the
// method extensions, or empty for DName itself) is also the stored form of another file of the
// source folder: one named SName + suffix copied plain, or, for DName itself, the file SName
// without its method extension copied with that method ("a" stored as "a.gz" beside a source
// file "a.gz").
bool StoredFormOfOtherSource(const QString& sName, const QString& suffix);

// Removes the forms of the destination other than EName (DName, and DName + ".zip", ".gz",
// ".gze", ".enc"), so that a task switched to another copy method leaves no old form behind.
// A form that is the backup of another source file of SName's folder (StoredFormOfOtherSource)
// stays. Read-only files go too; a missing one is no failure, and a failure is not reported:
// the old form then stays as it would without this step.
// KnownFree, when given, names forms that need no look.
void RemoveOtherVariants(const QString& dName, const QString& eName, const QString& sName,
                         TDestFileSystem& fs,
                         const std::function<bool(const QString&)>& knownFree = {});

// The verbose lines of a copy that starts: the action with the file Below the source root, its
// size, the name TName written to and the mode letters; then, after DetailIndent, the source's
// attributes and time against Dest, the state of the destination.
void WriteCopyStartLines(TRunLog& log, const TTaskData& task, const QString& below,
                         const TFileInfo& source, const QString& tName, bool compressed,
                         bool encrypted, const QString& detailIndent, const QString& dest);
// The lines of a file that is not copied because the destination is up to date: in the long
// level with the warnings bit one line at level 2, else at level 3; then, after DetailIndent,
// the source's attributes and time against DestTime. Archived is the text of a reset archive
// attribute (" (A)") or empty. Nothing is built when no log takes the lines.
void WriteUpToDateLines(TRunLog& log, const QString& below, const TFileInfo& source,
                        const QString& archived, const QString& detailIndent, TDateTime destTime);

struct TScanDirContext;

// The pending copy of a scan as the decision reaches it: the worker is started here, finished
// and evaluated by the finishing of local copies. A test stands in for both.
class TCopyLauncher
{
public:
    virtual ~TCopyLauncher() = default;
    // A worker was started and its copy is not finished yet.
    virtual bool CopyPending() const = 0;
    // Finishes the pending copy and evaluates it, copying it again while the evaluation asks
    // for it (a new medium); eoStop when the scan is to end.
    virtual TEvalOutcome FinishPendingCopy() = 0;
    // At a stop: the pending copy ends as a failed one. Its worker is cancelled and waited for
    // and its temporary file removed; the old destination file stays and nothing is evaluated.
    virtual void FinishFailedCopy() = 0;
    // Starts the worker for Props.RName -> Props.TName and keeps Props as the pending copy of
    // the directory Dir, whose counters and flags its evaluation changes; Dir outlives it.
    virtual void StartCopy(const TCopyProps& props, TCopyOptions options, TScanDirContext& dir) = 0;
    // Deletes the security copies of the unchanged file DestName in DestDir (EName with the
    // method's extension) of the directory Dir that are older than the task's age limit, in the
    // security folder the finishing of copies uses.
    virtual void DeleteAgedVersions(const QString& destDir, const QString& destName,
                                    const QString& eName, TScanDirContext& dir)
        = 0;
    // How often the run went on with a new medium: what was known of a destination directory
    // before holds no more.
    virtual int MediumChanges() const { return 0; }
};

// One file that passed the selection.
struct TSelectedFile
{
    QString SName; // full path of the source
    QString RName; // where it is read from (a snapshot's path, or SName)
    QString DestName; // its name at the destination, without the method's extension
    TFileInfo SInfo;
    TFileTimestamps Timestamps;
};

// The record of a copy of File that starts: DName, EName, TName and DDir as the destination
// kind names them, DExist, and LwTime the last-write time of the existing destination file.
TCopyProps CopyPropsOf(const TSelectedFile& file, const QString& dName, const QString& eName,
                       const QString& tName, const QString& dDir, bool dExist, FILETIME lwTime);

// The destination directory the decision looks into, held open while the run stays in it: a
// file's look is then one step from it instead of a walk down its whole path. Another
// directory, or a new medium, opens it afresh. Copies share the open folder.
class TLookFolder
{
public:
    // The open folder Dir, or -1 where it cannot be opened (not there yet, or a link in the
    // run's own tree: Error tells). Fs opens it.
    int Open(const QString& dir, int medium, TDestFileSystem& fs = SystemDestFileSystem(),
             int* error = nullptr);
    // Lets the folder go: before the run may ask for another medium, the held folder would
    // keep the full one from being unmounted.
    void Release();

private:
    QString FDir;
    int FMedium = 0;
    std::shared_ptr<const int> FFd;
};

// The values of the run the decision reads and keeps between files.
struct TDecisionRun
{
    TEncryption* Encryption = nullptr; // present when the run encrypts; borrowed
    bool ChangedEnc = false; // single-file zips are written again when their encryption changed
    int DstIgnore = 0; // effective daylight-saving rule of the current source directory
    QString FileSystemName; // of the destination (TDestinationVolume::FileSystemName)
    QString CurDir; // the destination directory entered last; the source's destination root first
    // The destination directory the run made itself while it stays in it, and the names the run
    // may have put there since: any other name in it is free without a look. A file that comes
    // behind the run's back still meets the worker's exclusive create and the rename that never
    // replaces. Whoever sets CurDir otherwise clears FreshDir.
    QString FreshDir;
    QSet<QString> FreshNames;
    int FreshMedium = 0; // the launcher's MediumChanges when FreshDir was made
    TLookFolder LookFolder; // the destination directory of the last look
};

// What the decision did with one file.
struct TFileDecision
{
    int Result = coUnchanged; // TCopyOutcome of a file that was not copied, coCopied when started
    bool StopWalk = false; // the evaluation of the pending copy ended the scan
    // The destination directory could not be created, or a link stands in its place.
    bool SkipDirectory = false;
    // Not copied for want of free space: an error of this file, counted and logged here; the
    // walk goes on (no question for another medium).
    bool NoSpace = false;
};

// The decision for the files of folder destinations: compares, removes the old forms, enters
// the destination directory and starts the copy through the launcher; files that are not
// copied are logged and counted here.
class TCopyDecision
{
public:
    TCopyDecision(const TTaskData& task, TRunLog& log, TRunProgressView& progress,
                  TDestFileOps& ops, TDestFileSystem& fs, TDestinationVolume& volume,
                  TCopyLauncher& launcher);

    TFileDecision DecideFile(const TSelectedFile& file, const QString& destDir, TDecisionRun& run,
                             TScanDirContext& dir);

private:
    QString BelowRoot(const QString& sName, const TScanDirContext& dir) const;
    // Path in DestDir is free by what the run knows of DestDir (TDecisionRun::FreshDir).
    bool KnownFree(const QString& path, const QString& destDir, const TDecisionRun& run) const;
    // Creates DestDir when it is not the directory entered last and stamps its new levels with
    // the times of the source directories above SourceDir; False when it cannot be made.
    bool EnterDestDir(const QString& destDir, const QString& sourceDir, TDecisionRun& run);
    void NotCopied(TFileDecision& r, const TSelectedFile& file, const TCompareDecision& c,
                   const QString& destDir, const QString& eName, bool dExist,
                   const TFileInfo& dInfo, TScanDirContext& dir);

    const TTaskData& FTask;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TDestFileOps& FOps;
    TDestFileSystem& FFs;
    TDestinationVolume& FVolume;
    TCopyLauncher& FLauncher;
};

} // namespace qv
