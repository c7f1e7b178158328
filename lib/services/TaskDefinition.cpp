/*
 * Maps the stored form of a scheduled task to typed properties and back. The action, settings and
 * task wrappers hold the same shared definition object, so a setter writes straight into its maps
 * and the next getter sees the change. Enumerations are stored as the scheduler's numbers and
 * durations as ISO texts; the converters at the top translate them, with a fallback for unknown
 * numbers. The constructors leave the action list without wrappers, so Refresh has to run before
 * existing actions can be reached by index. Action pointers handed out belong to the wrapper lists
 * and end with the next Refresh or a removal.
 */
#include "services/TaskDefinition.h"

#include "platform/Gettext.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString KType = u"Type"_s;

// The product is computed in 32 bits, so up to 1,193,046 hours fit. 2 hours, for example, are
// passed on as 7200 seconds.
QString DurationHoursText(quint32 hours)
{
    return SecondsToIsoDuration(hours * 3600u);
}

} // namespace

// The return behind the switch serves a value outside the enumeration, which gives an empty text.
// The same holds for the two functions below.
QString ActionTypeText(TWinTaskActionType type)
{
    switch (type) {
    case taExec:
        return _("Start a program");
    case taCom:
        return _("File handler");
    case taMail:
        return _("Send an email");
    case taMessage:
        return _("Display a message");
    }
    return QString();
}

QString CompatibilityText(TWinTaskCompatibility value)
{
    switch (value) {
    case tcAT:
        return _("deprecated");
    case tcXP:
        return _("Windows XP");
    case tcVista:
        return _("Windows Vista");
    case tcWin7:
        return _("Windows 7");
    case tcWin10:
        return _("Windows 10");
    }
    return QString();
}

QString StatusText(TWinTaskStatus value)
{
    switch (value) {
    case tsUnknown:
        return _("Unknown");
    case tsReady:
        return _("Ready");
    case tsQueued:
        return _("Queued");
    case tsRunning:
        return _("Running");
    case tsDisabled:
        return _("Disabled");
    }
    return QString();
}

// Any number not listed, including the 0 that a missing or non-numeric entry converts to, counts
// as a program start.
TWinTaskActionType ActionTypeFromCode(int code)
{
    switch (code) {
    case 5:
        return taCom;
    case 6:
        return taMail;
    case 7:
        return taMessage;
    default:
        return taExec;
    }
}

int ActionTypeCode(TWinTaskActionType type)
{
    // Indexed by the enumeration's ordinal, so the table must follow the order of
    // TWinTaskActionType: taMail has ordinal 2 and gives 6, which ActionTypeFromCode turns back
    // into taMail.
    constexpr int Codes[] = {0, 5, 6, 7};
    return Codes[type];
}

TLogonType LogonTypeFromCode(int code)
{
    // Codes 1 to 6 equal the ordinals ltPassword to ltTokenPassword, which makes the plain cast
    // possible; reordering the enumeration would change what stored tasks mean.
    return code >= 1 && code <= 6 ? TLogonType(code) : ltNone;
}

TWinTaskStatus StatusFromCode(int code)
{
    // The scheduler's order differs from the enumeration's, so a cast would not do: code 1 is
    // tsDisabled, whose ordinal is 4.
    switch (code) {
    case 1:
        return tsDisabled;
    case 2:
        return tsQueued;
    case 3:
        return tsReady;
    case 4:
        return tsRunning;
    default:
        return tsUnknown;
    }
}

// Eleven scheduler levels, 0 the most urgent, fall into seven steps. Codes 4 to 6 and anything out
// of range take the default.
TThreadPriority PriorityFromCode(int code)
{
    switch (code) {
    case 0:
        return tpTimeCritical;
    case 1:
        return tpHighest;
    case 2:
    case 3:
        return tpHigher;
    case 7:
    case 8:
        return tpLower;
    case 9:
        return tpLowest;
    case 10:
        return tpIdle;
    default:
        return tpNormal;
    }
}

