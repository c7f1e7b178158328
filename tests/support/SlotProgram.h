// The program's control over sixteen empty automatic-backup slots, with recording windows,
// services and runs and a clock of its own, for the tests of the slot operations and the
// time-schedule page. Header-only: link qv_shell to use it.
#pragma once

#include "base/AutoTask.h"
#include "platform/DateTime.h"
#include "shell/MainProgram.h"

#include "ShellDoubles.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>

namespace qv::test {

inline TDateTime At(QDate date, int hour, int minute = 0)
{
    return DateTimeFromQDateTime(QDateTime(date, QTime(hour, minute)));
}

class TSlotProgram
{
public:
    explicit TSlotProgram(TDateTime now)
        : Now(now)
    {
        Program.AutoTasks.clear();
        for (int i = 0; i < AutoTaskSlots; ++i)
            Program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    }

    TAutoTask& Slot(int i) { return *Program.AutoTasks[size_t(i)]; }
    // Slot I runs the task file Folder/Name.buj under Name in Mode.
    TAutoTask& Fill(int i, const QString& folder, const QString& name, TAutoStart mode)
    {
        TAutoTask& slot = Slot(i);
        slot.TaskPath = folder + u'/' + name + QStringLiteral(".buj");
        slot.TaskName = name;
        slot.BuProcess = mode;
        return slot;
    }

    TDateTime Now;
    TRecordingView View;
    TRecordingServices Services;
    TScriptedJobRunner Jobs;
    TMainProgram Program {Environment()};

private:
    TMainProgramEnvironment Environment()
    {
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        env.Clock = [this] { return Now; };
        return env;
    }
};

} // namespace qv::test
