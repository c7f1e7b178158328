/*
 * Makes snapshots of volumes behind an interface modelled on the Windows Volume Shadow Copy
 * Service. A worker thread drives a requester, which calls a service object: by default one built
 * on platform snapshot providers, or whatever an installed factory returns. The requester turns
 * failing result codes into exceptions, and the thread catches these and records the outcome. The
 * order is fixed: initialize, clear leftovers, start a set, add volumes, create, then ask for the
 * device name. The service object owns its snapshots and the platform one removes them on
 * destruction, so a device name is usable only while that object lives.
 */
#include "services/VssUtils.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QXmlStreamWriter>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

// Code is unsigned so that failure values with the top bit set can be written as plain hex
// literals and compared without sign conversion.
struct THResultRow
{
    quint32 Code;
    QString Text;
};

// The table is built on the first call, and C++ guarantees that this happens once even if two
// threads arrive together. Callers get a reference to that one list.
const QList<THResultRow>& HResultRows()
{
    // Lookup is a linear search that stops at the first match, so a code may stand here only once;
    // the order of the rows has no effect.
    static const QList<THResultRow> rows {
        {0x00000000u, u"Operation succeeded"_s},
        {0x00000001u, u"Operation succeeded but returned \"FALSE\""_s},
        {0x00042309u, u"VSS: asynchronous operation is pending"_s},
        {0x0004230Au, u"VSS: asynchronous operation has completed"_s},
        {0x0004230Bu, u"VSS: asynchronous operation has been cancelled"_s},
        {0x80004001u, u"Not implemented"_s},
        {0x8000FFFFu, u"Catastrophic failure"_s},
        {0x80010119u,
         u"Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot be changed once initialized."_s},
        {0x8001011Au,
         u"No security packages are installed on this machine or the user is not logged on or there are no compatible security packages between the client and server."_s},
        {0x80042301u, u"VSS: called function was in incorrect state"_s},
        {0x80042302u, u"VSS: an unexpected error was encountered"_s},
        {0x80042303u, u"VSS: provider has already been registered"_s},
        {0x80042304u, u"VSS: provider is not registered"_s},
        {0x80042306u, u"VSS: provider had an error"_s},
        {0x80042307u, u"VSS: provider is currently in use"_s},
        {0x80042308u, u"VSS: specified object was not found"_s},
        {0x8004230Cu, u"VSS: specified volume is not supported"_s},
        {0x8004230Du, u"VSS: object already exists."_s},
        {0x8004230Eu, u"VSS: provider does not support the specified volume"_s},
        {0x8004230Fu, u"VSS:  unexpected provider error"_s},
        {0x80042310u, u"VSS: XML document is invalid"_s},
        {0x80042311u, u"VSS: XML document is invalid"_s},
        {0x80042312u, u"VSS: maximum number of volumes reached"_s},
        {0x80042313u, u"VSS: provider timed out while flushing data"_s},
        {0x80042314u, u"VSS: provider timed out while holding writes"_s},
        {0x80042315u, u"VSS: problems while sending events to writers"_s},
        {0x80042316u, u"VSS: Another shadow copy creation is already in progress"_s},
        {0x80042317u, u"VSS: maximum number of shadow copies reached"_s},
        {0x80042318u, u"VSS: problem occurred while trying to contact writers"_s},
        {0x80042319u, u"VSS: writer did not respond to a GatherWriterStatus"_s},
        {0x8004231Au, u"VSS: writer has already successfully called the Subscribe function"_s},
        {0x8004231Bu, u"VSS: provider does not support the specified shadow copy type"_s},
        {0x8004231Du, u"VSS: specified shadow copy storage association is in use"_s},
        {0x8004231Eu, u"VSS: Maximum number of shadow copy storage associations already reached"_s},
        {0x8004231Fu, u"VSS: Insufficient storage available"_s},
        {0x80042320u, u"VSS: No shadow copies were successfully imported"_s},
        {0x80042321u, u"VSS: Some shadow copies were not successfully imported"_s},
        {0x80042322u, u"VSS: maximum number of remote machines has been reached."_s},
        {0x80042323u, u"VSS: remote server is unavailable"_s},
        {0x80042324u, u"VSS: that does not support remote shadow-copy creation"_s},
        {0x80042325u, u"VSS: revert is currently in progress"_s},
        {0x80042326u, u"VSS: volume being reverted was lost during revert"_s},
        {0x80042327u, u"VSS: reboot is required after this operation"_s},
        {0x80042328u, u"VSS: timeout occurred while freezing a transaction manager"_s},
        {0x80042329u, u"VSS: Too much time elapsed between freezing and thawing"_s},
        {0x8004232Au, u"VSS: operation would overwrite a volume that is not explicitly selected"_s},
        {0x8004232Bu, u"VSS: shadow copy ID was not found"_s},
        {0x8004232Cu, u"VSS: specified volume is nested too deeply"_s},
        {0x8004232Du, u"VSS: volume is not mounted on the local host"_s},
        {0x8004232Eu, u"VSS: timeout occurred while preparing a cluster shared volume"_s},
        {0x800423F0u, u"VSS: shadow-copy set contains only a subset of the volumes"_s},
        {0x800423F1u, u"VSS: resource allocation failed"_s},
        {0x800423F2u, u"VSS: timeout expired between Freeze and Thaw"_s},
        {0x800423F3u, u"VSS: writer experienced a transient error"_s},
        {0x800423F4u, u"VSS: writer experienced a non-transient error"_s},
        {0x800423F5u, u"VSS: writer experienced an error while trying to recover"_s},
        {0x800423F6u, u"VSS: break operation failed, partition identities could not be reverted"_s},
        {0x800423F7u, u"VSS: version of hardware provider does not support this operation"_s},
        {0x800423F8u, u"VSS: expected disk did not arrive in the system"_s},
        {0x800423F9u, u"VSS: expected hidden volume did not arrive in the system"_s},
        {0x800423FAu, u"VSS: expected volume did not arrive in the system"_s},
        {0x800423FBu, u"VSS: autorecovery operation failed"_s},
        {0x800423FCu, u"VSS: error processing the dynamic disks"_s},
        {0x800423FDu, u"VSS: Backup Components Document is non-transportable"_s},
        {0x800423FEu, u"VSS: MBR signature or GPT ID could not be set"_s},
        {0x800423FFu, u"VSS: LUN resynchronization operation could not be started"_s},
        {0x80042400u, u"VSS: clustered disks could not be enumerated"_s},
        {0x80042401u, u"VSS: too few disks on this computer"_s},
        {0x80042402u, u"VSS: cannot create a disk on this computer needed to restore"_s},
        {0x80042403u,
         u"VSS: computer needs to be restarted to finish preparing a hard disk for restore"_s},
        {0x80042404u, u"VSS: backup failed due to a missing disk for a dynamic volume"_s},
        {0x80042405u, u"VSS: Automated System Recovery failed"_s},
        {0x80042406u, u"VSS: data disk is currently set as active in BIOS."_s},
        {0x80042407u, u"VSS: disk that is set as active in BIOS is too small"_s},
        {0x80042408u, u"VSS: failed to find enough suitable disks"_s},
        {0x80042409u, u"VSS: writer status is not available"_s},
        {0x8004240Au, u"critical dynamic disk is a Virtual Hard Disk"_s},
        {0x80042411u, u"critical volume exists on a disk which cannot be backed up by ASR"_s},
        {0x80042412u, u"No disk that can be used for recovering the system disk found"_s},
        {0x80042413u, u"no fixed disk found that can be used to recreate volumes"_s},
        {0x80042414u, u"no disk found which it can use for recreating volumes"_s},
        {0x80042415u, u"Restore failed because a disk which was critical at backup is excluded"_s},
        {0x80042416u, u"active system partition is hidden"_s},
        {0x8007000Eu, u"Ran out of memory"_s},
    };
    return rows;
}

} // namespace

