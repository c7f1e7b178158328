// One of the sixteen automatic-backup slots: when it runs, its rotation cycle, its ini section
// "AutoTask<n>".
#pragma once

#include "base/BuConsts.h"
#include "platform/DateTime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TUnicodeIniFile;

// Day number of 1899-12-30 (TDateTime 0) when 0001-01-01 is day 1, as the slot keys count.
inline constexpr int SlotDayNumberDelta = 693594;
// Day number of 1900-01-01: stored dates before it mean "none".
inline constexpr int SlotDayNumber1900 = 693596;

// One of the sixteen automatic-backup slots, kept in the section "AutoTask<n>" of the program's
// ini file. Used on the main thread only.
class TAutoTask
{
public:
    // TaskPath := Name, TaskName := its name part without extension; everything else reset.
    explicit TAutoTask(const QString& AName);

    // Defaults of an unused slot; TaskName and TaskPath stay.
    void Reset();
    // Every key of the section except "Name", which the creator reads. Missing or non-numeric
    // values read as their defaults; a last run later than the start of tomorrow as none.
    void LoadFromIni(const TUnicodeIniFile& IniFile, const QString& Sekt);
    // Replaces the keys of the section (keeping its place in the file); an empty slot is
    // written with the reset values and empty names.
    void SaveToIni(TUnicodeIniFile& IniFile, const QString& Sekt);
    // The outcome of an automatic run: ErrorStatus always, the cycle and time keys only after
    // success. Other keys stay as they are.
    void SaveScheduleToIni(TUnicodeIniFile& IniFile, const QString& Sekt, int ExitCode,
                           bool BuSucceeded);

    // The weekday of Dt (Monday bit 0 ... Sunday bit 6) is set in WeekDay.
    bool WeekdayInSchedule(TDateTime dt) const;
    bool IsActive() const { return BuProcess != asNone; }
    // The next automatic run in words; empty for an empty slot.
    QString GetScheduleDesc() const;
    // The alternating schedule in words, several lines.
    QString GetScheduleInfo() const;
    // The start rule in words ("Always on logon", "At 18:30 on Mon,Fri", "Deactivated"), the time
    // of NextTime in TimeFormat.
    QString GetStartRuleText(const QString& timeFormat) const;
    // Short untranslated code of the alternating schedule ("D7-I"); empty without one.
    QString GetAltSchedDesc() const;

    TAutoStart BuProcess = asNone;
    QThread::Priority ThPr = QThread::NormalPriority;
    TInteraction AutoEnd = iaDelay;
    // Exit status of the last automatic run, 0 ... 6.
    int ErrStatus = 0;
    TSchedule SchedProps;
    // Bit 0 Monday ... bit 6 Sunday.
    quint32 WeekDay = 127;
    // A run missed while the computer was off is caught up.
    bool RunIfMissed = true;
    // 0 = none.
    TDateTime LastTime = 0;
    // The time of day of the planned run, and for weekly and weekday slots its date.
    TDateTime NextTime = 0;
    QString TaskName;
    // Empty for an empty slot.
    QString TaskPath;

private:
    void WriteStamps(TUnicodeIniFile& iniFile, const QString& sekt) const;
    void WriteCycle(TUnicodeIniFile& iniFile, const QString& sekt) const;
};

// The index of the first of SlotList from FromIndex on that holds a task (a task name) whose task
// file is Path; -1 when none, and for an empty Path.
int FindAutoTaskSlot(const std::vector<std::unique_ptr<TAutoTask>>& slotList, const QString& path,
                    int fromIndex);
// The index of the first of SlotList without a task name; -1 when every slot is in use.
int FindFreeAutoTaskSlot(const std::vector<std::unique_ptr<TAutoTask>>& slotList);

// Asks the free and total bytes of a (network) destination on a thread of its own, because the
// query of an unreachable share can take many seconds and the window must not wait for it.
//
// The object owns copies of its inputs and releases itself after it has ended and handed its
// result to the main thread (or dropped it): an owner keeps it only in a QPointer, never frees,
// waits for or terminates it. Create, Abandon and the end event belong to the main thread.
class TNetGetVolThread : public QThread
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TNetGetVolThread& sender)>;

    // Starts the query of ANetPath at once. AOnTerminate runs on the main thread after the
    // query, unless the thread was abandoned or context (when given) is gone by then.
    static TNetGetVolThread* Create(const QString& ANetPath, const QObject* context,
                                    TNotifyEvent AOnTerminate);

    // The owner no longer wants the result: the end event is dropped (and its captures
    // released); the thread still ends and releases itself. Safe at any time before the end
    // event has run, also when the query has already finished.
    void Abandon();

    // The result, set on the main thread just before the end event; 0, 0 and false until then
    // and after a failed query.
    qint64 nFree = 0;
    qint64 nTotal = 0;
    // Never changed, so the worker reads it too.
    const QString fPath;
    bool fSuccess = false;

protected:
    void run() override;

private:
    TNetGetVolThread(const QString& ANetPath, const QObject* context, TNotifyEvent AOnTerminate);
    // Only the thread itself ends its life (deleteLater after the end event).
    ~TNetGetVolThread() override;

    void Deliver();

    // The worker's results, read on the main thread only once the thread has finished.
    qint64 FFree = 0;
    qint64 FTotal = 0;
    bool FSuccess = false;

    const bool FHasContext;
    QPointer<const QObject> FContext;
    TNotifyEvent FOnTerminate;
};

} // namespace qv
