/*
 * Lets the user edit several lines of text in a modal window. Execute turns the text into lines,
 * either by splitting a comma text or by unifying its line breaks, widens the window for long
 * lines, runs it and on OK builds the text again in the form it was asked for. The two free
 * functions do this with a temporary dialog, one for each form.
 */
#include "controls/MemoDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/CommaText.h"
#include "controls/DialogDomain.h"
#include "controls/WinUtilsUi.h"
#include "platform/PlatformDefs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int DesignedWidth = 360;
constexpr int DesignedHeight = 260;

QString NormalizeBreaks(QString s)
{
    // Pairs go first: replacing single carriage returns first would turn each pair into two
    // breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

} // namespace

TMemoDialog::TMemoDialog(QWidget* parent)
    : TInputDialogBase(parent)
{
    // The window has no close button, as the close hint is not among the flags.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(DlgText("Dialog"));
    paTop = new QWidget(this);
    Descriptor = NewDescriptor(QStringLiteral("Descriptor"), paTop);
    auto* top = new QVBoxLayout(paTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Descriptor);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the buttons instead of putting a tab character into the text.
    Memo->setTabChangesFocus(true);
    Descriptor->setBuddy(Memo);
    paBottom = new QWidget(this);
    btnOk = NewOkButton(paBottom);
    btnCancel = NewCancelButton(paBottom);
    QHBoxLayout* bottom = NewButtonRow(nullptr, btnOk, btnCancel);
    bottom->setContentsMargins(0, 0, 0, 0);
    paBottom->setLayout(bottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(paTop);
    layout->addWidget(Memo, 1);
    layout->addWidget(paBottom);
    resize(ScaleToFormPpi(DesignedWidth, this), ScaleToFormPpi(DesignedHeight, this));
}

bool TMemoDialog::Execute(QPoint aPos, const QString& titel, const QString& desc, QString& aText,
                          bool useCommaText)
{
    setWindowTitle(titel);
    Descriptor->setText(desc);
    Memo->setToolTip(desc);
    const QString shown
        = useCommaText ? CommaTextToList(aText).join(u'\n') : NormalizeBreaks(aText);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setPlainText(shown);
    // Measured on the unwrapped lines; the frame of the memo and its scroll bar come on top.
    const int needed = MaxLineWidthInFont(shown, Memo->font()) * 110 / 100;
    // Placed before it is widened, because the position decides which monitor limits the width.
    PositionForm(this, aPos, false);
    if (width() < needed) {
        const TMonitorList monitors = DesktopMonitors();
        const int m = MonitorFromPoint(monitors, frameGeometry().topLeft());
        // At most half the work area: on a monitor 1920 wide, a needed width of 1500 is cut to
        // 960, and longer lines wrap. A window that is already wider is not made narrower.
        const int limit = m >= 0 ? monitors[m].WorkArea.width() / 2 : needed;
        resize(qMax(width(), qMin(needed, limit)), height());
        // The position depends on the size, so it is worked out again after widening.
        PositionForm(this, aPos, false);
    }
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextCursor cursor = Memo->textCursor();
    // The cursor goes to the end. The size of the original text can exceed that of the document:
    // "a", CR LF, "b", CR LF has 6 characters but only 4 in the memo, and characterCount() is one
    // more than the last valid position.
    cursor.setPosition(qMin(int(aText.size()), Memo->document()->characterCount() - 1));
    Memo->setTextCursor(cursor);
    Memo->setFocus();
    if (ExecModal() != mrOk)
        return false;
    const QStringList lines = Lines();
    if (useCommaText) {
        aText = ListToCommaText(lines);
    } else {
        aText.clear();
        // The last line gets a break too, so an empty memo gives an empty text and a single line
        // "a" gives "a" plus a break.
        for (const QString& line : lines)
            aText += line + LineBreak;
    }
    return true;
}

QStringList TMemoDialog::Lines() const
{
    QStringList lines;
    // A document has at least one block, so an empty memo gives one empty line, which is removed
    // below. Just one trailing empty line goes: "a" followed by two breaks stays "a" and an empty
    // line.
    for (QTextBlock block = Memo->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    // A break after the last line opens no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool EditCommaTextLines(QPoint aPos, const QString& titel, const QString& desc, QString& aText)
{
    TMemoDialog dialog;
    return dialog.Execute(aPos, titel, desc, aText, true);
}

bool EditMemoText(QPoint aPos, const QString& titel, const QString& desc, QString& aText)
{
    TMemoDialog dialog;
    return dialog.Execute(aPos, titel, desc, aText, false);
}

} // namespace qv