int PriorityCode(TThreadPriority priority)
{
    // One representative code per step, in the order of TThreadPriority. Reading and writing back
    // can therefore shift a level within its step: 2 reads as tpHigher and is written as 3, 8
    // reads as tpLower and is written as 7.
    constexpr int Codes[] = {10, 9, 7, 5, 3, 1, 0};
    return Codes[priority];
}

TMultipleInstances InstancesFromCode(int code)
{
    // Codes 1 to 3 equal the ordinals; 0 and everything outside the range mean parallel instances.
    return code >= 1 && code <= 3 ? TMultipleInstances(code) : miParallel;
}

TWinTaskCompatibility CompatibilityFromCode(int code)
{
    // Clamps to both ends: negative codes become tcAT, and levels above 4 become tcWin10 instead
    // of an ordinal the enumeration lacks.
    return code <= 0 ? tcAT : code >= 4 ? tcWin10 : TWinTaskCompatibility(code);
}

QString DequotedText(const QString& text)
{
    if (!text.startsWith(u'"'))
        return text;
    QString result;
    // Starts behind the opening quote. With "a ""b"" c" x the doubled quotes each add one quote,
    // the single quote after c ends the loop, and the result is a "b" c without the trailing x.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == u'"') {
            if (i + 1 < text.size() && text[i + 1] == u'"') {
                result += u'"';
                ++i;
                continue;
            }
            // A single quote closes the text and what follows is dropped. When no closing quote
            // comes, the loop runs to the end and the rest is returned.
            break;
        }
        result += text[i];
    }
    return result;
}

// ---- actions ----

TWinTaskAction::TWinTaskAction(TWinTaskActions* collection)
    : FCollection(collection)
{
}

TWinTaskActionType TWinTaskAction::ActionType() const
{
    // Without a bound item the type reads as taExec, which is why CheckExec tests the pointer
    // separately.
    return ActionTypeFromCode(pAction ? pAction->value(KType).toInt() : 0);
}

QString TWinTaskAction::Id() const
{
    return pAction ? pAction->value(u"Id"_s).toString() : QString();
}

void TWinTaskAction::SetId(const QString& value)
{
    if (pAction)
        pAction->insert(u"Id"_s, value);
}

// Each program-start property calls this before it touches pAction, so the check also guards
// against dereferencing an empty pointer.
void TWinTaskAction::CheckExec() const
{
    if (!pAction || ActionType() != taExec)
        throw EOleError(E_NOINTERFACE, _("No such interface supported"));
}

QString TWinTaskAction::GetExecPath() const
{
    CheckExec();
    const QString stored = pAction->value(u"Path"_s).toString();
    // For ""C:\a.exe"" the second quote is followed by C and so counts as the closing one, which
    // leaves an empty path. The test below recognises this case and strips just the outer pair,
    // giving "C:\a.exe" with its quotes.
    const QString path = DequotedText(stored);
    // A path stored with two pairs of quotes reads with one pair left.
    if (path.isEmpty() && stored.size() > 2 && stored.startsWith(u'"') && stored.endsWith(u'"'))
        return stored.mid(1, stored.size() - 2);
    return path;
}

void TWinTaskAction::SetExecPath(const QString& value)
{
    CheckExec();
    pAction->insert(u"Path"_s, value);
}

QString TWinTaskAction::GetExecArguments() const
{
    CheckExec();
    return pAction->value(u"Arguments"_s).toString();
}

void TWinTaskAction::SetExecArguments(const QString& value)
{
    CheckExec();
    pAction->insert(u"Arguments"_s, value);
}

QString TWinTaskAction::GetExecWorkingDir() const
{
    CheckExec();
    return pAction->value(u"WorkingDirectory"_s).toString();
}

void TWinTaskAction::SetExecWorkingDir(const QString& value)
{
    CheckExec();
    pAction->insert(u"WorkingDirectory"_s, value);
}

TWinTaskActions::TWinTaskActions(TTaskDefinition definition)
    : FTask(std::move(definition))
{
}

