// The task data and the ".buj" task file: reading with defaults and older key forms, writing, the
// run status.
#pragma once

#include "base/BuConsts.h"
#include "base/StringUtils.h"
#include "base/TimePeriod.h"
#include "task/ExtList.h"
#include "task/ExternalProg.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

// What the task reader and writers ask of the editor that shows the task. A run without an
// editor uses this class itself, which does nothing.
class TTaskEditorServices
{
public:
    virtual ~TTaskEditorServices() = default;
    virtual void ShowDirectoriesPage() { }
    virtual void AddDestinationHistory(const QString& /*dest*/) { }
    virtual void ShowDriveId(const QString& /*driveId*/) { }
    virtual void ShowFtpAddress(const QString& /*url*/) { }
    // The mode the editor shows for the synchronisation mode read.
    virtual int SetSyncMode(int mode) { return mode; }
    virtual void ShowLastBackup(const QString& /*text*/) { }
    virtual void ShowSourceEntry(const TExtensionList& /*entry*/) { }
    virtual void ShowStatus(const QString& /*title*/, const QString& /*info*/) { }
    virtual void HideStatus() { }
    // The refresh of every page after a task was read.
    virtual void RefreshAfterRead() { }
    virtual void ChangeEditStatus(TEditStatus /*status*/) { }
    virtual void ScanSourceDir(TExtensionList& /*entry*/) { }
};

// The engine's search for a source folder, which may ask for a medium: 0 when found (Dir is
// the folder), ERROR_INVALID_DRIVE when not available, ERROR_CANCELLED when the prompt was
// closed, ERROR_CONTINUE when "Skip" was chosen in it.
class TSourceLocator
{
public:
    virtual ~TSourceLocator() = default;
    virtual int LocateSourceDir(const QString& path, const QString& volumeName, bool prompt,
                                QString& dir)
        = 0;
};

// Finds the folder where it is (a volume-label path resolved), never asks.
class TPlainSourceLocator : public TSourceLocator
{
public:
    int LocateSourceDir(const QString& path, const QString& volumeName, bool prompt,
                        QString& dir) override;
};

// The task log, to which the update after a run reports its failures.
class TTaskLogSink
{
public:
    virtual ~TTaskLogSink() = default;
    virtual void WriteLine(const QString& line) = 0;
};

// Line breaks in a note are kept in a marked form: a leading double quote (which the plain form
// never holds, since it stores double quotes as "#"), then the text with "\" as "\\", CR as
// "\r", LF as "\n" and double quotes as "\q".
QString NoteToStored(const QString& note);
QString NoteFromStored(const QString& stored);
// True when a plain stored note would come back changed ("#" reads as a double quote); the
// editor warns before saving such a note.
bool NoteChangesWhenStored(const QString& note);

// Every setting of one backup task, and its task file.
class TTaskData
{
public:
    TTaskData();
    ~TTaskData();
    TTaskData(const TTaskData&) = delete;
    TTaskData& operator=(const TTaskData&) = delete;

    // The services used; null restores the defaults (an editor that does nothing, the plain
    // locator). Not owned.
    void SetEditor(TTaskEditorServices* editor);
    void SetLocator(TSourceLocator* locator);
    // The editor in use (the one that does nothing when none was set).
    TTaskEditorServices& Editor() const { return *FEditor; }

    // The values of a new task.
    void SetTaskDefaults();
    // The period new source entries start with.
    TTimePeriod DefaultPeriod() const;

    // With AAll the whole task (after SetTaskDefaults), else only the sources, appended. False
    // when the file is missing, cannot be read, or reading stopped at a medium prompt. A file
    // that is there but cannot be read leaves its text in ReadError, shown in a box unless the
    // mode is quiet (nobody may be there to close it).
    bool ReadTaskFile(const QString& aTaskPath, bool aAll, TInteraction interAct);
    // Why the last ReadTaskFile could not read a file that is there; empty otherwise.
    QString ReadError;
    // The whole task; Order gives the positions of the entries to write. False (after the error
    // box) when the file could not be saved; the file is then as it was.
    [[nodiscard]] bool WriteTaskFile(const QString& aFileName,
                                     const std::optional<std::vector<int>>& order = {},
                                     bool exportOnly = false);
    // Run counter, time of the run and statistics of the sources after a run; the rest of the
    // file stays. Failures go to Log.
    void WriteRunStatus(const QString& aFileName, TTaskLogSink& log);

