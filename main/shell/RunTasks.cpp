#include "shell/RunTasks.h"

namespace qv {

TRunTasks::TRunTasks(const QString& /*program*/, const QStringList& /*baseArgs*/) { }

TRunTasks::~TRunTasks() = default;

void TRunTasks::AddTask(const QString& /*name*/) { }

void TRunTasks::SetPaused(bool /*value*/) { }

bool TRunTasks::Finished() const
{
    return true;
}

void TRunTasks::run() { }

} // namespace qv