TWinTaskAction* TWinTaskActions::New(TWinTaskActionType actionType)
{
    // The map is shared between the definition's list and the wrapper, so later edits through the
    // wrapper land in the definition without a write-back step.
    auto action = std::make_shared<QVariantMap>(QVariantMap {{KType, ActionTypeCode(actionType)}});
    FTask->Actions.append(action);
    return Add(action);
}

// Only wraps the item and leaves the definition's list alone, which lets Refresh call it while
// iterating over that list. The collection owns the wrapper; the returned pointer stays valid when
// FItems grows, since the vector moves the owning pointers and not the wrappers themselves.
TWinTaskAction* TWinTaskActions::Add(const TTaskItem& action)
{
    auto wrapper = std::make_unique<TWinTaskAction>(this);
    wrapper->SetTaskAction(action);
    FItems.push_back(std::move(wrapper));
    return FItems.back().get();
}

void TWinTaskActions::ClearAll()
{
    FTask->Actions.clear();
    FItems.clear();
}

void TWinTaskActions::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    // The item is found by its shared pointer, not by its position or contents, so an
    // equal-looking action elsewhere in the list stays. This has to come before the erase, which
    // destroys the wrapper that supplies the pointer.
    FTask->Actions.removeOne(FItems[size_t(index)]->TaskAction());
    FItems.erase(FItems.begin() + index);
}

void TWinTaskActions::SetItem(int index, const TTaskItem& value)
{
    // A negative index becomes a huge size_t, so at() throws std::out_of_range for it just as for
    // one past the end.
    FItems.at(size_t(index))->SetTaskAction(value);
}

// ---- settings ----

TWinTaskIdleSettings::TWinTaskIdleSettings(TTaskDefinition definition)
    : pIdleSettings(std::move(definition))
{
}

quint32 TWinTaskIdleSettings::IdleDuration() const
{
    // The idle durations are exchanged in whole seconds, unlike the hours and minutes of the task
    // settings below.
    return IsoDurationToSeconds(pIdleSettings->IdleSettings.value(u"IdleDuration"_s).toString());
}
void TWinTaskIdleSettings::SetIdleDuration(quint32 value)
{
    pIdleSettings->IdleSettings.insert(u"IdleDuration"_s, SecondsToIsoDuration(value));
}
quint32 TWinTaskIdleSettings::WaitTimeout() const
{
    return IsoDurationToSeconds(pIdleSettings->IdleSettings.value(u"WaitTimeout"_s).toString());
}
void TWinTaskIdleSettings::SetWaitTimeout(quint32 value)
{
    pIdleSettings->IdleSettings.insert(u"WaitTimeout"_s, SecondsToIsoDuration(value));
}
bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
    return pIdleSettings->IdleSettings.value(u"StopOnIdleEnd"_s).toBool();
}
void TWinTaskIdleSettings::SetStopOnIdleEnd(bool value)
{
    pIdleSettings->IdleSettings.insert(u"StopOnIdleEnd"_s, value);
}
bool TWinTaskIdleSettings::RestartOnIdle() const
{
    return pIdleSettings->IdleSettings.value(u"RestartOnIdle"_s).toBool();
}
void TWinTaskIdleSettings::SetRestartOnIdle(bool value)
{
    pIdleSettings->IdleSettings.insert(u"RestartOnIdle"_s, value);
}

TWinTaskSettings::TWinTaskSettings(TTaskDefinition definition)
    : pSettings(definition)
    , FIdleSettings(std::move(definition))
{
}

// A missing name gives an invalid QVariant, which converts to false, 0 or an empty text. The
// switches below therefore read as off until they are set.
QVariant TWinTaskSettings::Get(const QString& name) const
{
    return pSettings->Settings.value(name);
}

void TWinTaskSettings::Put(const QString& name, const QVariant& value)
{
    pSettings->Settings.insert(name, value);
}

