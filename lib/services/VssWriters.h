// The shadow-copy writers (programs that keep their data consistent during a snapshot), their
// components and file sets, and the choice of the writers and components that take part in a
// backup of a set of volumes. The writers come from a writer model: what the snapshot service
// reports; the Linux snapshot providers report none.
#pragma once

#include "platform/QvErrors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

// A callback that takes one text: the requester's side log or its status display.
using TOutputString = std::function<void(const QString&)>;

enum _VSS_DESCRIPTOR_TYPE : int {
    VSS_FDT_UNDEFINED,
    VSS_FDT_EXCLUDE_FILES,
    VSS_FDT_FILELIST,
    VSS_FDT_DATABASE,
    VSS_FDT_DATABASE_LOG
};
enum _VSS_COMPONENT_TYPE : int { VSS_CT_UNDEFINED, VSS_CT_DATABASE, VSS_CT_FILEGROUP };
enum _VSS_RESTOREMETHOD_ENUM : int {
    VSS_RME_UNDEFINED,
    VSS_RME_RESTORE_IF_NOT_THERE,
    VSS_RME_RESTORE_IF_CAN_REPLACE,
    VSS_RME_STOP_RESTORE_START,
    VSS_RME_RESTORE_TO_ALTERNATE_LOCATION,
    VSS_RME_RESTORE_AT_REBOOT,
    VSS_RME_RESTORE_AT_REBOOT_IF_CANNOT_REPLACE,
    VSS_RME_CUSTOM,
    VSS_RME_RESTORE_STOP_START
};
enum _VSS_WRITERRESTORE_ENUM : int {
    VSS_WRE_UNDEFINED,
    VSS_WRE_NEVER,
    VSS_WRE_IF_REPLACE_FAILS,
    VSS_WRE_ALWAYS
};

// ---- The writer model: what the service states of a writer

struct TVssFileDescModel
{
    QString Path;
    QString Filespec;
    QString AlternateLocation;
    bool Recursive = false;
};

struct TVssComponentModel
{
    _VSS_COMPONENT_TYPE Type = VSS_CT_FILEGROUP;
    QString LogicalPath;
    QString Name;
    QString Caption;
    bool Selectable = false;
    bool NotifyOnBackupComplete = false;
    QList<TVssFileDescModel> Files;
    QList<TVssFileDescModel> DatabaseFiles;
    QList<TVssFileDescModel> DatabaseLogFiles;
};

struct TVssWriterModel
{
    QString InstanceId; // braced GUID text
    QString WriterId; // braced GUID text
    QString Name;
    _VSS_RESTOREMETHOD_ENUM RestoreMethod = VSS_RME_UNDEFINED;
    _VSS_WRITERRESTORE_ENUM RestoreConditions = VSS_WRE_UNDEFINED;
    bool RebootRequired = false;
    QList<TVssFileDescModel> ExcludeFiles;
    QList<TVssComponentModel> Components;
};

// The unique name of the volume that holds Path (its mount point with a trailing delimiter);
// False for an empty path or one on no mounted volume.
bool GetUniqueVolumeNameForPath(const QString& path, QString& volumeName);
// The shortest path the volume is reached by; False when it is not mounted.
bool GetDisplayNameForVolume(const QString& volumeName, QString& displayName);
// Path with a trailing delimiter; an empty path stays empty.
QString VssIncludeTrailingDelimiter(const QString& path);

// ---- The writers of one backup

class TVssFileDescriptor
{
public:
    void Initialize(const TVssFileDescModel& desc, _VSS_DESCRIPTOR_TYPE typeParam);

    QString path;
    QString filespec;
    QString alternatePath;
    bool isRecursive = false;
    TOutputString fWriteLineToLog;
    _VSS_DESCRIPTOR_TYPE fdType = VSS_FDT_UNDEFINED;
    QString ExpandedPath;
    QString AffectedVolume;
};

class TVssComponent
{
public:
    void Initialize(const QString& writerNameParam, const TVssComponentModel& component);
    static QString GetStringFromComponentType(_VSS_COMPONENT_TYPE type);
    bool IsAncestorOf(const TVssComponent& descendent) const;
    bool CanBeExplicitlyIncluded() const;

    _VSS_COMPONENT_TYPE CompType = VSS_CT_UNDEFINED;
    bool IsSelectable = false;
    bool NotifyOnBackupComplete = false;
    bool IsTopLevel = false;
    bool IsExcluded = false;
    bool IsExplicitlyIncluded = false;
    QString FullPath;
    QString CompName;
    QString LogicalPath;
    QString WriterName;
    QString Caption;
    std::vector<std::unique_ptr<TVssFileDescriptor>> Descriptors;
    // Distinct, sorted without regard to case.
    QStringList AffectedPaths;
    QStringList AffectedVolumes;
    TOutputString fWriteLineToLog;
};

class TVssWriter
{
public:
    void Initialize(const TVssWriterModel& metadata);
    static QString GetStringFromRestoreMethod(_VSS_RESTOREMETHOD_ENUM method);
    static QString GetStringFromRestoreConditions(_VSS_WRITERRESTORE_ENUM conditions);

    bool IsExcluded = false;
    bool supportsRestore = false;
    bool RebootRequiredAfterRestore = false;
    _VSS_RESTOREMETHOD_ENUM RestoreMethod = VSS_RME_UNDEFINED;
    _VSS_WRITERRESTORE_ENUM WriterRestoreConditions = VSS_WRE_UNDEFINED;
    std::vector<std::unique_ptr<TVssFileDescriptor>> ExcludedFiles;
    std::vector<std::unique_ptr<TVssComponent>> Components;
    QString InstanceId;
    QString WriterId;
    QString WriterName;
    TOutputString fWriteLineToLog;
};

using TVssWriterList = std::vector<std::unique_ptr<TVssWriter>>;

// What the selection asks of the requester.
struct TVssSelectionServices
{
    TOutputString Log;
    // Shows status step Step (5 to 10).
    std::function<void(int step)> Status;
    // Adds a component to the backup document; a failure raises.
    std::function<void(const TVssWriter&, const TVssComponent&)> AddComponent;
};

// The shadow-copy layer's own failures (the service missing, a selection that fails); only a
// message.
class EVssError : public EQvError
{
public:
    using EQvError::EQvError;
};

// Decides which writers and components take part in a backup of Volumes (unique volume names)
// and adds the chosen components. Either list may be empty (absent). Raises EVssError when a
// writer or component of the included list is not in the backup.
void SelectComponentsForBackup(TVssWriterList& writers, const QStringList& shadowSourceVolumes,
                               const QStringList* excludedWriterAndComponentList,
                               const QStringList* includedWriterAndComponentList,
                               const TVssSelectionServices& services);

} // namespace qv
