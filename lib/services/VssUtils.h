// The shadow-copy requester and its thread: a snapshot set of one volume made for a copy backup
// on a worker thread, with its side log, status texts and error texts, and released when the
// backup completes. The service object behind it (TVssBackupComponents) is on Linux the
// volume-snapshot providers of lib/platform (btrfs, LVM, none); tests install their own.
#pragma once

#include "platform/HResult.h"
#include "platform/VolumeSnapshots.h"
#include "services/VssWriters.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

namespace qv {

inline constexpr HRESULT RPC_E_TOO_LATE = HRESULT(0x80010119u);
inline constexpr int VSS_BT_COPY = 5;
inline constexpr quint32 VSS_CTX_BACKUP = 0;

// The failure of a service call: the call's name and the error text, with the code.
class EOleSysError : public EQvError
{
public:
    EOleSysError(const QString& message, HRESULT code)
        : EQvError(message)
        , FCode(code)
    {
    }
    HRESULT ErrorCode() const { return FCode; }

private:
    HRESULT FCode;
};

// The properties of one snapshot as the service reports them.
struct TVssSnapshotProp
{
    QString SnapshotId;
    QString SnapshotSetId;
    qint32 SnapshotsCount = 0;
    QString SnapshotDeviceObject;
    QString OriginalVolumeName;
    QString OriginatingMachine;
    QString ServiceMachine;
    QString ExposedName;
    QString ExposedPath;
    QString ProviderId;
    qint32 SnapshotAttributes = 0;
    QDateTime CreationTimestamp;
};

struct TVssWriterStatus
{
    QString InstanceId;
    QString WriterId;
    QString Name;
    int State = 1; // VSS_WS_STABLE
    HRESULT Failure = S_OK;
};

// The service object of one backup (what IVssBackupComponents is to the requester). Every call
// answers a result code; the object releases its snapshots when it is destroyed.
class TVssBackupComponents
{
public:
    virtual ~TVssBackupComponents() = default;
    virtual HRESULT InitializeForBackup(const QString& xml) = 0;
    virtual HRESULT SetContext(quint32 context) = 0;
    virtual HRESULT SetBackupState(bool selectComponents, bool bootableSystemState, int backupType,
                                   bool partialFileSupport)
        = 0;
    virtual HRESULT GatherWriterMetadata(QList<TVssWriterModel>& writers) = 0;
    virtual HRESULT GatherWriterStatus(QList<TVssWriterStatus>& status) = 0;
    virtual HRESULT AddComponent(const QString& instanceId, const QString& writerId,
                                 _VSS_COMPONENT_TYPE type, const QString& logicalPath,
                                 const QString& name)
        = 0;
    virtual HRESULT StartSnapshotSet(QString& snapshotSetId) = 0;
    virtual HRESULT AddToSnapshotSet(const QString& volume, QString& snapshotId) = 0;
    virtual HRESULT PrepareForBackup() = 0;
    virtual HRESULT DoSnapshotSet() = 0;
    // All snapshots the service knows; S_FALSE when there are none.
    virtual HRESULT Query(QList<TVssSnapshotProp>& snapshots) = 0;
    virtual HRESULT GetSnapshotProperties(const QString& snapshotId, TVssSnapshotProp& prop) = 0;
    virtual HRESULT SaveAsXML(QString& xml) = 0;
    virtual HRESULT GetWriterComponentsCount(int& count) = 0;
    virtual HRESULT SetBackupSucceeded(const QString& instanceId, const QString& writerId,
                                       _VSS_COMPONENT_TYPE type, const QString& logicalPath,
                                       const QString& name, bool succeeded)
        = 0;
    virtual HRESULT BackupComplete() = 0;
    // Removes the snapshots left by runs that ended without removing theirs; Log gets a line
    // for each.
    virtual void RemoveLeftovers(const TOutputString& log) { (void)log; }
    // The folders the snapshots of the set are made to be read for (before AddToSnapshotSet):
    // what of them a snapshot would hold only as an empty stand-in is taken in as well.
    virtual void SetSourceFolders(const QStringList& folders) { (void)folders; }
};

// The service object over the machine's snapshot providers: no writers; each volume of the set
// becomes a snapshot of the provider that supports it, kept in the record folder until it is
// removed.
class TPlatformBackupComponents : public TVssBackupComponents
{
public:
    explicit TPlatformBackupComponents(QString recordFolder);
    ~TPlatformBackupComponents() override;
    HRESULT InitializeForBackup(const QString& xml) override;
    HRESULT SetContext(quint32 context) override;
    HRESULT SetBackupState(bool, bool, int, bool) override { return S_OK; }
    HRESULT GatherWriterMetadata(QList<TVssWriterModel>& writers) override;
    HRESULT GatherWriterStatus(QList<TVssWriterStatus>& status) override;
    HRESULT AddComponent(const QString&, const QString&, _VSS_COMPONENT_TYPE, const QString&,
                         const QString&) override;
    HRESULT StartSnapshotSet(QString& snapshotSetId) override;
    HRESULT AddToSnapshotSet(const QString& volume, QString& snapshotId) override;
    HRESULT PrepareForBackup() override { return S_OK; }
    HRESULT DoSnapshotSet() override;
    HRESULT Query(QList<TVssSnapshotProp>& snapshots) override;
    HRESULT GetSnapshotProperties(const QString& snapshotId, TVssSnapshotProp& prop) override;
    HRESULT SaveAsXML(QString& xml) override;
    HRESULT GetWriterComponentsCount(int& count) override;
    HRESULT SetBackupSucceeded(const QString&, const QString&, _VSS_COMPONENT_TYPE, const QString&,
                               const QString&, bool) override;
    HRESULT BackupComplete() override { return S_OK; }
    void RemoveLeftovers(const TOutputString& log) override;
    void SetSourceFolders(const QStringList& folders) override { FSourceFolders = folders; }

