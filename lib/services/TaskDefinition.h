// A scheduled task's definition as the suite reads and edits it: registration information,
// principal, free data text, actions, triggers and settings. The wrappers read and write the
// definition object on every access; only the lists of trigger and action wrappers persist, and
// Refresh rebuilds them.
#pragma once

#include "platform/HResult.h"
#include "platform/QvErrors.h"
#include "services/TaskDefinitionData.h"
#include "services/TaskTriggers.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv {

// The scheduler's result codes that the suite reports.
inline constexpr HRESULT SCHED_S_TASK_HAS_NOT_RUN = HRESULT(0x00041303u);
inline constexpr HRESULT SCHED_E_SERVICE_NOT_RUNNING = HRESULT(0x80041315u);
inline constexpr HRESULT SCHED_E_MALFORMEDXML = HRESULT(0x8004131Au);
// The suite's own code: no scheduler of the required kind on this machine.
inline constexpr HRESULT QV_E_NO_TASK_SCHEDULER = HRESULT(0xA0001322u);

// A failed scheduler call: the result code and its message.
class EOleError : public EQvError
{
public:
    EOleError(HRESULT code, QString message)
        : EQvError(std::move(message))
        , ErrorCode(code)
    {
    }
    HRESULT ErrorCode;
};

enum TWinTaskActionType : int { taExec, taCom, taMail, taMessage };
enum TLogonType : int {
    ltNone,
    ltPassword,
    ltS4U,
    ltToken,
    ltGroup,
    ltService,
    ltTokenPassword,
};
enum TWinTaskCompatibility : int { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum TWinTaskStatus : int { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
enum TMultipleInstances : int { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum TThreadPriority : int {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical,
};

QString ActionTypeText(TWinTaskActionType type);
QString CompatibilityText(TWinTaskCompatibility value);
QString StatusText(TWinTaskStatus value);
// The scheduler's numbers of the enumerations, both ways.
TWinTaskActionType ActionTypeFromCode(int code);
int ActionTypeCode(TWinTaskActionType type);
TLogonType LogonTypeFromCode(int code);
TWinTaskStatus StatusFromCode(int code);
TThreadPriority PriorityFromCode(int code);
int PriorityCode(TThreadPriority priority);
TMultipleInstances InstancesFromCode(int code);
TWinTaskCompatibility CompatibilityFromCode(int code);

// A text in double quotes without them, doubled quotes inside read as one; any other text as
// it stands.
QString DequotedText(const QString& text);

class TWinTaskActions;

// One action of a definition. The program-start properties raise EOleError (E_NOINTERFACE) on
// an action of another kind.
class TWinTaskAction
{
public:
    explicit TWinTaskAction(TWinTaskActions* collection = nullptr);

    void SetTaskAction(const TTaskItem& value) { pAction = value; }
    const TTaskItem& TaskAction() const { return pAction; }

    TWinTaskActionType ActionType() const;
    QString ActionTypeAsString() const { return ActionTypeText(ActionType()); }
    // The collection the action belongs to, as a trigger tells its own.
    TWinTaskActions* Collection() const { return FCollection; }
    QString Id() const;
    void SetId(const QString& value);

    QString GetExecPath() const;
    void SetExecPath(const QString& value);
    QString GetExecArguments() const;
    void SetExecArguments(const QString& value);
    QString GetExecWorkingDir() const;
    void SetExecWorkingDir(const QString& value);

private:
    void CheckExec() const;

    TWinTaskActions* FCollection;
    TTaskItem pAction;
};

// The action wrappers of one task, in the order of the definition's action collection.
class TWinTaskActions
{
public:
    explicit TWinTaskActions(TTaskDefinition definition);

    TWinTaskAction* New(TWinTaskActionType actionType);
    TWinTaskAction* Add(const TTaskItem& action);
    void ClearAll();
    void Remove(int index);
    TWinTaskAction* GetItem(int index) const { return FItems.at(size_t(index)).get(); }
    void SetItem(int index, const TTaskItem& value);
    int Count() const { return int(FItems.size()); }
    void ClearWrappers() { FItems.clear(); }

private:
    TTaskDefinition FTask;
    std::vector<std::unique_ptr<TWinTaskAction>> FItems;
};

// The idle settings of a task.
class TWinTaskIdleSettings
{
public:
    explicit TWinTaskIdleSettings(TTaskDefinition definition);

    quint32 IdleDuration() const;
    void SetIdleDuration(quint32 value);
    quint32 WaitTimeout() const;
    void SetWaitTimeout(quint32 value);
    bool StopOnIdleEnd() const;
    void SetStopOnIdleEnd(bool value);
    bool RestartOnIdle() const;
    void SetRestartOnIdle(bool value);

private:
    TTaskDefinition pIdleSettings;
};

// The settings of a task. Durations are kept as ISO-8601 texts; the hour and minute properties
// convert them.
class TWinTaskSettings
{
public:
    explicit TWinTaskSettings(TTaskDefinition definition);