bool TWinTaskSettings::AllowDemandStart() const
{
    return Get(u"AllowDemandStart"_s).toBool();
}
void TWinTaskSettings::SetAllowDemandStart(bool value)
{
    Put(u"AllowDemandStart"_s, value);
}
bool TWinTaskSettings::AllowHardTerminate() const
{
    return Get(u"AllowHardTerminate"_s).toBool();
}
void TWinTaskSettings::SetAllowHardTerminate(bool value)
{
    Put(u"AllowHardTerminate"_s, value);
}
TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
    // With no stored level the conversion gives 0 and so tcAT, the lowest one.
    return CompatibilityFromCode(Get(u"Compatibility"_s).toInt());
}
void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility value)
{
    Put(u"Compatibility"_s, int(value));
}
int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
    const QString text = Get(u"DeleteExpiredTaskAfter"_s).toString();
    // An empty or missing text means never and gives -1, while PT0S gives 0. Parts of an hour are
    // cut off: 5400 seconds read as 1.
    return text.isEmpty() ? -1 : int(IsoDurationToSeconds(text) / 3600);
}
void TWinTaskSettings::SetDeleteExpiredTaskAfter(int value)
{
    // The null string reads back as -1. Zero gets its own literal because an empty text in this
    // entry would mean never.
    Put(u"DeleteExpiredTaskAfter"_s,
        value < 0        ? QString()
            : value == 0 ? u"PT0S"_s
                         : DurationHoursText(quint32(value)));
}
bool TWinTaskSettings::DisallowOnBatteries() const
{
    return Get(u"DisallowStartIfOnBatteries"_s).toBool();
}
void TWinTaskSettings::SetDisallowOnBatteries(bool value)
{
    Put(u"DisallowStartIfOnBatteries"_s, value);
}
quint32 TWinTaskSettings::ExecutionTimeLimit() const
{
    // Whole hours, rounded down, so a stored limit of less than one hour reads as 0.
    return IsoDurationToSeconds(Get(u"ExecutionTimeLimit"_s).toString()) / 3600;
}
void TWinTaskSettings::SetExecutionTimeLimit(quint32 value)
{
    Put(u"ExecutionTimeLimit"_s, DurationHoursText(value));
}
bool TWinTaskSettings::Hidden() const
{
    return Get(u"Hidden"_s).toBool();
}
void TWinTaskSettings::SetHidden(bool value)
{
    Put(u"Hidden"_s, value);
}
TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
    return InstancesFromCode(Get(u"MultipleInstances"_s).toInt());
}
void TWinTaskSettings::SetMultipleInstances(TMultipleInstances value)
{
    Put(u"MultipleInstances"_s, int(value));
}
TThreadPriority TWinTaskSettings::Priority() const
{
    const QVariant value = Get(u"Priority"_s);
    // The validity test matters because a missing entry would convert to 0, which PriorityFromCode
    // takes as tpTimeCritical.
    return value.isValid() ? PriorityFromCode(value.toInt()) : tpNormal;
}
void TWinTaskSettings::SetPriority(TThreadPriority value)
{
    Put(u"Priority"_s, PriorityCode(value));
}
quint32 TWinTaskSettings::RestartCount() const
{
    return Get(u"RestartCount"_s).toUInt();
}
void TWinTaskSettings::SetRestartCount(quint32 value)
{
    Put(u"RestartCount"_s, value);
}
quint32 TWinTaskSettings::RestartInterval() const
{
    // Stored to the second but read in whole minutes, rounded down: 90 seconds give 1.
    return IsoDurationToSeconds(Get(u"RestartInterval"_s).toString()) / 60;
}
void TWinTaskSettings::SetRestartInterval(quint32 value)
{
    Put(u"RestartInterval"_s, SecondsToIsoDuration(value * 60u));
}
bool TWinTaskSettings::RunIfMissed() const
{
    return Get(u"StartWhenAvailable"_s).toBool();
}
void TWinTaskSettings::SetRunIfMissed(bool value)
{
    Put(u"StartWhenAvailable"_s, value);
}
bool TWinTaskSettings::RunOnlyIfIdle() const
{
    return Get(u"RunOnlyIfIdle"_s).toBool();
}
void TWinTaskSettings::SetRunOnlyIfIdle(bool value)
{
    Put(u"RunOnlyIfIdle"_s, value);
}
bool TWinTaskSettings::RunOnlyIfNetwork() const
{
    return Get(u"RunOnlyIfNetworkAvailable"_s).toBool();
}
void TWinTaskSettings::SetRunOnlyIfNetwork(bool value)
{
    Put(u"RunOnlyIfNetworkAvailable"_s, value);
}
bool TWinTaskSettings::StopOnBatteries() const
{
    return Get(u"StopIfGoingOnBatteries"_s).toBool();
}
void TWinTaskSettings::SetStopOnBatteries(bool value)
{
    Put(u"StopIfGoingOnBatteries"_s, value);
}
bool TWinTaskSettings::WakeToRun() const
{
    return Get(u"WakeToRun"_s).toBool();
}
void TWinTaskSettings::SetWakeToRun(bool value)
{
    Put(u"WakeToRun"_s, value);
}

