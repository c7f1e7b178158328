// The file dialog of the deletion of task files: several existing files, hidden ones shown.
#pragma once

#include "shell/DeleteTasks.h"

class QFileDialog;
class QWidget;

namespace qv {

class TWindowDeleteTaskDialogs : public TDeleteTaskDialogs
{
public:
    // The dialog opens over Parent (the active window when none).
    explicit TWindowDeleteTaskDialogs(QWidget* parent = nullptr);

    bool SelectFiles(const TFilesRequest& request, QStringList& files) override;

    // Prepares Dialog for Request as SelectFiles shows it (for the screenshots and tests).
    static void Prepare(QFileDialog& dialog, const TFilesRequest& request);

private:
    QWidget* FParent;
};

} // namespace qv