    // Identity and protection
    QString ActTaskName;
    QString LoadedTaskName;
    QString TaskNote;
    QString TaskPwd;
    // Destination
    bool BuFtp = false;
    QString Destination;
    TFileSystem TargetType = fsNotAvail;
    QString DriveId;
    TFtpParams FtpPar;
    // Layout and method
    int DestMode = 0;
    QString ZipName;
    QString UserZipName;
    qint64 MaxZipSize = 0;
    bool ClearDest = false;
    bool UseArch = false;
    bool ArchBit = false;
    bool OnlyArch = false;
    // Processing
    bool Compress = false;
    bool CompressAsZip = false;
    QStringList AktNoComp;
    int Encrypt = 0;
    int LastCrypt = 0;
    bool EncryptFilenames = false;
    bool EncChg = false;
    bool FixPassword = false;
    QString CryptPwd;
    // Options
    bool DeleteFile = false;
    int DelSourceDelDir = 0;
    bool Verify = false;
    bool UseVss = false;
    bool CopySummary = false;
    bool CopyAltStreams = false;
    bool CopyPermissions = false;
    bool CreationTime = true;
    bool CopyNoAttributes = false;
    bool EmptyDirs = false;
    TTextChange FnMode = tcNone;
    TCharRepl ReplMode = cpNot;
    QChar ReplChar = u'~';
    int TaskBufferSize = 0;
    int CopyTimeout = 60;
    int TimeOutMax = 5;
    int MaxRate = 0;
    bool FullSpeed = true;
    int TaskPriority = 3;
    int DeltaTime = 2;
    int DstIgnore = 2;
    int CompareMode = 0;
    bool IgnoreJunctions = true;
    bool UseJunctions = false;
    bool FollowJunctions = false;
    bool ScanDirs = false;
    bool NoWriteCache = false;
    bool WriteTsFile = false;
    bool SkipDir = false;
    bool DisplayOff = false;
    bool NoVolCheck = false;
    // Log, mail, synchronisation, security copies, external programs, run status
    int TaskProtMode = 0;
    bool ShowErrors = false;
    QString TaskLogName;
    QString LastLogFile;
    TMailMode MailMode = mmNone;
    TMailData MailData;
    int SyncMode = 0;
    bool SyncBefore = false;
    bool UseRecycler = false;
    bool BakFiles = false;
    TSecSettings BakSec;
    bool SyncFiles = false;
    TSecSettings SyncSec;
    int CmdEnc = 0;
    TExternalProg BuPreCmd;
    TExternalProg BuPostCmd;
    int BackupCount = 1;
    TDateTime LastBackupTime = 0;
    QString LastBackupText;
    QString UserAccount;
    QString UserPwd;
    QStringList MaskExprs;
    std::vector<std::unique_ptr<TExtensionList>> SourceDirs;

    // Set by the command line for one run, never stored: a source folder in place of the
    // task's, and a network account in place of UserAccount and UserPwd.
    QString ReplSourceDir;
    QString CmdAccount;
    QString CmdPassword;
    // Start of the run that WriteRunStatus records.
    TDateTime RunStartTime = 0;

private:
    void ReadGlobal(const class TUnicodeIniFile& ini, const QString& taskPath);
    void WriteGlobal(TUnicodeIniFile& ini);
    void WriteSource(TUnicodeIniFile& ini, const QString& section, const TExtensionList& entry);
    bool HoldsSecrets(bool withSources) const;

    TTaskEditorServices FNoEditor;
    TPlainSourceLocator FPlainLocator;
    TTaskEditorServices* FEditor;
    TSourceLocator* FLocator;
};

// The archive name as the task file keeps it: in layout 5 (one archive per root directory) only
// the part from the first "-", which the run appends to each root directory's name.
QString StoredZipName(int destMode, const QString& zipName);

// The date and time texts of task files (short date, long time of the user's locale), and
// their reading: 0 and false when a text does not parse.
QString TaskDateTimeText(TDateTime value);
QString TaskDateText(TDateTime value);
QString TaskTimeText(TDateTime value);
bool ReadTaskDateTime(const QString& text, TDateTime& value);
bool ReadTaskDate(const QString& text, TDateTime& value);
bool ReadTaskTime(const QString& text, TDateTime& value);

} // namespace qv