// ---- the task ----

TWinTask::TWinTask(TTaskDefinition definition)
    : pDefinition(definition)
    , FActions(definition)
    , FTriggers(definition)
    , FSettings(definition)
{
}

// Clearing comes first, otherwise the existing wrappers would be listed twice. Pointers obtained
// earlier from GetAction are dangling afterwards. The settings need no rebuilding, since they look
// up the definition on every access.
void TWinTask::Refresh()
{
    FTriggers.ClearWrappers();
    FActions.ClearWrappers();
    for (const TTaskItem& trigger : pDefinition->Triggers)
        FTriggers.Add(trigger);
    for (const TTaskItem& action : pDefinition->Actions)
        FActions.Add(action);
}

TWinTaskAction* TWinTask::NewAction(TWinTaskActionType actionType)
{
    TWinTaskAction* action = FActions.New(actionType);
    // New appends, so the last index is that of the new action, which becomes the selected one.
    FSelectedAction = FActions.Count() - 1;
    return action;
}

bool TWinTask::DeleteAction(int index)
{
    // An index outside the list counts as success, since there is nothing to delete; false is kept
    // for an EOleError.
    if (index < 0 || index >= ActionCount())
        return true;
    try {
        FActions.Remove(index);
    } catch (const EOleError&) {
        return false;
    }
    return true;
}

TWinTaskTrigger* TWinTask::NewTrigger(TWinTaskTriggerType triggerType)
{
    TWinTaskTrigger* trigger = FTriggers.New(triggerType);
    // Takes the principal's user id as it is at this moment; SetUserId later writes only the
    // principal's entry.
    trigger->SetToDefault(UserId());
    return trigger;
}

bool TWinTask::DeleteTrigger(int index)
{
    if (index < 0 || index >= TriggerCount())
        return true;
    try {
        FTriggers.Remove(index);
    } catch (const EOleError&) {
        return false;
    }
    return true;
}

int TWinTask::IndexOfApp(const QString& appFilter)
{
    // Reset first, so that a search without a match leaves no earlier selection behind.
    FSelectedAction = -1;
    for (int i = 0; i < ActionCount(); ++i) {
        const TWinTaskAction* action = GetAction(i);
        // The type must be tested before the path, because GetExecPath throws on any other kind of
        // action. The comparison covers only the end of the path: app.exe matches C:\Tools\App.exe
        // and also C:\Tools\MyApp.exe, and an empty filter matches the first program start.
        if (action->ActionType() == taExec
            && action->GetExecPath().endsWith(appFilter, Qt::CaseInsensitive)) {
            FSelectedAction = i;
            break;
        }
    }
    return FSelectedAction;
}