// Searches the table first, then falls back to the system's own text for wrapped system errors,
// and last to a fixed placeholder, so the result is never empty through a missing row.
QString HResultText(HRESULT code)
{
    const quint32 value = quint32(code);
    for (const THResultRow& row : HResultRows())
        if (row.Code == value)
            return row.Text;
    // Bits 16 to 26 hold the facility, and 7 marks a wrapped system error whose number sits in the
    // low 16 bits. For 0x80070005 the shift gives 0x8007, the mask leaves 7, and 5 goes to
    // SystemErrorText. 0x8007000E never gets this far because the table has a row for it.
    if (((value >> 16) & 0x7FF) == 7)
        return SystemErrorText(value & 0xFFFF);
    return u"<Unknown error code>"_s;
}

// Returns quietly on success and throws EOleSysError on failure, so code after a call runs only if
// the result was good. An empty log function is allowed and merely skips the three log lines.
void CheckHResult(HRESULT code, const TOutputString& log, const QString& callName)
{
    // Failure codes have the sign bit set. Informational results such as S_FALSE (1) or 0x0004230A
    // are positive and pass, so a caller that cares about them has to test for them itself.
    if (code >= 0)
        return;
    const QString name = callName.isEmpty() ? u"<unknown>"_s : callName;
    if (log) {
        log(SafeFormat(u"ERROR : COM call \"%s\" failed."_s, {name}));
        log(SafeFormat(u"- Returned HRESULT = $%.8x"_s, {quint32(code)}));
        log(SafeFormat(u"- Error text: %s"_s, {HResultText(code)}));
    }
    throw EOleSysError(name + u" ("_s + HResultText(code) + u')', code);
}

// ---- The service

namespace {

// Holds the replacement for the platform service object. While it is empty,
// TPlatformBackupComponents is used. Being a function-local static, it exists before its first use
// whatever the initialization order of other statics.
std::function<std::unique_ptr<TVssBackupComponents>()>& Factory()
{
    static std::function<std::unique_ptr<TVssBackupComponents>()> factory;
    return factory;
}

// Counts only while a factory is installed; without one, IsVssAvailable asks the platform instead.
bool& FactoryAvailable()
{
    static bool available = true;
    return available;
}

// Set and snapshot ids are kept with braces throughout; WithoutBraces strips them where a message
// supplies its own pair.
QString BracedId(const QUuid& id)
{
    return id.toString(QUuid::WithBraces);
}

} // namespace

// Only builds the path and creates nothing. With the variable unset and a home of /home/u, the
// result is /home/u/.local/state/Qarvon6/snapshots.
QString VssRecordFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable and one set to an empty string both end here, so the path never starts at
    // the root by accident.
    if (state.isEmpty())
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/Qarvon6/snapshots"_s;
}

// An installed factory answers for itself, so the result then does not depend on what the machine
// supports.
bool IsVssAvailable()
{
    if (Factory())
        return FactoryAvailable();
    return SnapshotsAvailable();
}

// On success the caller owns a new service object; on failure the pointer is null and E_UNEXPECTED
// comes back. A factory that returns null counts as a failure too.
HRESULT CreateVssBackupComponents(std::unique_ptr<TVssBackupComponents>& object)
{
    // Dropping the old object first releases the snapshots it made before a new one is built, and
    // makes sure no stale object is left behind when the availability test fails.
    object.reset();
    if (!IsVssAvailable())
        return E_UNEXPECTED;
    if (Factory())
        object = Factory()();
    else
        object = std::make_unique<TPlatformBackupComponents>(VssRecordFolder());
    return object ? S_OK : E_UNEXPECTED;
}

// Replaces both values together. Passing an empty function goes back to the platform object. The
// two statics have no lock, so call this before any thread that creates a service object is
// running.
void SetVssBackupComponentsFactory(std::function<std::unique_ptr<TVssBackupComponents>()> factory,
                                   bool available)
{
    Factory() = std::move(factory);
    FactoryAvailable() = available;
}

TPlatformBackupComponents::TPlatformBackupComponents(QString recordFolder)
    : FRecords(std::move(recordFolder))
{
}

// Ties the lifetime of the snapshots to this object: whoever destroys it gives up the devices it
// reported.
TPlatformBackupComponents::~TPlatformBackupComponents()
{
    ReleaseAll();
}

// Removes the snapshots that were really made and their records. The entries themselves stay in
// the list, and Made turns false, so a second call finds nothing to do.
void TPlatformBackupComponents::ReleaseAll()
{
    for (TEntry& e : FEntries) {
        if (!e.Made)
            continue;
        QString error;
        if (Succeeded(e.Provider->Remove(e.Snapshot, error)))
            FRecords.Remove(e.Snapshot.Name);
        else
            // The record stays: the next run finds the snapshot and tries again.
            FLastError = error;
        // Cleared after a failed removal as well: this object does not try again and no longer
        // reports the snapshot, while its record is kept for RemoveLeftovers.
        e.Made = false;
    }
}

