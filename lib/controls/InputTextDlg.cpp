/*
 * Asks for one line of text in a combo box that can offer earlier entries and a character table.
 * InputTextWithHistory fills the box from the caller's list, Execute prepares the box, runs the
 * dialog and on OK puts the text into the box's history, and the updated entries are then copied
 * back. An event filter on the box turns plain Enter and Esc into the dialog's results.
 */
#include "controls/InputTextDlg.h"

#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/CharTableDlg.h"
#include "controls/DialogDomain.h"
#include "controls/IniFileUtilsUi.h"
#include "controls/WinUtilsUi.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace qv {

namespace {

constexpr int DesignedWidth = 400;
// The drop-down limit, which is also the length of the box's history.
constexpr int DropDownCount = 15;

} // namespace

TInputTextDialog::TInputTextDialog(QWidget* parent)
    : TInputDialogBase(parent)
{
    setWindowTitle(DlgText("Edit text"));
    Descriptor = NewDescriptor(QStringLiteral("Descriptor"), this);
    TextFeld = new TStyledComboBox(this);
    TextFeld->setObjectName(QStringLiteral("TextFeld"));
    TextFeld->SetStyle(csSimple);
    TextFeld->setMaxVisibleItems(DropDownCount);
    TextFeld->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets eventFilter see the box's keys before the box itself handles them.
    TextFeld->installEventFilter(this);
    CharTabBtn = NewButton(DlgText("Character table"), QString(), this);
    CharTabBtn->setObjectName(QStringLiteral("CharTabBtn"));
    btnOk = NewOkButton(this);
    btnCancel = NewCancelButton(this);
    LayoutField(Descriptor, TextFeld, NewButtonRow(CharTabBtn, btnOk, btnCancel));
    defWidth = ScaleToFormPpi(DesignedWidth, this);

    connect(CharTabBtn, &QAbstractButton::clicked, this, &TInputTextDialog::CharTabBtnClick);
}

bool TInputTextDialog::Execute(QPoint aPos, const QString& titel, const QString& desc,
                               bool showTable, const QString& aFontName, QString& aText)
{
    if (!titel.isEmpty())
        setWindowTitle(titel);
    Descriptor->setText(desc);
    CharTabBtn->setVisible(showTable);
    if (!aFontName.isEmpty()) {
        // The font is changed before the width is measured below, as the width depends on it.
        QFont font = TextFeld->font();
        font.setFamily(aFontName);
        TextFeld->setFont(font);
    }
    TextFeld->SetStyle(TextFeld->count() > 0 ? csDropDown : csSimple);
    // The box completes inside the line from its own entries, without regard to case; a box
    // without a completer skips this.
    if (QCompleter* completer = TextFeld->completer()) {
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    TextFeld->setEditText(aText);
    TextFeld->setToolTip(desc);
    FitWidthToText(defWidth, aText, TextFeld->font());
    PositionForm(this, aPos, false);
    TextFeld->setFocus();
    TextFeld->lineEdit()->selectAll();
    if (ExecModal() != mrOk)
        return false;
    // Read before the history is updated, because refilling the box selects the first entry and so
    // replaces the edit text.
    aText = TextFeld->currentText();
    AddComboHistory(*TextFeld, aText);
    return true;
}

bool TInputTextDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TextFeld && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so that one is masked out; with Shift, Ctrl or
        // Alt the key goes on to normal handling.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return TInputDialogBase::eventFilter(watched, event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            done(mrOk);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            done(mrCancel);
            return true;
        }
    }
    return TInputDialogBase::eventFilter(watched, event);
}

void TInputTextDialog::CharTabBtnClick()
{
    const quint16 code = SelectCharacter(TopRightPos(CharTabBtn), TextFeld->font().family());
    // A code of 0 leaves the text as it is; 0x20AC appends a euro sign.
    if (code != 0)
        AppendToEdit(*TextFeld->lineEdit(), QString(QChar(char16_t(code))));
    // The focus returns from the button to the field, so that typing can go on there.
    TextFeld->setFocus();
}

bool InputTextWithHistory(QPoint aPos, const QString& titel, const QString& desc, bool showTable,
                          const QString& aFontName, QStringList* aHistory, bool sorted,
                          QString& aText)
{
    auto* dialog = new TInputTextDialog;
    if (aHistory) {
        // The copy is sorted and shown, so the caller's list keeps its order and entries unless
        // the dialog ends with OK.
        QStringList items = *aHistory;
        if (sorted)
            items.sort(Qt::CaseInsensitive);
        dialog->TextFeld->clear();
        dialog->TextFeld->addItems(items);
    }
    const bool ok = dialog->Execute(aPos, titel, desc, showTable, aFontName, aText);
    if (ok && aHistory) {
        aHistory->clear();
        for (int i = 0; i < dialog->TextFeld->count(); ++i)
            aHistory->append(dialog->TextFeld->itemText(i));
    }
    // Released, not freed: events of its last moments may still be on their way to it.
    dialog->deleteLater();
    return ok;
}

bool InputText(QPoint aPos, const QString& titel, const QString& desc, bool showTable,
               QString& aText)
{
    return InputTextWithHistory(aPos, titel, desc, showTable, QString(), nullptr, false, aText);
}

} // namespace qv