    // What the last failing call said.
    const QString& LastError() const { return FLastError; }

private:
    struct TEntry
    {
        QString SnapshotId;
        QString Volume;
        std::unique_ptr<TSnapshotProvider> Provider;
        TVolumeSnapshot Snapshot;
        QDateTime Created;
        bool Made = false;
    };
    void ReleaseAll();

    TSnapshotRecords FRecords;
    QString FSetId;
    std::vector<TEntry> FEntries;
    QStringList FSourceFolders;
    QString FLastError;
};

// The folder of the records of snapshots in use: "$XDG_STATE_HOME/Qarvon6/snapshots".
QString VssRecordFolder();

// ---- Module VssAPI

// True when the machine can make snapshots at all.
bool IsVssAvailable();
// A new service object; E_UNEXPECTED when snapshots are not available.
HRESULT CreateVssBackupComponents(std::unique_ptr<TVssBackupComponents>& object);
// Replaces the machine's service (tests); null returns to it. Available: what IsVssAvailable
// answers meanwhile.
void SetVssBackupComponentsFactory(std::function<std::unique_ptr<TVssBackupComponents>()> factory,
                                   bool available = true);

// ---- Module VssUtils

QString HResultText(HRESULT code);
// Nothing for a code of 0 or more; else three lines to Log and EOleSysError.
void CheckHResult(HRESULT code, const TOutputString& log, const QString& callName);

class TVolumeShadowCopy
{
public:
    TVolumeShadowCopy();
    ~TVolumeShadowCopy();
    TVolumeShadowCopy(const TVolumeShadowCopy&) = delete;
    TVolumeShadowCopy& operator=(const TVolumeShadowCopy&) = delete;