// Only a fresh session can be started; a document saved by an earlier one is refused.
HRESULT TPlatformBackupComponents::InitializeForBackup(const QString& xml)
{
    return xml.isEmpty() ? S_OK : E_NOTIMPL;
}

HRESULT TPlatformBackupComponents::SetContext(quint32 context)
{
    return context == VSS_CTX_BACKUP ? S_OK : E_NOTIMPL;
}

// Success with an empty list, rather than an error, lets the requester go through its writer steps
// with nothing to process.
HRESULT TPlatformBackupComponents::GatherWriterMetadata(QList<TVssWriterModel>& writers)
{
    // The snapshots of these providers are crash-consistent: no program takes part.
    writers.clear();
    return S_OK;
}

// An empty list leaves CheckSelectedWriterStatus with no writer that could have failed.
HRESULT TPlatformBackupComponents::GatherWriterStatus(QList<TVssWriterStatus>& status)
{
    status.clear();
    return S_OK;
}

// Since no writers are reported, there is no component that a caller could name here.
HRESULT TPlatformBackupComponents::AddComponent(const QString&, const QString&, _VSS_COMPONENT_TYPE,
                                                const QString&, const QString&)
{
    return VSS_E_OBJECT_NOT_FOUND;
}

// The new id also serves as the sign that a set is open: AddToSnapshotSet refuses to work while
// FSetId is empty. FEntries is not cleared, so one object is meant for one set.
HRESULT TPlatformBackupComponents::StartSnapshotSet(QString& snapshotSetId)
{
    FSetId = BracedId(QUuid::createUuid());
    snapshotSetId = FSetId;
    return S_OK;
}

// Only plans the snapshot; DoSnapshotSet makes it. Each volume gets its own provider, so one set
// can mix btrfs subvolumes and logical volumes. On failure snapshotId comes back empty and nothing
// is added.
HRESULT TPlatformBackupComponents::AddToSnapshotSet(const QString& volume, QString& snapshotId)
{
    snapshotId.clear();
    if (FSetId.isEmpty())
        return HRESULT(0x80042301u); // VSS_E_BAD_STATE
    TEntry e;
    e.Volume = volume;
    e.Provider = SnapshotProviderFor(volume);
    // An unsupported volume still yields a provider object, recognizable by the name "none".
    // Refusing it here stops the set before any snapshot is made.
    if (e.Provider->Name() == u"none"_s) {
        FLastError = volume + u": neither a btrfs subvolume nor a logical volume"_s;
        return VSS_E_VOLUME_NOT_SUPPORTED;
    }
    // FSourceFolders is read at this point, so it has to be filled before volumes are added;
    // CreateSnapshotSet therefore calls SetSourceFolders first.
    e.Provider->SetReach(FSourceFolders);
    e.SnapshotId = BracedId(QUuid::createUuid());
    snapshotId = e.SnapshotId;
    // The entry is moved from here, which is why its id is copied out one line earlier.
    FEntries.push_back(std::move(e));
    return S_OK;
}

// All or nothing: if one volume fails, the snapshots already made are removed too. The volumes are
// handled one after another, so their snapshots are not taken at the same instant. Entries already
// made are skipped, so a repeated call does not duplicate them.
HRESULT TPlatformBackupComponents::DoSnapshotSet()
{
    for (TEntry& e : FEntries) {
        if (e.Made)
            continue;
        const QString name = NewSnapshotName();
        // The record comes first: a crash while the snapshot is made still leaves a trace.
        TVolumeSnapshot planned;
        planned.Provider = e.Provider->Name();
        planned.Volume = e.Volume;
        planned.Name = name;
        // Without a record a later run could not find the snapshot, so a failed write ends the
        // whole set before this snapshot is created.
        if (!FRecords.Add(planned)) {
            FLastError = FRecords.Folder() + u": the snapshot record cannot be written"_s;
            ReleaseAll();
            return VSS_E_UNEXPECTED_PROVIDER_ERROR;
        }
        QString error;
        const HRESULT hr = e.Provider->Create(e.Volume, name, e.Snapshot, error);
        if (Failed(hr)) {
            // Nothing was created under this name, so its record must go. ReleaseAll would not do
            // it, because it skips entries whose Made is still false.
            FRecords.Remove(name);
            FLastError = error;
            ReleaseAll();
            return hr;
        }
        // Set only after Create succeeded. From here on ReleaseAll is responsible for the
        // snapshot.
        e.Made = true;
        // The record is then written again with the details the provider filled in. Its result is
        // ignored because the snapshot already exists and a record was stored before it was made.
        e.Created = QDateTime::currentDateTime();
        (void)FRecords.Add(e.Snapshot);
    }
    return S_OK;
}

// Reports what this object made, not what other programs or earlier runs left on the system.
// Entries not yet made are dropped because GetSnapshotProperties fails for them. An empty result
// gives S_FALSE, which is a success code and so does not make the requester throw.
HRESULT TPlatformBackupComponents::Query(QList<TVssSnapshotProp>& snapshots)
{
    snapshots.clear();
    for (const TEntry& e : FEntries) {
        TVssSnapshotProp p;
        if (Succeeded(GetSnapshotProperties(e.SnapshotId, p)))
            snapshots << p;
    }
    return snapshots.isEmpty() ? S_FALSE : S_OK;
}

