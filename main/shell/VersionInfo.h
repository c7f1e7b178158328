// The program's version information box, which the main window, its notification menu, the task
// window and the restore, verify and cleanup dialogs show.
#pragma once

#include "base/Prompts.h"

#include <QString>

namespace qv {

// The program title with bitness and full version, " - " and the build date, then on the next
// lines the suite's about lines.
QString VersionInfoText();
// The box with that text, centred on the monitor Monitor names.
void ShowVersionInfo(TDefaultMonitor monitor);

} // namespace qv