    void Initialize(quint32 aContext, const QString& aXmlDoc, bool aDuringRestore);
    void CreateSnapshotSet(const QStringList& aVolumeList, const QStringList* aExcludedWriterList,
                           const QStringList* aIncludedWriterList, const QString& aOutXmlFile);
    void CreateSnapshotSet(const QString& aVolume);
    QString GetLastShadowDeviceName();
    void SaveBackupComponentsDocument(const QString& aFileName);
    void BackupComplete(bool succeeded);
    void GatherWriterMetadata();
    void GatherWriterStatus();
    void InitializeWriterMetadata();
    void SelectComponentsForBackup(const QStringList& shadowSourceVolumes,
                                   const QStringList* excludedWriterAndComponentList,
                                   const QStringList* includedWriterAndComponentList);
    void QuerySnapshotSet(const QString& snapshotSetID);
    void WriteLineToLog(const QString& s);
    // Removes the snapshots left by runs that crashed, before a new one is made.
    void RemoveLeftoverSnapshots();
    // The folders the snapshot set is read for, handed to the service with the set.
    void SetSourceFolders(const QStringList& folders) { FSourceFolders = folders; }

    void SetLogFileName(const QString& name);
    QString LogFileName() const { return fLogFileName; }
    void SetWriteLog(bool on);
    bool WriteLog() const { return fWriteLog; }
    void SetOnStatusMessage(TOutputString handler) { fShowStatus = std::move(handler); }

    const TVssWriterList& Writers() const { return WriterList; }

private:
    void Status(int step, const QString& arg = QString());
    void Check(HRESULT code, const QString& callName);
    void WaitAndCheckForAsyncOperation();
    void CheckSelectedWriterStatus();
    void AddToSnapshotSet(const QStringList& volumes);
    void PrepareForBackup();
    void DoSnapshotSet();
    void SetBackupSucceeded(bool succeeded);
    void PrintSnapshotProperties(const TVssSnapshotProp& prop);
    bool OpenVssLogFile();
    void CloseLog();

    bool DuringRestore = false;
    bool fWriteLog = false;
    QStringList LatestVolumeList;
    QStringList LatestSnapshotIdList;
    QString LatestSnapshotSetID;
    std::unique_ptr<TVssBackupComponents> VssBackupComponents;
    TOutputString fShowStatus;
    QString fLogFileName;
    QFile LogFile;
    TVssWriterList WriterList;
    quint32 VssContext = 0;
    QStringList FSourceFolders;
};

// The worker that makes the snapshot of one drive. Done is set when the body has ended,
// successfully or not; only then does the caller use the requester again.
class TVssThread : public QThread
{
public:
    explicit TVssThread(const QString& aDrive);
    ~TVssThread() override;

    void SetLogFileName(const QString& name) { FVolumeShadowCopy->SetLogFileName(name); }
    QString LogFileName() const { return FVolumeShadowCopy->LogFileName(); }
    void SetWriteLog(bool on) { FVolumeShadowCopy->SetWriteLog(on); }
    bool WriteLog() const { return FVolumeShadowCopy->WriteLog(); }
    void SetOnStatusMessage(TOutputString handler)
    {
        FVolumeShadowCopy->SetOnStatusMessage(std::move(handler));
    }
    bool Done() const { return FDone.loadAcquire() != 0; }
    bool Success() const { return FSuccess; }
    QString ShadowDeviceName() const { return FShadowDeviceName; }

    void WriteLineToLog(const QString& s) { FVolumeShadowCopy->WriteLineToLog(s); }
    void SaveBackupComponentsDocument(const QString& aFileName)
    {
        FVolumeShadowCopy->SaveBackupComponentsDocument(aFileName);
    }
    void DeleteShadowCopy() { FVolumeShadowCopy->BackupComplete(true); }
    // The run's source folders on the drive: the snapshot holds all of them.
    void SetSourceFolders(const QStringList& folders)
    {
        FVolumeShadowCopy->SetSourceFolders(folders);
    }

protected:
    void run() override;

private:
    std::unique_ptr<TVolumeShadowCopy> FVolumeShadowCopy;
    QString FDrive;
    QString FShadowDeviceName;
    bool FSuccess = false;
    QAtomicInt FDone;
};

// A new snapshot thread for Drive (with a trailing delimiter), not started. The process-wide
// security set-up of the service has no counterpart here, so nothing can fail before the thread
// exists.
std::unique_ptr<TVssThread> CreateVssThread(const QString& drive, bool acceptTooLate);

} // namespace qv
