// The window "Download file" that shows a download of the update check while it runs.
#pragma once

#include "controls/InputDialogBase.h"
#include "services/UpdateCheck.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace qv {

// Shown, not modal, while ExecuteDownload runs on the main thread: where from, where to, and
// how far. It has no buttons: the download ends by itself.
class TDownload : public TInputDialogBase, public TDownloadView
{
    Q_OBJECT

public:
    explicit TDownload(QWidget* parent = nullptr);

    void Start(const QString& title, const QString& url, const QString& fileName) override;
    void Progress(int percent) override;
    void Finish() override;

    QLabel* laURL;
    QLineEdit* edURL;
    QLabel* laFilename;
    QLineEdit* edFilename;
    QProgressBar* pbDownload;
};

// Makes ExecuteDownload show its downloads in this window (when there is a display).
void InstallDownloadWindow();

} // namespace qv