    bool AllowDemandStart() const;
    void SetAllowDemandStart(bool value);
    bool AllowHardTerminate() const;
    void SetAllowHardTerminate(bool value);
    TWinTaskCompatibility Compatibility() const;
    void SetCompatibility(TWinTaskCompatibility value);
    // Hours; -1 for "never delete".
    int DeleteExpiredTaskAfter() const;
    void SetDeleteExpiredTaskAfter(int value);
    bool DisallowOnBatteries() const;
    void SetDisallowOnBatteries(bool value);
    // Hours; 0 for no limit.
    quint32 ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(quint32 value);
    bool Hidden() const;
    void SetHidden(bool value);
    TWinTaskIdleSettings& IdleSettings() { return FIdleSettings; }
    const TWinTaskIdleSettings& IdleSettings() const { return FIdleSettings; }
    TMultipleInstances MultipleInstances() const;
    void SetMultipleInstances(TMultipleInstances value);
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);
    quint32 RestartCount() const;
    void SetRestartCount(quint32 value);
    // Minutes.
    quint32 RestartInterval() const;
    void SetRestartInterval(quint32 value);
    bool RunIfMissed() const;
    void SetRunIfMissed(bool value);
    bool RunOnlyIfIdle() const;
    void SetRunOnlyIfIdle(bool value);
    bool RunOnlyIfNetwork() const;
    void SetRunOnlyIfNetwork(bool value);
    bool StopOnBatteries() const;
    void SetStopOnBatteries(bool value);
    bool WakeToRun() const;
    void SetWakeToRun(bool value);

private:
    QVariant Get(const QString& name) const;
    void Put(const QString& name, const QVariant& value);

    TTaskDefinition pSettings;
    TWinTaskIdleSettings FIdleSettings;
};

// A task definition with its action and trigger wrappers.
class TWinTask
{
public:
    explicit TWinTask(TTaskDefinition definition);

    const TTaskDefinition& Definition() const { return pDefinition; }
    void Refresh();

    TWinTaskAction* NewAction(TWinTaskActionType actionType);
    bool DeleteAction(int index);
    TWinTaskAction* GetAction(int index) const { return FActions.GetItem(index); }
    int ActionCount() const { return FActions.Count(); }
    TWinTaskTrigger* NewTrigger(TWinTaskTriggerType triggerType);
    bool DeleteTrigger(int index);
    TWinTaskTrigger* GetTrigger(int index) const { return FTriggers.GetItem(index); }
    int TriggerCount() const { return FTriggers.Count(); }

    // The first program-start action whose path ends with AppFilter (case ignored), or -1;
    // SelectedAction takes the result.
    int IndexOfApp(const QString& appFilter);
    int IndexOfNextExecAction(int fromIndex);
    int SelectedAction() const { return FSelectedAction; }

    QString Author() const;
    void SetAuthor(const QString& value);
    QString Description() const;
    void SetDescription(const QString& value);
    QString Documentation() const;
    void SetDocumentation(const QString& value);
    TDateTime Date() const;
    void SetDate(TDateTime value);
    QString DateAsString() const { return DateTimeToDisplay(Date()); }
    QString UserData() const { return pDefinition->Data; }
    void SetUserData(const QString& value) { pDefinition->Data = value; }
    QString Id() const;
    void SetId(const QString& value);
    QString DisplayName() const;
    void SetDisplayName(const QString& value);
    QString GroupId() const;
    void SetGroupId(const QString& value);
    QString UserId() const;
    void SetUserId(const QString& value);
    TLogonType LogonType() const;
    void SetLogonType(TLogonType value);
    bool HighestRunLevel() const;
    void SetHighestRunLevel(bool value);
    QString CompatibilityAsString() const { return CompatibilityText(FSettings.Compatibility()); }
    // The whole definition as text; writing it replaces the definition (EOleError with
    // SCHED_E_MALFORMEDXML when the text is no definition) and rebuilds the wrappers.
    QString XmlText() const;
    void SetXmlText(const QString& value);
    TWinTaskSettings& Settings() { return FSettings; }
    const TWinTaskSettings& Settings() const { return FSettings; }

private:
    TTaskDefinition pDefinition;
    TWinTaskActions FActions;
    int FSelectedAction = -1;
    TWinTaskTriggers FTriggers;
    TWinTaskSettings FSettings;
};

// The compatibility level that suits the running system.
TWinTaskCompatibility GetSystemTaskCompatibility();

} // namespace qv