// Finds an entry by its exact id. One that is planned or already released counts as not found, so
// callers never receive a device that does not exist.
HRESULT TPlatformBackupComponents::GetSnapshotProperties(const QString& snapshotId,
                                                         TVssSnapshotProp& prop)
{
    for (const TEntry& e : FEntries) {
        if (e.SnapshotId != snapshotId || !e.Made)
            continue;
        // Starts from defaults so that no values from an earlier use of the caller's structure
        // remain.
        prop = TVssSnapshotProp();
        prop.SnapshotId = e.SnapshotId;
        prop.SnapshotSetId = FSetId;
        // Counts every entry of the set, also those not made. After a successful DoSnapshotSet the
        // two numbers agree.
        prop.SnapshotsCount = int(FEntries.size());
        prop.SnapshotDeviceObject = e.Snapshot.Device;
        prop.OriginalVolumeName = VssIncludeTrailingDelimiter(e.Volume);
        prop.OriginatingMachine = QSysInfo::machineHostName();
        prop.ServiceMachine = prop.OriginatingMachine;
        prop.ProviderId = e.Provider->Name();
        // PrintSnapshotProperties turns this value into "Auto_Release No_Writers": bit 0x10 gives
        // the second word, and the missing bit 0x8 gives the first.
        prop.SnapshotAttributes = 0x10; // no writers
        prop.CreationTimestamp = e.Created;
        return S_OK;
    }
    return VSS_E_OBJECT_NOT_FOUND;
}

