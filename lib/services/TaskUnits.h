// Scheduled tasks as systemd user units: the service that runs a task's programs and the timer
// that starts it, generated from the task definition, and the unit names that carry a task's
// folder as their prefix. Triggers and settings that a user timer cannot honour are refused with
// the reason, never dropped.
#pragma once

#include "platform/HResult.h"
#include "services/TaskDefinitionData.h"

#include <QString>

namespace qv {

// The unit files of one task.
struct TTaskUnits
{
    QString Service; // the service unit's text
    QString Timer; // the timer unit's text; empty when no trigger needs a timer
    bool StartAtLogon = false; // the service is wanted by the user's default target
};

// The unit name (without ".service" or ".timer") of task Name in folder FolderPath ("\" for the
// root, "\A\B" below it): the folder path and the name joined by "-", each character outside
// letters, digits, ':' , '_' and '.' written as "\xHH" of its UTF-8 bytes as systemd escapes
// names. Tasks of the root folder carry the prefix "qv_", so that no task can take the name of a
// unit of the system or of another program.
QString TaskUnitName(const QString& folderPath, const QString& name);
// The folder path and task name of a unit name made by TaskUnitName; false for any other name.
bool TaskFromUnitName(const QString& unitName, QString& folderPath, QString& name);

// The unit texts of a definition. CurrentUser is the user whose service manager will run the
// task. A trigger, setting, action or logon type without a counterpart gives
// HResultFromWin32(ERROR_NOT_SUPPORTED) and a message that names it; nothing is written then.
[[nodiscard]] HRESULT MakeTaskUnits(const TTaskDefinitionData& definition, const QString& unitName,
                                    const QString& currentUser, TTaskUnits& units,
                                    QString& message);

// The program of ExecStart= (a full path without quotes, backslashes or control characters): in
// double quotes, '%' as "%%"; a '$' stays as it is, since the manager expands no variables there.
QString UnitExecProgram(const QString& path);
// An argument for ExecStart=: in double quotes, with the C escapes (control characters as
// "\r", "\xHH", ...), '%' as "%%" and '$' as "$$"; a lone ";" as "\;". A NUL character cannot
// be written.
QString UnitExecArgument(const QString& arg);

} // namespace qv
