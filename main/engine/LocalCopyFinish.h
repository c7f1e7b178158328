// Finishing a local copy: waits for the pending worker, maps its result, puts the new file in
// place of the old one (keeping the old one as a security copy or one of up to 99 numbered
// versions) and carries the source's metadata over.
#pragma once

#include "base/BuConsts.h"
#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "files/FileErrors.h"
#include "platform/DateTime.h"

#include <QString>

namespace qv {

class TTaskData;

// The result of a copy that is in place while a stream, summary, permission, attribute or
// time-stamp step failed.
inline constexpr int rcMetadataWarning = fsWarning;

// The task's settings and the run's values the finishing reads.
struct TFinishSettings
{
    bool BakFiles = false; // keep the replaced file as a security copy
    TSecSettings BakSec; // as prepared for the run
    bool CopyAltStreams = false;
    bool CopySummary = false;
    bool CopyPermissions = false;
    bool CopyNoAttributes = false;
    bool CreationTime = true;
    bool UseArch = false;
    int CompareMode = 0;
    qint64 TaskBufferSize = 0; // a "disk full" with less free space is a full destination
    bool Compressed = false; // gzip or zip copies
    bool Encrypted = false;
    bool FolderDestination = true; // not a zip archive
    bool DestHasXattrs = false; // the destination takes extended attributes and ACLs
    bool SourceHasAcls = false; // the source's file system carries permissions worth copying
    bool DelTemp = true; // the program removes temporary files of failed copies
    QString BaseDir; // destination base of the task
    QString DestRoot; // destination folder of the current source
    QString SourceRoot; // the current source's root, for the names in error lines
};

TFinishSettings FinishSettingsOf(const TTaskData& task);

// What the finishing asks of the run: the pending worker, the drive and the clock.
class TFinishHost
{
public:
    virtual ~TFinishHost() = default;
    // Waits for the pending worker; its error text and compression ratio.
    virtual int WaitForCopy(QString& errMsg, int& ratio) = 0;
    // The worker waited for last read a source that was written to meanwhile.
    virtual bool SourceChanged() = 0;
    // Starts the copy of the pending file once more, into its temporary name, which is free.
    virtual void CopyAgain() = 0;
    // Bytes free on the drive of Path.
    virtual qint64 DiskFree(const QString& path) = 0;
    // The local date and time: the age limit of versions and the dated security folders.
    virtual TDateTime Now() = 0;
};

class TLocalCopyFinish
{
public:
    TLocalCopyFinish(const TFinishSettings& settings, TRunLog& log, TRunState& state,
                     TDestFileOps& fileOps, TScanCounters& counters, TFinishHost& host);

    // A source written to while it is copied is copied once more; when that copy is torn as
    // well, it stays under its temporary name and the result is rcSourceChanged.
    // The per-file result: coCopied, coDestFull, the worker's code, rcRename (the temporary
    // file could not get its final name), rcDelete (the old file could not be replaced) or
    // rcMetadataWarning. Fills ErrMsg and CRatio of Props; EName becomes the "-dup" name when
    // the old file could not be moved away.
    int FinishLocalCopy(TCopyProps& props);

    // A copy that is not put in place (failed, or given up at a stop): its error Code is
    // logged and its temporary file removed; the old destination file is not touched.
    void DiscardCopy(const TCopyProps& props, int code);

    // Moves the existing destination file EName into its security copies. False when the
    // security folder could not be made: the old file then stays where it is.
    bool MakeSecurityCopy(const TCopyProps& props);

    // For an unchanged file, whose copies are not rotated: deletes the security copies of
    // DName (EName with the method's extension, last written at LwTime) in the security folder
    // of DDir that are older than the age limit; numbered versions up to MinHist stay.
    void DeleteAgedVersions(const QString& dDir, const QString& dName, const QString& eName,
                            FILETIME lwTime);

    // The folder of the security copies of files in DDir.
    QString SecurityFolder(const QString& dDir) const;

private:
    // How the security copies of one file are named.
    struct TVersionNames
    {
        QString Folder;
        QString N; // the file's name without the method's extension
        QString S; // "." + the expanded suffix, empty for a copy in a folder of its own
        QString M; // the mask of S for every date and time
        QString X; // the method's extension
        bool Numbered = false; // versions 1 to MaxHist, the number in place of "#"
        int Digits = 1;
        // Version K with Width digits.
        QString Version(int k, int width) const;
    };
    TVersionNames VersionNames(const QString& dDir, const QString& dName, const QString& eName,
                               FILETIME lwTime) const;
    // Versions last written at or before this are aged.
    TDateTime AgeLimit();

    int ReplaceOldFile(TCopyProps& props, int result);
    int CopyMetadata(TCopyProps& props, int result);

    TFinishSettings FSettings;
    TRunLog& FLog;
    TRunState& FState;
    TDestFileOps& FFileOps;
    TScanCounters& FCounters;
    TFinishHost& FHost;
};

} // namespace qv