// Describes the set as it stands now. Entries not made are left out, so calling this before
// DoSnapshotSet yields a root element without snapshots.
HRESULT TPlatformBackupComponents::SaveAsXML(QString& xml)
{
    // The stream writer appends to the string, so old content has to go first.
    xml.clear();
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(u"BackupComponents"_s);
    w.writeAttribute(u"snapshotSetId"_s, FSetId);
    w.writeAttribute(u"backupType"_s, u"copy"_s);
    for (const TEntry& e : FEntries) {
        if (!e.Made)
            continue;
        w.writeStartElement(u"Snapshot"_s);
        w.writeAttribute(u"snapshotId"_s, e.SnapshotId);
        w.writeAttribute(u"provider"_s, e.Provider->Name());
        w.writeAttribute(u"volume"_s, e.Volume);
        w.writeAttribute(u"origin"_s, e.Snapshot.Origin);
        w.writeAttribute(u"created"_s, e.Created.toString(Qt::ISODate));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return S_OK;
}

// Zero makes TVolumeShadowCopy::BackupComplete write a note and return before it marks any writer.
HRESULT TPlatformBackupComponents::GetWriterComponentsCount(int& count)
{
    count = 0;
    return S_OK;
}

HRESULT TPlatformBackupComponents::SetBackupSucceeded(const QString&, const QString&,
                                                      _VSS_COMPONENT_TYPE, const QString&,
                                                      const QString&, bool)
{
    return VSS_E_OBJECT_NOT_FOUND;
}

// Works from the stored records, not from FEntries, and so reaches snapshots that an earlier run
// could not remove.
void TPlatformBackupComponents::RemoveLeftovers(const TOutputString& log)
{
    FRecords.RemoveLeftovers(log);
}

// ---- The requester

namespace {

// Translated text for the user. The step numbers are shared with LogText and StatusFlags, so a new
// or moved step has to be changed in all three. Steps 17 and 18 contain a %s and need an argument.
// An unknown step gives a null string.
QString StatusText(int step)
{
    switch (step) {
    case 0:
        return _("Volume Shadow Copy could not be initialized on this system!");
    case 1:
        return _("Initializing IVssBackupComponents Interface ...");
    case 2:
        return _("Initialize writer metadata ...");
    case 3:
        return _("Gathering writer metadata ...");
    case 4:
        return _("Gathering writer status ...");
    case 5:
        return _("Discover directly excluded components ...");
    case 6:
        return _("Discover components that reside outside the shadow set ...");
    case 7:
        return _("Discover all excluded components ...");
    case 8:
        return _("Discover excluded writers ...");
    case 9:
        return _("Discover explicitly included components ...");
    case 10:
        return _("Select explicitly included components ...");
    case 11:
        return _("Saving the backup components document ...");
    case 12:
        return _("Add volumes to snapshot set ...");
    case 13:
        return _("Preparing for backup ...");
    case 14:
        return _("Creating the shadow copy ...");
    case 15:
        return _("Shadow copy set successfully created");
    case 16:
        return _("Querying all shadow copies in the system ...");
    case 17:
        return _("Querying all shadow copies with the SnapshotSetID %s ...");
    case 18:
        return _("Creating shadow set {%s} ...");
    case 19:
        return _("Completing the backup ...");
    default:
        return QString();
    }
}

// The untranslated counterpart of StatusText, which keeps the log in one language whatever the
// user's locale. The position in the array is the step number.
QString LogText(int step)
{
    static const char* const texts[] = {
        "Volume Shadow Copy could not be initialized on this system!",
        "Initializing IVssBackupComponents Interface ...",
        "Initialize writer metadata ...",
        "Gathering writer metadata ...",
        "Gathering writer status ...",
        "Discover directly excluded components ...",
        "Discover components that reside outside the shadow set ...",
        "Discover all excluded components ...",
        "Discover excluded writes ...",
        "Discover explicitly included components ...",
        "Select explicitly included components ...",
        "Saving the backup components document ...",
        "Add volumes to snapshot set ...",
        "Preparing for backup ...",
        "Creating the shadow copy ...",
        "Shadow copy set successfully created",
        "Querying all shadow copies in the system ...",
        "Querying all shadow copies with the SnapshotSetID %s ...",
        "Creating shadow set {%s} ...",
        "Completing the backup ...",
    };
    // The limit must equal the number of texts above; steps outside it give a null string.
    return step >= 0 && step < 20 ? QString::fromLatin1(texts[step]) : QString();
}

// Line breaks around a step's log text: 1 before, 2 after.
int StatusFlags(int step)
{
    // The values are bits that Status tests one by one, so 3 would ask for a blank line on both
    // sides.
    switch (step) {
    case 16:
    case 17:
        return 2;
    case 19:
        return 1;
    default:
        return 0;
    }
}

// States count from 1 and the array from 0: state 9 reads texts[8], "failed at freeze". States 6
// to 14 are the failed ones, the same range that CheckSelectedWriterStatus tests. Anything else,
// such as 15, gives "Unknown constant: 15".
QString WriterStateText(int state)
{
    static const char* const texts[] = {
        "Writer state : stable",
        "Writer state : waiting for freeze",
        "Writer state : waiting for thaw",
        "Writer state : waiting for post snapshot",
        "Writer state : waiting for backup complete",
        "Writer state : failed at identy",
        "Writer state : failed at prepare backup",
        "Writer state : failed at prepare snapshot",
        "Writer state : failed at freeze",
        "Writer state : failed at thaw",
        "Writer state : failed at post snapshot",
        "Writer state : failed at backup complete",
        "Writer state : failed at restore",
        "Writer state : failed at post restore",
    };
    if (state >= 1 && state <= 14)
        return QString::fromLatin1(texts[state - 1]);
    return SafeFormat(u"Unknown constant: %d"_s, {state});
}

// Used for messages that put their own braces around the id. Text without both braces is returned
// unchanged.
QString WithoutBraces(const QString& id)
{
    return id.startsWith(u'{') && id.endsWith(u'}') ? id.mid(1, id.size() - 2) : id;
}

} // namespace

// Only chooses the default path. The file is not opened until logging is switched on.
TVolumeShadowCopy::TVolumeShadowCopy()
    : fLogFileName(QDir::tempPath() + u"/VssUtils.log"_s)
{
}

// The log closes first, so messages written while the writers and the service object go away are
// dropped by WriteLineToLog instead of reaching a closed file.
TVolumeShadowCopy::~TVolumeShadowCopy()
{
    CloseLog();
    WriterList.clear();
    // Releasing the service object releases its snapshots.
    VssBackupComponents.reset();
}

// Sends one step to two places: the translated text to the callback and the untranslated one to
// the log. The callback runs directly in the calling thread, which is the worker thread when
// TVssThread is in use.
void TVolumeShadowCopy::Status(int step, const QString& arg)
{
    const int flags = StatusFlags(step);
    // A null argument means the text is used as it is. An empty but non-null string still goes
    // through SafeFormat and fills the placeholder with nothing.
    const QString shown = arg.isNull() ? StatusText(step) : SafeFormat(StatusText(step), {arg});
    const QString logged = arg.isNull() ? LogText(step) : SafeFormat(LogText(step), {arg});
    if (fShowStatus)
        fShowStatus(shown);
    if (flags & 1)
        WriteLineToLog(QString());
    WriteLineToLog(logged);
    if (flags & 2)
        WriteLineToLog(QString());
}

// Nearly every service call goes through here. On failure the details reach the log first and then
// the exception leaves the calling method.
void TVolumeShadowCopy::Check(HRESULT code, const QString& callName)
{
    CheckHResult(
        code, [this](const QString& s) { WriteLineToLog(s); }, callName);
}

// Has to succeed before any other step, as it creates the service object the others use. Throws
// EVssError if snapshots are not available and EOleSysError if a service call fails.
void TVolumeShadowCopy::Initialize(quint32 aContext, const QString& aXmlDoc, bool aDuringRestore)
{
    WriteLineToLog(QString());
    if (!IsVssAvailable())
        throw EVssError(StatusText(0));
    Status(1);
    // This replaces the service object, so initializing again releases the snapshots of the
    // previous session.
    Check(CreateVssBackupComponents(VssBackupComponents),
          u"TVolumeShadowCopy.Initialize:CreateVssBackupComponents"_s);
    DuringRestore = aDuringRestore;
    // E_NOTIMPL is a failure code, so Check throws here and the steps below run for backups only.
    if (aDuringRestore)
        // Restores are not made from snapshots here.
        Check(E_NOTIMPL,
              u"TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForRestore"_s);
    Check(VssBackupComponents->InitializeForBackup(aXmlDoc),
          u"TVolumeShadowCopy.Initialize:VssBackupComponents.InitializeForBackup"_s);
    VssContext = aContext;
    // A context of 0 is not passed on; the service object then keeps its own default.
    if (VssContext != 0)
        Check(VssBackupComponents->SetContext(VssContext),
              u"TVolumeShadowCopy.Initialize:VssBackupComponents.SetContext"_s);
    Check(VssBackupComponents->SetBackupState(true, false, VSS_BT_COPY, false),
          u"TVolumeShadowCopy.Initialize:VssBackupComponents.SetBackupState"_s);
}

// Does nothing before Initialize has created a service object. Messages from the removal go to
// this object's log.
void TVolumeShadowCopy::RemoveLeftoverSnapshots()
{
    if (VssBackupComponents)
        VssBackupComponents->RemoveLeftovers([this](const QString& s) { WriteLineToLog(s); });
}

void TVolumeShadowCopy::WaitAndCheckForAsyncOperation()
{
    // The calls of the service complete before they return; the wait is only recorded.
    WriteLineToLog(u"  => Waiting for the asynchronous operation to finish ..."_s);
}

// The service is really called in InitializeWriterMetadata, so the log shows the gathering step
// and its wait before the initialize step.
void TVolumeShadowCopy::GatherWriterMetadata()
{
    Status(3);
    WaitAndCheckForAsyncOperation();
    InitializeWriterMetadata();
}

void TVolumeShadowCopy::InitializeWriterMetadata()
{
    Status(2);
    QList<TVssWriterModel> models;
    Check(VssBackupComponents->GatherWriterMetadata(models),
          u"TVolumeShadowCopy.GatherWriterMetadata:VssBackupComponents.GatherWriterMetadata"_s);
    // The old writers are dropped only after the call succeeded; if Check throws, the list is
    // unchanged.
    WriterList.clear();
    for (const TVssWriterModel& m : std::as_const(models)) {
        auto w = std::make_unique<TVssWriter>();
        // Set before Initialize so that the writer can already log while it reads its model. The
        // callback holds a bare pointer to this object, so a writer must not outlive it.
        w->fWriteLineToLog = [this](const QString& s) { WriteLineToLog(s); };
        w->Initialize(m);
        WriterList.push_back(std::move(w));
    }
}

// Only announces the step. The states themselves are fetched by CheckSelectedWriterStatus right
// after this call.
void TVolumeShadowCopy::GatherWriterStatus()
{
    Status(4);
    WaitAndCheckForAsyncOperation();
}

// Throws for the first writer that is both selected and in a failed state. Called after preparing,
// after creating and after completing, so a writer failure stops the backup at the stage where it
// shows up.
void TVolumeShadowCopy::CheckSelectedWriterStatus()
{
    // Bit 0x10 of the context means a set without writers, the same test CreateSnapshotSet makes,
    // so there is no state to ask for.
    if (VssContext & 0x10)
        return;
    GatherWriterStatus();
    QList<TVssWriterStatus> status;
    Check(VssBackupComponents->GatherWriterStatus(status),
          u"TVolumeShadowCopy.GatherWriterStatus:ssBackupComponents.GatherWriterStatus"_s);
    for (const TVssWriterStatus& s : std::as_const(status)) {
        // Writers are matched by instance id without regard to case. One that is excluded or not
        // in WriterList may fail without stopping the backup.
        const bool selected
            = std::any_of(WriterList.begin(), WriterList.end(), [&s](const auto& w) {
                  return !w->IsExcluded
                      && w->InstanceId.compare(s.InstanceId, Qt::CaseInsensitive) == 0;
              });
        // States 1 to 5 are stable or waiting and pass; 6 to 14 are failures. State 5, waiting for
        // backup complete, is therefore fine, while 6 throws.
        if (!selected || s.State < 6 || s.State > 14)
            continue;
        WriteLineToLog(
            SafeFormat(u"ERROR : Selected writer \"%s\" is in failed state!"_s, {s.Name}));
        WriteLineToLog(SafeFormat(u"Status: %d (%s)"_s, {s.State, WriterStateText(s.State)}));
        WriteLineToLog(SafeFormat(u"Writer Failure code : $%.8x"_s, {quint32(s.Failure)}));
        WriteLineToLog(SafeFormat(u"Writer ID : {%s}"_s, {WithoutBraces(s.WriterId)}));
        WriteLineToLog(SafeFormat(u"Instance ID : {%s}"_s, {WithoutBraces(s.InstanceId)}));
        // The exception carries the state number as its code, for example 9 for a failed freeze,
        // not the writer's failure code, which only appears in the log.
        throw EOleSysError(WriterStateText(s.State), HRESULT(s.State));
    }
}

// Hands the choice to the free function of the same name and gives it callbacks for logging,
// status and adding. Both lists may be null, as the single-volume CreateSnapshotSet passes them.
void TVolumeShadowCopy::SelectComponentsForBackup(const QStringList& shadowSourceVolumes,
                                                  const QStringList* excludedWriterAndComponentList,
                                                  const QStringList* includedWriterAndComponentList)
{
    TVssSelectionServices services;
    services.Log = [this](const QString& s) { WriteLineToLog(s); };
    services.Status = [this](int step) { Status(step); };
    // Runs for a chosen component. A refusal by the service throws out of the selection, so the
    // set is never started with a component missing.
    services.AddComponent = [this](const TVssWriter& w, const TVssComponent& c) {
        Check(VssBackupComponents->AddComponent(w.InstanceId, w.WriterId, c.CompType, c.LogicalPath,
                                                c.CompName),
              u"TVolumeShadowCopy.SelectExplicitelyIncludedComponents:VssBackupComponents."
              u"AddComponent"_s);
    };
    // The qv:: prefix is required: inside the class the member of the same name hides the free
    // function.
    qv::SelectComponentsForBackup(WriterList, shadowSourceVolumes, excludedWriterAndComponentList,
                                  includedWriterAndComponentList, services);
}

// Runs the whole sequence for one set. Needs Initialize first and throws EVssError without it. An
// exception at any step leaves the remaining ones undone; snapshots that exist by then stay with
// the service object until it is destroyed.
void TVolumeShadowCopy::CreateSnapshotSet(const QStringList& aVolumeList,
                                          const QStringList* aExcludedWriterList,
                                          const QStringList* aIncludedWriterList,
                                          const QString& aOutXmlFile)
{
    if (!VssBackupComponents)
        throw EVssError(StatusText(0));
    // Decided once, so that gathering, selecting and preparing are either all done or all skipped.
    const bool withWriters = (VssContext & 0x10) == 0;
    if (withWriters) {
        GatherWriterMetadata();
        SelectComponentsForBackup(aVolumeList, aExcludedWriterList, aIncludedWriterList);
    }
    Check(VssBackupComponents->StartSnapshotSet(LatestSnapshotSetID),
          u"TVolumeShadowCopy.CreateSnapshotSet:VssBackupComponents.StartSnapshotSet"_s);
    Status(18, WithoutBraces(LatestSnapshotSetID));
    VssBackupComponents->SetSourceFolders(FSourceFolders);
    AddToSnapshotSet(aVolumeList);
    if (withWriters)
        PrepareForBackup();
    DoSnapshotSet();
    // Saved after creation because the document describes only snapshots that have been made.
    if (!aOutXmlFile.isEmpty())
        SaveBackupComponentsDocument(aOutXmlFile);
    // Bit 0x20 marks a transportable set, for which the list of created copies is not printed.
    if ((VssContext & 0x20) == 0) {
        WriteLineToLog(QString());
        WriteLineToLog(u"List of created shadow copies:"_s);
        QuerySnapshotSet(LatestSnapshotSetID);
    }
}

// The short form for one volume: no writer lists, and the empty file name means no document is
// saved.
void TVolumeShadowCopy::CreateSnapshotSet(const QString& aVolume)
{
    CreateSnapshotSet(QStringList {aVolume}, nullptr, nullptr, QString());
}

// Adds the volumes in the given order and keeps their ids in the same order, so the first id
// belongs to the first volume. Throws if ids of an earlier set are still held, which would
// otherwise mix two sets in one list.
void TVolumeShadowCopy::AddToSnapshotSet(const QStringList& volumes)
{
    Status(12);
    LatestVolumeList = volumes;
    if (!LatestSnapshotIdList.isEmpty())
        throw EVssError(u"ASSERTION FAILED : No empty list of latest snapshots"_s);
    for (const QString& volume : volumes) {
        QString display;
        if (!GetDisplayNameForVolume(volume, display))
            display = u"??"_s;
        WriteLineToLog(
            SafeFormat(u"- Adding volume %s [%s] to the shadow set..."_s, {volume, display}));
        QString id;
        Check(VssBackupComponents->AddToSnapshotSet(volume, id),
              u"TVolumeShadowCopy.AddToSnapshotSet:VssBackupComponents.AddToSnapshotSet"_s);
        LatestSnapshotIdList << id;
    }
}

// Called only for sets with writers, after all volumes are added and before the snapshot is made,
// so a failed writer stops the run while there is nothing to undo.
void TVolumeShadowCopy::PrepareForBackup()
{
    Status(13);
    Check(VssBackupComponents->PrepareForBackup(),
          u"TVolumeShadowCopy.PrepareForBackup:VssBackupComponents.PrepareForBackup"_s);
    WaitAndCheckForAsyncOperation();
    CheckSelectedWriterStatus();
}

// Creates the snapshots and checks the writers again, since they can fail during the creation
// itself.
void TVolumeShadowCopy::DoSnapshotSet()
{
    Status(14);
    // The result is held back from Check so that the provider's own message reaches the log before
    // the exception. LastError belongs to the platform class, so an object from a factory fails
    // the cast and adds no such line.
    const HRESULT hr = VssBackupComponents->DoSnapshotSet();
    if (Failed(hr))
        if (auto* platform = dynamic_cast<TPlatformBackupComponents*>(VssBackupComponents.get());
            platform && !platform->LastError().isEmpty())
            WriteLineToLog(u"- "_s + platform->LastError());
    Check(hr, u"TVolumeShadowCopy.DoSnapshotSet:VssBackupComponents.DoSnapshotSet"_s);
    WaitAndCheckForAsyncOperation();
    CheckSelectedWriterStatus();
    Status(15);
    WriteLineToLog(QString());
}

// Writes snapshots to the log. An empty id, or text that is no valid id, means all that the
// service knows; a valid id limits the output to that set.
void TVolumeShadowCopy::QuerySnapshotSet(const QString& snapshotSetID)
{
    const bool all = snapshotSetID.isEmpty() || QUuid::fromString(snapshotSetID).isNull();
    if (all)
        Status(16);
    else
        Status(17, snapshotSetID);
    QList<TVssSnapshotProp> list;
    const HRESULT hr = VssBackupComponents->Query(list);
    Check(hr, u"TVolumeShadowCopy.QuerySnapshotSet:VssBackupComponents.Query"_s);
    // S_FALSE gets past Check as a success code. The note about an empty system is written only
    // when everything was asked for; for a single set an empty answer prints nothing.
    if (hr == S_FALSE && all) {
        WriteLineToLog(QString());
        WriteLineToLog(u"There are no shadow copies in the system"_s);
        WriteLineToLog(QString());
        return;
    }
    for (const TVssSnapshotProp& p : std::as_const(list))
        if (all || p.SnapshotSetId.compare(snapshotSetID, Qt::CaseInsensitive) == 0)
            PrintSnapshotProperties(p);
}

void TVolumeShadowCopy::PrintSnapshotProperties(const TVssSnapshotProp& p)
{
    // Without a log there is no output at all, so the volume lookup and the formatting are
    // skipped.
    if (!fWriteLog)
        return;
    QString display;
    if (!GetDisplayNameForVolume(p.OriginalVolumeName, display))
        display = u"?"_s;
    WriteLineToLog(SafeFormat(u"* SNAPSHOT ID = %s ..."_s, {p.SnapshotId}));
    WriteLineToLog(SafeFormat(u"   - Shadow copy Set: %s"_s, {p.SnapshotSetId}));
    WriteLineToLog(SafeFormat(u"   - Original count of shadow copies = %d"_s, {p.SnapshotsCount}));
    WriteLineToLog(
        SafeFormat(u"   - Original Volume name: %s [%s]"_s, {p.OriginalVolumeName, display}));
    WriteLineToLog(
        SafeFormat(u"   - Creation Time: %s"_s,
                   {QLocale().toString(p.CreationTimestamp.toLocalTime(), QLocale::ShortFormat)}));
    WriteLineToLog(SafeFormat(u"   - Shadow copy device name: %s"_s, {p.SnapshotDeviceObject}));
    WriteLineToLog(SafeFormat(u"   - Originating machine: %s"_s, {p.OriginatingMachine}));
    WriteLineToLog(SafeFormat(u"   - Service machine: %s"_s, {p.ServiceMachine}));
    const qint32 a = p.SnapshotAttributes;
    if (a & 0x100000)
        WriteLineToLog(SafeFormat(u"   - Exposed locally as: %s"_s, {p.ExposedName}));
    else if (a & 0x200000) {
        WriteLineToLog(SafeFormat(u"   - Exposed remotely as %s"_s, {p.ExposedName}));
        if (!p.ExposedPath.isEmpty())
            WriteLineToLog(SafeFormat(u"   - Path exposed: %s"_s, {p.ExposedPath}));
    } else
        WriteLineToLog(u"   - Not Exposed"_s);
    WriteLineToLog(SafeFormat(u"   - Provider id: %s"_s, {p.ProviderId}));
    QString words;
    if (a & 0x20)
        words += u" Transportable"_s;
    // One of the two words is always added, so the text is never empty. Every word starts with a
    // space, and mid(1) below cuts off the first one.
    words += (a & 0x8) ? u" No_Auto_Release"_s : u" Auto_Release"_s;
    // The words appear in the order of this table, not in the order of the bit values.
    const std::pair<qint32, const char*> more[]
        = {{0x1, " Persistent"},      {0x4, " Client_accessible"}, {0x10000, " Hardware"},
           {0x10, " No_Writers"},     {0x80000, " Imported"},      {0x40000, " Plex"},
           {0x20000, " Differential"}};
    for (const auto& [bit, word] : more)
        if (a & bit)
            words += QString::fromLatin1(word);
    WriteLineToLog(u"   - Attributes: "_s + words.mid(1));
    WriteLineToLog(QString());
}

// Returns the device of the first volume in the set, which is the only one after the single-volume
// CreateSnapshotSet. Without any ids the result is a null string; an id the service no longer
// knows makes Check throw.
QString TVolumeShadowCopy::GetLastShadowDeviceName()
{
    if (LatestSnapshotIdList.isEmpty())
        return QString();
    TVssSnapshotProp prop;
    Check(VssBackupComponents->GetSnapshotProperties(LatestSnapshotIdList.front(), prop),
          u"TVolumeShadowCopy.GetLastShadowDeviceName:VssBackupComponents.GetSnapshotProperties"_s);
    return prop.SnapshotDeviceObject;
}

// Asks the service for the document and replaces the file's content with it. Throws EVssError with
// the file name if it cannot be written.
void TVolumeShadowCopy::SaveBackupComponentsDocument(const QString& aFileName)
{
    Status(11);
    QString xml;
    Check(VssBackupComponents->SaveAsXML(xml),
          u"TVolumeShadowCopy.SaveBackupComponentsDocument:VssBackupComponents.SaveAsXML"_s);
    QFile f(aFileName);
    // Writes the string's UTF-16 units as they lie in memory, in the byte order of the machine.
    // Each unit takes two bytes, so 500 units give 1000 bytes.
    const QByteArray data(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw EVssError(aFileName + u": "_s + f.errorString());
}

// Reports the outcome only for components that were explicitly included. An empty WriterList makes
// this a no-op.
void TVolumeShadowCopy::SetBackupSucceeded(bool succeeded)
{
    for (const auto& w : WriterList)
        for (const auto& c : w->Components)
            if (c->IsExplicitlyIncluded)
                Check(VssBackupComponents->SetBackupSucceeded(w->InstanceId, w->WriterId,
                                                              c->CompType, c->LogicalPath,
                                                              c->CompName, succeeded),
                      u"TVolumeShadowCopy.SetBackupSucceeded:VssBackupComponents."
                      u"SetBackupSucceeded"_s);
}

// Ends the dialogue with the writers. It does not release the service object, so snapshots bound
// to that object's lifetime remain readable afterwards. Without a service object it returns
// silently.
void TVolumeShadowCopy::BackupComplete(bool succeeded)
{
    if (!VssBackupComponents)
        return;
    int count = 0;
    Check(VssBackupComponents->GetWriterComponentsCount(count),
          u"TVolumeShadowCopy.BackupComplete:VssBackupComponents.GetWriterComponentsCount"_s);
    if (count == 0) {
        WriteLineToLog(u"- There were no writer components in this backup"_s);
        return;
    }
    WriteLineToLog(succeeded
                       ? u"- Mark all writers as successfully backed up ... "_s
                       : u"- Backup failed. Mark all writers as not successfully backed up ... "_s);
    // The outcome is passed on before the service is told that the backup is complete, so the
    // writers' results are already set when it finishes.
    SetBackupSucceeded(succeeded);
    Status(19);
    Check(VssBackupComponents->BackupComplete(),
          u"TVolumeShadowCopy.BackupComplete:VssBackupComponents.BackupComplete"_s);
    WaitAndCheckForAsyncOperation();
    CheckSelectedWriterStatus();
}

// Appends to an existing file. Returns false if it cannot be opened, and then does not switch
// logging on.
bool TVolumeShadowCopy::OpenVssLogFile()
{
    LogFile.setFileName(fLogFileName);
    // Asked before opening, because opening creates the file. The answer decides whether a blank
    // line separates this session from the one before.
    const bool existed = LogFile.exists();
    if (!LogFile.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Must be set before the first line is written, or WriteLineToLog would drop it.
    fWriteLog = true;
    if (existed)
        WriteLineToLog(QString());
    return true;
}

// May be called repeatedly, also when no log was ever opened; the destructor relies on that.
void TVolumeShadowCopy::CloseLog()
{
    if (LogFile.isOpen())
        LogFile.close();
    fWriteLog = false;
}

// Switching on twice keeps the open file. If the file cannot be opened, logging stays off without
// an error, so a backup never fails because of its log.
void TVolumeShadowCopy::SetWriteLog(bool on)
{
    if (on && !fWriteLog)
        (void)OpenVssLogFile();
    else if (!on)
        CloseLog();
}

void TVolumeShadowCopy::SetLogFileName(const QString& name)
{
    // Worked out before the name is overwritten, since it compares the old name with the new one.
    // While logging is off, the new name is just stored for the next opening.
    const bool reopen = fWriteLog && name.compare(fLogFileName, Qt::CaseInsensitive) != 0;
    fLogFileName = name;
    if (reopen) {
        CloseLog();
        (void)OpenVssLogFile();
    }
}

// Drops the line while logging is off, so callers need not test for it.
void TVolumeShadowCopy::WriteLineToLog(const QString& s)
{
    if (!fWriteLog)
        return;
    LogFile.write((s + u'\n').toUtf8());
    // Flushed line by line, so that the log is up to date if the program ends abruptly during a
    // backup.
    LogFile.flush();
}

// ---- The thread

TVssThread::TVssThread(const QString& aDrive)
    : FVolumeShadowCopy(std::make_unique<TVolumeShadowCopy>())
    , FDrive(aDrive)
{
}

// Waits for run to end, since it uses the members that are destroyed next. Destroying them also
// releases the snapshot, so the owner has to keep this object for as long as it reads from the
// shadow device.
TVssThread::~TVssThread()
{
    wait();
}

// Makes one snapshot and leaves the result in members. Failures become a log line and FSuccess =
// false, because an exception leaving a thread's run function would end the program.
void TVssThread::run()
{
    try {
        FVolumeShadowCopy->WriteLineToLog(
            SafeFormat(u"Starting snapshot creation for \"%s\""_s, {FDrive}));
        FVolumeShadowCopy->Initialize(VSS_CTX_BACKUP, QString(), false);
        // Needs the service object from Initialize, and comes before this run makes a snapshot of
        // its own, so that what it clears away dates from earlier runs.
        FVolumeShadowCopy->RemoveLeftoverSnapshots();
        QString volume;
        if (!GetUniqueVolumeNameForPath(FDrive, volume))
            throw EVssError(SafeFormat(u"%s: no volume"_s, {FDrive}));
        FVolumeShadowCopy->CreateSnapshotSet(volume);
        FShadowDeviceName = FVolumeShadowCopy->GetLastShadowDeviceName();
        FSuccess = true;
    } catch (const std::exception& e) {
        // The program's own exceptions carry a QString message; for others the what() text is read
        // as UTF-8.
        const auto* qe = dynamic_cast<const EQvError*>(&e);
        FVolumeShadowCopy->WriteLineToLog(u"ERROR : "_s
                                          + (qe ? qe->Message() : QString::fromUtf8(e.what())));
        FSuccess = false;
    }
    // Set last and in both outcomes. The release store makes FSuccess and FShadowDeviceName
    // visible to a thread that reads 1 from FDone with an acquire load; read earlier, they could
    // still be changing.
    FDone.storeRelease(1);
}

// The thread is returned without being started, and the caller owns it. The second argument has no
// effect.
std::unique_ptr<TVssThread> CreateVssThread(const QString& drive, bool /*acceptTooLate*/)
{
    return std::make_unique<TVssThread>(drive);
}

} // namespace qv
