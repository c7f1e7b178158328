/*
 * Builds the window that shows one download, and hands it out through a factory.
 * InstallDownloadWindow registers the factory; each call yields a fresh window, or null where
 * nothing can be displayed. Start fills in the texts and shows the window, Progress moves the bar,
 * and Finish closes it.
 */
#include "services/ui/DownloadDlg.h"

#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

TDownload::TDownload(QWidget* parent)
    : TInputDialogBase(QStringList(), parent)
{
    setObjectName(u"Download"_s);
    setWindowTitle(_("Download file"));
    setModal(false);
    // A read-only field under its label; F11 names it by its label.
    const auto field = [this](QLabel*& label, QLineEdit*& edit, const char* name,
                              const QString& caption, const QString& hint) {
        // The prefix and name give the object names, so "URL" yields laURL and edURL.
        label = NewDescriptor(u"la"_s + QLatin1String(name), this);
        label->setText(caption);
        edit = new QLineEdit(this);
        edit->setObjectName(u"ed"_s + QLatin1String(name));
        edit->setReadOnly(true);
        edit->setToolTip(hint);
        label->setBuddy(edit);
    };
    field(laURL, edURL, "URL", _("Download from URL:"), _("Download from URL"));
    field(laFilename, edFilename, "Filename", _("Save as:"), _("Save as"));
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(u"pbDownload"_s);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laURL);
    layout->addWidget(edURL);
    layout->addWidget(laFilename);
    layout->addWidget(edFilename);
    layout->addSpacing(ScaleToFormPpi(6, this));
    layout->addWidget(pbDownload);
    resize(ScaleToFormPpi(480, this), sizeHint().height());
}

void TDownload::Start(const QString& title, const QString& url, const QString& fileName)
{
    // An empty title keeps the one already there, "Download file" unless an earlier Start changed
    // it.
    if (!title.isEmpty())
        setWindowTitle(title);
    edURL->setText(url);
    edURL->setCursorPosition(0);
    edFilename->setText(fileName);
    edFilename->setCursorPosition(0);
    pbDownload->setValue(0);
    show();
    raise();
    activateWindow();
}

void TDownload::Progress(int percent)
{
    // QProgressBar ignores values outside its range, so without the clamp the bar would stand
    // still: 130 shows as 100, -1 as 0.
    pbDownload->setValue(qBound(0, percent, 100));
}

void TDownload::Finish()
{
    close();
}

void InstallDownloadWindow()
{
    SetDownloadViewFactory([]() -> std::unique_ptr<TDownloadView> {
        const QString platform = QGuiApplication::platformName();
        // These Qt platforms put nothing on a screen, and an empty name means no GUI application
        // is running.
        if (platform == u"offscreen"_s || platform == u"minimal"_s || platform.isEmpty())
            return nullptr;
        return std::make_unique<TDownload>();
    });
}

} // namespace qv
