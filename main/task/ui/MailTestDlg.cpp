/*
 * Reports how a test mail went in a modal window: an icon, the text, and buttons for the protocol
 * log. ShowMailTestResult creates the window on the first call and then reuses it, so Execute
 * refills icon, text and log name before showing it again. The log buttons follow whether the file
 * exists on disk, which is checked before showing and again after a delete request.
 */
#include "task/ui/MailTestDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "controls/NvButtons.h"
#include "controls/ShowMemo.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// In the order of the message types mtWarning ... mtConfirmation.
const QStringList IconNames = {u"warning"_s, u"error"_s, u"info-blue"_s, u"query-green"_s};
constexpr int IconSize = 32;

// The pointer lives in a function-local static, so it is set up on the first call. As a QPointer
// it turns null if the window is destroyed, and the next result then builds a new one.
QPointer<TMailTestDialog>& KeptDialog()
{
    static QPointer<TMailTestDialog> dialog;
    return dialog;
}

} // namespace

TMailTestDialog::TMailTestDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"doc-view"_s, u"doc-delete"_s}, parent)
{
    setObjectName(u"MailTestDialog"_s);
    setWindowTitle(_("Mail delivery status"));
    const int gap = ScaleToFormPpi(8, this);

    FIcons = new TSvgImageList(IconSize, this);
    FIcons->AddBuiltin(u"dialogs"_s, IconNames);
    ReplaceGroupIcons(u"dialogs"_s, {FIcons->Collection()});
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(u"imgIcon"_s);
    imgIcon->setFixedSize(ScaleToFormPpi(IconSize + 4, this), ScaleToFormPpi(IconSize + 4, this));
    imgIcon->setAlignment(Qt::AlignCenter);
    lblText = new QLabel(this);
    lblText->setObjectName(u"lblText"_s);
    // Without this the label guesses the format, and text with angle brackets could be rendered as
    // markup instead of being shown literally.
    lblText->setTextFormat(Qt::PlainText);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    gbLog = new QGroupBox(_("SMTP communication log"), this);
    gbLog->setObjectName(u"gbLog"_s);
    btnShow = NewButton(_("Show"), u"doc-view"_s, gbLog);
    btnShow->setObjectName(u"btnShow"_s);
    btnDelete = NewButton(_("Delete"), u"doc-delete"_s, gbLog);
    btnDelete->setObjectName(u"btnDelete"_s);
    auto* ll = new QHBoxLayout(gbLog);
    ll->addWidget(btnShow);
    ll->addWidget(btnDelete);
    ll->addStretch(1);

    btnOk = NewProgramOkButton(this);
    // The same button answers Esc, as the window has no separate cancel button.
    btnOk->SetCancel(true);

    auto* top = new QHBoxLayout;
    top->setSpacing(gap * 2);
    top->addWidget(imgIcon, 0, Qt::AlignTop);
    top->addWidget(lblText, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(gbLog, 1);
    bottom->addWidget(btnOk, 0, Qt::AlignBottom);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap * 2, gap * 2, gap * 2, gap * 2);
    main->setSpacing(gap * 2);
    main->addLayout(top, 1);
    main->addLayout(bottom);

    connect(btnShow, &QPushButton::clicked, this, &TMailTestDialog::ShowLog);
    connect(btnDelete, &QPushButton::clicked, this, &TMailTestDialog::DeleteLog);
}

bool TMailTestDialog::Execute(const QString& text, const QString& logName, TMsgDlgType msgType)
{
    FLogName = logName;
    // The type itself is the index into the icon list, so IconNames must keep the order of the
    // enum. Other types clear and hide the label, or the icon of the previous result would stay in
    // the reused window.
    if (msgType >= mtWarning && msgType <= mtConfirmation) {
        imgIcon->setPixmap(
            FIcons->Pixmap(msgType, imgIcon->size(), QIcon::Normal, devicePixelRatioF()));
        imgIcon->show();
    } else {
        imgIcon->clear();
        imgIcon->hide();
    }
    lblText->setText(text);
    // Wide enough for the longest line with room to spare, as high as its lines.
    const QFontMetrics fm = lblText->fontMetrics();
    // Example: with a longest line of 205 pixels the label gets at least 226, which is 225.5
    // rounded up. An empty text still splits into one empty line and so keeps the height of one.
    int width = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    lblText->setMinimumSize(int(std::ceil(width * 1.1)), fm.lineSpacing() * int(lines.size()));
    UpdateLogButtons();
    adjustSize();
    // The window is reused, so the focus could otherwise still be on a log button from the last
    // time.
    btnOk->setFocus();
    ExecModal();
    return true;
}

void TMailTestDialog::UpdateLogButtons()
{
    const bool exists = !FLogName.isEmpty() && QFileInfo::exists(FLogName);
    btnShow->setEnabled(exists);
    btnDelete->setEnabled(exists);
}

void TMailTestDialog::ShowLog()
{
    // The file can vanish after the buttons were enabled.
    if (!QFileInfo::exists(FLogName))
        return;
    ShowPlainTextFile(windowTitle(), FLogName, TopLeftPos(this), stModal, sbSearch | sbPrint,
                      ProgramSettings.PrinterSettings, true, 0);
}

void TMailTestDialog::DeleteLog()
{
    // Existence is tested after the answer, since the file can disappear while the question is
    // open. The buttons are then set from the disk, so they stay enabled if the user declines or
    // the removal fails.
    if (ConfirmDialog(SafeFormat(_("Delete log file \"%s\"?"), {FLogName}))
        && QFileInfo::exists(FLogName))
        QFile::remove(FLogName);
    UpdateLogButtons();
}

TMailTestDialog* MailTestDialog()
{
    return KeptDialog();
}

void ShowMailTestResult(const QString& text, const QString& logName, TMsgDlgType msgType)
{
    if (!KeptDialog())
        KeptDialog() = new TMailTestDialog();
    KeptDialog()->Execute(text, logName, msgType);
}

} // namespace qv
