// The triggers of a scheduled task as the suite reads and edits them, their one-line
// descriptions, and the conversions between the scheduler's ISO-8601 texts (date-times and
// durations) and the suite's date-times and second counts.
#pragma once

#include "platform/DateTime.h"
#include "services/TaskDefinitionData.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace qv {

// Kinds of triggers; the scheduler's type numbers are in TriggerTypeCode.
enum TWinTaskTriggerType : int {
    ttEvent,
    ttTime,
    ttDaily,
    ttWeekly,
    ttMonthly,
    ttMonthlyDow,
    ttIdle,
    ttRegistration,
    ttBoot,
    ttLogon,
    ttSessionStateChange,
    ttCustom,
};

// The scheduler's type number of a kind, and the kind of a type number.
int TriggerTypeCode(TWinTaskTriggerType type);
TWinTaskTriggerType TriggerTypeFromCode(int code);
// The readable name of a kind ("Daily", "At startup", ...).
QString TriggerTypeText(TWinTaskTriggerType type);

// The first run of decimal digits in Text, taken off the front of Text together with everything
// before it; only the low 16 bits count, and 0 when there is no number.
quint16 ExtractNextNumber(QString& text);
// A date-time text as the scheduler writes it ("2024-05-01T08:30:00", optionally followed by
// "Z", an offset such as "+02:00", or a fraction of a second). WithZone tells whether anything
// followed the seconds. A written offset is honoured: the result is the local wall-clock time of
// that moment, with the offset of the local zone in force at that date. 0 when the text is no
// valid date-time.
TDateTime ParseIsoDateTime(const QString& text, bool& withZone);
TDateTime IsoToDateTime(const QString& text);
// Value as "yyyy-mm-ddThh:nn:ss"; with WithZone followed by the offset of the local zone in
// force at that date ("Z" for none). Empty for a value without a date (below 1.0).
QString DateTimeToIso(TDateTime value, bool withZone);
// The date and time in the user's locale; empty before 1 January 2000.
QString DateTimeToDisplay(TDateTime value);
// An ISO-8601 duration ("PnDTnHnMnS", with weeks as seven days) in seconds; 0 for a text that
// is no duration. Years and months, which have no fixed length, count 0.
quint32 IsoDurationToSeconds(const QString& text);
// Seconds as an ISO-8601 duration with days, hours, minutes and seconds; empty for 0.
QString SecondsToIsoDuration(quint32 seconds);
// "every hour", "every 15 minutes", "every 2 days", ...: the largest whole unit of Seconds.
QString RepeatIntervalText(quint32 seconds);

class TWinTaskTriggers;

// One trigger of a task definition. Kind-specific properties read 0, false or an empty text on
// a trigger of another kind, and writes to them are ignored there, as are writes whose value is
// out of range.
class TWinTaskTrigger
{
public:
    explicit TWinTaskTrigger(TWinTaskTriggers* collection = nullptr);

    void SetTaskTrigger(const TTaskItem& value);
    // Start now; the logon user of a logon trigger.
    void SetToDefault(const QString& userId);

    const TTaskItem& TaskTrigger() const { return pTrigger; }
    TWinTaskTriggers* Collection() const { return FCollection; }

    QString Id() const;
    void SetId(const QString& value);
    TWinTaskTriggerType TriggerType() const;
    QString TriggerTypeAsString() const;
    QString TriggerString() const;
    bool Enabled() const;
    void SetEnabled(bool value);
    TDateTime StartTime() const;
    void SetStartTime(TDateTime value);
    TDateTime EndTime() const;
    void SetEndTime(TDateTime value);
    quint32 ExecutionTimeLimit() const;
    void SetExecutionTimeLimit(quint32 value);
    quint32 Interval() const;
    void SetInterval(quint32 value);
    quint32 Duration() const;
    void SetDuration(quint32 value);
    bool StopAtDurationEnd() const;
    void SetStopAtDurationEnd(bool value);
    bool UseTimeZone() const { return FTimeZone; }
    void SetUseTimeZone(bool value) { FTimeZone = value; }
    qint16 DaysInterval() const;
    void SetDaysInterval(qint16 value);
    qint32 WeeksInterval() const;
    void SetWeeksInterval(qint32 value);
    qint32 DaysOfWeek() const;
    void SetDaysOfWeek(qint32 value);
    quint32 DaysOfMonth() const;
    void SetDaysOfMonth(quint32 value);
    qint32 MonthsOfYear() const;
    void SetMonthsOfYear(qint32 value);
    qint32 WeeksOfMonth() const;
    void SetWeeksOfMonth(qint32 value);
    bool RunOnLastDayOfMonth() const;
    void SetRunOnLastDayOfMonth(bool value);
    bool RunOnLastWeekOfMonth() const;
    void SetRunOnLastWeekOfMonth(bool value);
    quint32 RandomDelay() const;
    void SetRandomDelay(quint32 value);
    quint32 Delay() const;
    void SetDelay(quint32 value);
    QString LogonUserId() const;
    void SetLogonUserId(const QString& value);
    QString Subscription() const;
    void SetSubscription(const QString& value);

private:
    bool Is(std::initializer_list<TWinTaskTriggerType> types) const;
    QVariant Get(const QString& name) const;
    void Put(const QString& name, const QVariant& value);
    quint32 GetDuration(const QString& name) const;
    void PutDuration(const QString& name, quint32 seconds);
    void PutTime(const QString& name, TDateTime value);

    TWinTaskTriggers* FCollection;
    TTaskItem pTrigger;
    TWinTaskTriggerType FTriggerType = ttCustom;
    bool FTimeZone = false;
};

// The trigger wrappers of one task, in the order of the definition's trigger collection.
class TWinTaskTriggers
{
public:
    explicit TWinTaskTriggers(TTaskDefinition definition);

    // A new trigger of the kind in the definition, and its wrapper.
    TWinTaskTrigger* New(TWinTaskTriggerType triggerType);
    // A wrapper for a trigger that is already in the definition.
    TWinTaskTrigger* Add(const TTaskItem& trigger);
    void ClearAll();
    // Removes trigger Index (0-based) from the definition and its wrapper.
    void Remove(int index);
    TWinTaskTrigger* GetItem(int index) const { return FItems.at(size_t(index)).get(); }
    void SetItem(int index, const TTaskItem& value);
    int Count() const { return int(FItems.size()); }

    // Drops the wrappers only; the definition keeps its triggers.
    void ClearWrappers() { FItems.clear(); }
    void SetDefinition(TTaskDefinition definition) { FTask = std::move(definition); }

private:
    TTaskDefinition FTask;
    std::vector<std::unique_ptr<TWinTaskTrigger>> FItems;
};

} // namespace qv
