// The evaluation of one copy of a backup scan: the per-file result becomes counters, the status
// line, the log lines of the file, the reset of the source's archive attribute, the deletion of
// the source after the backup, the time-out allowance and the reaction to a full destination
// or a cancel; the scan learns whether to go on, stop, or copy the same file again.
#pragma once

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"

#include <QString>

namespace qv {

class TTaskData;

// What the evaluation asks of other parts of the engine (the destination's file operations,
// the FTP client).
class TCopyResultServices
{
public:
    virtual ~TCopyResultServices() = default;
    // Creates a destination directory with all its missing levels (group "B"), logging the
    // creation or the failure; True when Dir exists afterwards.
    virtual bool CreateDestDir(const QString& dir, bool subDir) = 0;
    // Reconnects the run's FTP client to its current remote directory; False when that fails.
    // After a transfer was given up this is the fresh client the run lends next (the given-up
    // thread keeps the old one), which enters the remote directory the old one was in.
    virtual bool ReConnect() = 0;
};

// The scan's values of the directory whose copy is evaluated.
struct TScanDirContext
{
    TScanCounters& Counters;
    QString Root; // the source root
    QString DestRoot; // the destination folder of Root
    QString SubDir; // the directory below Root, empty for Root itself
    bool AskUser = false; // the run may ask the user
    // Raised when a file of the directory kept its archive attribute, so the directory keeps
    // its own.
    bool ArchiveKept = false;
};

class TCopyResult
{
public:
    TCopyResult(const TTaskData& task, TRunState& state, TRunLog& log, TRunProgressView& progress,
                TCopyResultServices& services);

    // CopyResult: coUnchanged … coAttributesOnly, or a file-operation result code.
    [[nodiscard]] TEvalOutcome EvaluateCopyResult(int copyResult, const TCopyProps& props,
                                                  TScanDirContext& dir);

    // Archive layouts queue the sources to delete after the backup (TRunState.ArchivedSources):
    // once their archive is written, verified and in place they go to the trash as a folder
    // destination's go at once, failures counted in Counters; a failed archive keeps them.
    void DeleteArchivedSources(TScanCounters& counters, bool askUser);
    void KeepArchivedSources();

private:
    TEvalOutcome DestinationFull(const TCopyProps& props, TScanDirContext& dir);
    TEvalOutcome StopForFullDestination();
    // Returns whether the source's archive attribute was cleared.
    bool Copied(const TCopyProps& props, TScanDirContext& dir);
    // Moves a source to the trash after the backup; False (logged and counted) when it stays.
    bool DeleteSource(const QString& sName, TScanCounters& counters, bool askUser);
    void FailedOrWarned(int code, const TCopyProps& props, TScanDirContext& dir);
    void TimedOut(const TScanDirContext& dir);
    void WriteCountStatus(const TScanCounters& counters, bool withErrors);
    QString BelowRoot(const TCopyProps& props, const TScanDirContext& dir) const;

    const TTaskData& FTask;
    TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TCopyResultServices& FServices;
};

} // namespace qv