int TWinTask::IndexOfNextExecAction(int fromIndex)
{
    FSelectedAction = -1;
    // The search includes fromIndex itself, so a caller continues with the last result plus one.
    // With the kinds exec, mail, exec, starting at 1 gives 2 and starting at 3 gives -1; a
    // negative start means 0.
    for (int i = qMax(fromIndex, 0); i < ActionCount(); ++i)
        if (GetAction(i)->ActionType() == taExec) {
            FSelectedAction = i;
            break;
        }
    return FSelectedAction;
}

QString TWinTask::Author() const
{
    return pDefinition->RegistrationInfo.value(u"Author"_s).toString();
}
void TWinTask::SetAuthor(const QString& value)
{
    pDefinition->RegistrationInfo.insert(u"Author"_s, value);
}
QString TWinTask::Description() const
{
    return pDefinition->RegistrationInfo.value(u"Description"_s).toString();
}
void TWinTask::SetDescription(const QString& value)
{
    pDefinition->RegistrationInfo.insert(u"Description"_s, value);
}
QString TWinTask::Documentation() const
{
    return pDefinition->RegistrationInfo.value(u"Documentation"_s).toString();
}
void TWinTask::SetDocumentation(const QString& value)
{
    pDefinition->RegistrationInfo.insert(u"Documentation"_s, value);
}
TDateTime TWinTask::Date() const
{
    return IsoToDateTime(pDefinition->RegistrationInfo.value(u"Date"_s).toString());
}
void TWinTask::SetDate(TDateTime value)
{
    pDefinition->RegistrationInfo.insert(u"Date"_s, DateTimeToIso(value, false));
}
QString TWinTask::Id() const
{
    return pDefinition->Principal.value(u"Id"_s).toString();
}
void TWinTask::SetId(const QString& value)
{
    pDefinition->Principal.insert(u"Id"_s, value);
}
QString TWinTask::DisplayName() const
{
    return pDefinition->Principal.value(u"DisplayName"_s).toString();
}
void TWinTask::SetDisplayName(const QString& value)
{
    pDefinition->Principal.insert(u"DisplayName"_s, value);
}
QString TWinTask::GroupId() const
{
    return pDefinition->Principal.value(u"GroupId"_s).toString();
}
void TWinTask::SetGroupId(const QString& value)
{
    pDefinition->Principal.insert(u"GroupId"_s, value);
}
QString TWinTask::UserId() const
{
    return pDefinition->Principal.value(u"UserId"_s).toString();
}
void TWinTask::SetUserId(const QString& value)
{
    pDefinition->Principal.insert(u"UserId"_s, value);
}
TLogonType TWinTask::LogonType() const
{
    return LogonTypeFromCode(pDefinition->Principal.value(u"LogonType"_s).toInt());
}
void TWinTask::SetLogonType(TLogonType value)
{
    pDefinition->Principal.insert(u"LogonType"_s, int(value));
}
bool TWinTask::HighestRunLevel() const
{
    // Only the stored number 1 means the highest level; a missing entry reads as false.
    return pDefinition->Principal.value(u"RunLevel"_s).toInt() == 1;
}
void TWinTask::SetHighestRunLevel(bool value)
{
    pDefinition->Principal.insert(u"RunLevel"_s, value ? 1 : 0);
}

// The text is indented JSON, despite the name, and is the form that SetXmlText reads.
QString TWinTask::XmlText() const
{
    return QString::fromUtf8(QJsonDocument(pDefinition->ToJson()).toJson(QJsonDocument::Indented));
}

void TWinTask::SetXmlText(const QString& value)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    // The order of the tests matters: FromJson runs only once the text has parsed and its top
    // level is an object. On any failure the exception leaves before Refresh, so the wrappers are
    // not rebuilt.
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !pDefinition->FromJson(document.object()))
        throw EOleError(SCHED_E_MALFORMEDXML, _("The task definition is malformed."));
    // The new content sits in the same definition object, but the wrappers still point to the
    // items of the old lists until they are rebuilt here.
    Refresh();
}

TWinTaskCompatibility GetSystemTaskCompatibility()
{
    // The newest level: every setting the suite writes is kept in the stored definition.
    return tcWin10;
}

} // namespace qv
