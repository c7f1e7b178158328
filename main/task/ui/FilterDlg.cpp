/*
 * Edits a TTextFilter owned by the caller: its expressions, its mode, and whether they are masks
 * or regular expressions. Prepare remembers the filter and keeps a copy, the click handlers hold
 * the controls consistent with each other, and done lets TakeValues write to the filter on OK. The
 * filter itself checks the text, so a failed check can leave it half changed; RestoreFilter then
 * brings back the copy. The history is loaded by LoadFromIni before Prepare and saved by the
 * destructor.
 */
#include "task/ui/FilterDlg.h"

#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "base/TextFilter.h"
#include "controls/DialogDomain.h"
#include "controls/ListDialogs.h"
#include "controls/RadioGroup.h"
#include "controls/StyledCombo.h"
#include "controls/WinUtilsUi.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Where the history is kept, for every dialog of the program's life.
QString HistoryIniName;
QString HistorySection;

// The texts that let everything through, as a mask and as a regular expression; RegExpCBClick
// swaps one for the other.
const QString AllMasks = u"*"_s;
const QString AllText = u"."_s;

template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TFilterDialog::TFilterDialog(QWidget* parent)
    : TInputDialogBase(parent)
{
    setWindowTitle(DlgText("Text filter dialog"));
    gbFilter = Named(new QGroupBox(this), "gbFilter");
    IncMaskBtn = Named(new QRadioButton(DlgText("All matching"), gbFilter), "IncMaskBtn");
    ExcMaskBtn = Named(new QRadioButton(DlgText("All not matching"), gbFilter), "ExcMaskBtn");
    NoMaskBtn = Named(new QRadioButton(DlgText("All"), gbFilter), "NoMaskBtn");
    NoMaskBtn->setChecked(true);
    lbMask = Named(new QLabel(DlgText("Filter expressions:"), gbFilter), "lbMask");
    cbFilter = Named(new TStyledComboBox(gbFilter), "cbFilter");
    cbFilter->setToolTip(DlgText("Filter expressions:"));
    cbFilter->setMaxVisibleItems(HistoryLines);
    cbFilter->setMinimumContentsLength(36);
    cbFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lbMask->setBuddy(cbFilter);
    rgEval
        = Named(new TRadioGroup(DlgText("Evaluate multiple expressions by"), gbFilter), "rgEval");
    rgEval->SetItems({DlgText("OR operation"), DlgText("AND operation")});
    rgEval->SetColumns(2);
    rgEval->SetItemIndex(0);
    btnEditMask = Named(new QPushButton(DlgText("Edit expressions"), gbFilter), "btnEditMask");
    btnEditMask->setAutoDefault(false);
    btnEditMask->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Regular expressions hide the evaluation; the rows below it stay where they are.
    QSizePolicy evalPolicy = rgEval->sizePolicy();
    evalPolicy.setRetainSizeWhenHidden(true);
    rgEval->setSizePolicy(evalPolicy);
    RegExpCB = Named(new QCheckBox(DlgText("Use regular expressions"), this), "RegExpCB");

    auto* modes = new QHBoxLayout;
    for (QRadioButton* rb : {IncMaskBtn, ExcMaskBtn, NoMaskBtn})
        modes->addWidget(rb);
    modes->addStretch(1);
    auto* eval = new QHBoxLayout;
    eval->addWidget(rgEval, 1);
    eval->addWidget(btnEditMask, 0, Qt::AlignBottom);
    auto* gl = new QVBoxLayout(gbFilter);
    gl->addLayout(modes);
    gl->addWidget(lbMask);
    gl->addWidget(cbFilter);
    gl->addLayout(eval);

    btnOk = NewOkButton(this);
    btnCancel = NewCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(gbFilter);
    main->addWidget(RegExpCB);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));

    // The clicked signal comes from the user and not from setChecked(), so Prepare has to call
    // ModeBtnClick itself after setting the buttons.
    for (QRadioButton* rb : {IncMaskBtn, ExcMaskBtn, NoMaskBtn})
        connect(rb, &QRadioButton::clicked, this, &TFilterDialog::ModeBtnClick);
    connect(RegExpCB, &QCheckBox::clicked, this, &TFilterDialog::RegExpCBClick);
    connect(rgEval, &TRadioGroup::Click, this, &TFilterDialog::rgEvalClick);
    connect(cbFilter, &QComboBox::activated, this, &TFilterDialog::cbFilterSelect);
    connect(btnEditMask, &QPushButton::clicked, this, &TFilterDialog::btnEditMaskClick);
}

TFilterDialog::~TFilterDialog()
{
    // Without both names there is no place for the history, and it is lost with the dialog.
    if (FIniName.isEmpty() || FSection.isEmpty())
        return;
    // An exception must not leave the destructor, so a history that cannot be saved costs no more
    // than a log entry.
    try {
        SaveHistoryToFile(FIniName, FSection, QString(), true, FHistory, false, HistoryLines);
    } catch (const EQvError& e) {
        qWarning("%s", e.what());
    }
}

void TFilterDialog::LoadFromIni(const QString& iniName, const QString& iniSection)
{
    FIniName = iniName;
    FSection = iniSection;
    if (!FIniName.isEmpty() && !FSection.isEmpty())
        LoadHistoryFromFile(FIniName, FSection, QString(), FHistory, false, HistoryLines);
}

// Refills the list from FHistory and keeps the text in the edit, which clear() would wipe. With an
// empty history the box changes to csSimple, as there is nothing to drop down.
void TFilterDialog::FillHistory()
{
    const QString text = cbFilter->currentText();
    cbFilter->clear();
    cbFilter->addItems(FHistory);
    cbFilter->setCurrentIndex(-1);
    cbFilter->setEditText(text);
    cbFilter->SetStyle(FHistory.isEmpty() ? csSimple : csDropDown);
}

void TFilterDialog::Prepare(const QString& titel, const QString& desc, bool showRegular,
                            bool showListBtn, TTextFilter& aFilter)
{
    setWindowTitle(titel);
    gbFilter->setTitle(desc);
    RegExpCB->setVisible(showRegular);
    btnEditMask->setVisible(showListBtn);
    // Only the address is kept, so the caller's filter has to live until the dialog has ended.
    FFilter = &aFilter;
    FSaved = std::make_unique<TTextFilter>(false, false);
    FSaved->Assign(aFilter);
    // Held apart from the copy, because RestoreFilter sets it separately after Assign.
    FSavedRegEx = aFilter.RegEx();
    FCheckFailed = false;
    const QString text = aFilter.Filter();
    // A leading plus sign in the text means AND: "+a*|b*" selects the second item, "a*|b*" the
    // first.
    rgEval->SetItemIndex(text.startsWith(u'+') ? 1 : 0);
    AddToHistory(FHistory, text, HistoryLines);
    cbFilter->setEditable(true);
    FillHistory();
    // FillHistory puts back what the edit held before, so the text of the filter has to follow it.
    cbFilter->setEditText(text);
    RegExpCB->setChecked(aFilter.Regular());
    switch (aFilter.Mode()) {
    case fmInclude:
        IncMaskBtn->setChecked(true);
        break;
    case fmExclude:
        ExcMaskBtn->setChecked(true);
        break;
    default:
        NoMaskBtn->setChecked(true);
        break;
    }
    cbFilter->setEnabled(!NoMaskBtn->isChecked());
    // For "All" this clears the check box for regular expressions and shows "*", so the two lines
    // on evaluation and editing below must read the box afterwards.
    ModeBtnClick();
    // The evaluation is a matter of masks only.
    rgEval->setVisible(!RegExpCB->isChecked());
    btnEditMask->setEnabled(!RegExpCB->isChecked());
    adjustSize();
}

bool TFilterDialog::Execute(QPoint aPos, const QString& titel, const QString& desc,
                            bool showRegular, bool showListBtn, TTextFilter& aFilter)
{
    Prepare(titel, desc, showRegular, showListBtn, aFilter);
    PositionForm(this, aPos, false);
    return ExecModal() == mrOk;
}

void TFilterDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    // Repeated because the focus can be set only now that the window is visible.
    ModeBtnClick();
    AdjustFormPos(this);
}

// Brings the other controls in line with the chosen mode. "All" turns regular expressions off and
// locks the text; the other modes unlock it and put the focus there.
void TFilterDialog::ModeBtnClick()
{
    const bool all = NoMaskBtn->isChecked();
    RegExpCB->setEnabled(!all);
    if (all) {
        // Unchecking by code sends no clicked signal, so RegExpCBClick does not run and the
        // evaluation has to be shown here.
        RegExpCB->setChecked(false);
        // Masks again: their evaluation comes back with them.
        rgEval->setVisible(true);
    }
    btnEditMask->setEnabled(!RegExpCB->isChecked());
    cbFilter->setEnabled(!all);
    // Only the display changes: TakeValues leaves the expressions of the filter alone in this
    // mode.
    if (all)
        cbFilter->setEditText(AllMasks);
    lbMask->setEnabled(RegExpCB->isEnabled());
    if (isVisible() && !all)
        cbFilter->setFocus();
}

void TFilterDialog::RegExpCBClick()
{
    const bool regular = RegExpCB->isChecked();
    btnEditMask->setEnabled(!regular);
    rgEval->setVisible(!regular);
    const QString text = cbFilter->currentText();
    // Only the text that stands for everything is translated between the two notations;
    // expressions the user typed stay as they are.
    if (regular && text == AllMasks)
        cbFilter->setEditText(AllText);
    else if (!regular && text.compare(AllText, Qt::CaseInsensitive) == 0)
        cbFilter->setEditText(AllMasks);
}

// Keeps the plus sign in step with the radio group: AND turns "a*|b*" into "+a*|b*", OR takes the
// sign off again. An existing sign is not doubled.
void TFilterDialog::rgEvalClick()
{
    const QString text = cbFilter->currentText();
    if (rgEval->ItemIndex() == 1) {
        if (!text.startsWith(u'+'))
            cbFilter->setEditText(u'+' + text);
    } else if (text.startsWith(u'+')) {
        cbFilter->setEditText(text.mid(1));
    }
}

void TFilterDialog::cbFilterSelect(int index)
{
    // A history entry carries its evaluation in its first character, so the radio group follows
    // the chosen text.
    rgEval->SetItemIndex(cbFilter->itemText(index).startsWith(u'+') ? 1 : 0);
}

void TFilterDialog::btnEditMaskClick()
{
    QString text = cbFilter->currentText();
    // The sign belongs to the whole text, and left in place it would become part of the first
    // expression in the list.
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    // One entry at least, an empty one for an empty text. These entries are also what the list
    // dialog resets to.
    QStringList list = text.split(u'|');
    QString chosen = text;
    if (!SelectFromList(TopRightPos(this), lbMask->text(), windowTitle() + u':', QString(),
                        SelectOption(soEdit) | SelectOption(soOrder) | SelectOption(soDelAll)
                            | SelectOption(soNoConfirm),
                        1, tcLower, ListToCommaText(list), list, chosen))
        return;
    // The sign comes back from the radio group. With "+a*|b*" and the first entry removed in the
    // list dialog, the text becomes "+b*".
    text = list.join(u'|');
    if (rgEval->ItemIndex() == 1)
        text.prepend(u'+');
    cbFilter->setEditText(text);
}

void TFilterDialog::RestoreFilter()
{
    // Without a failed check there is nothing to undo, as TakeValues is the only place here that
    // changes the filter and it runs on OK only.
    if (!FCheckFailed || !FFilter)
        return;
    FFilter->Assign(*FSaved);
    FFilter->SetRegEx(FSavedRegEx);
    FCheckFailed = false;
}

// Writes the controls into the caller's filter and returns false if the window has to stay open
// for a correction.
bool TFilterDialog::TakeValues()
{
    if (!FFilter)
        return true;
    // Each attempt starts from the caller's filter, so that "All" after a failed check still
    // keeps its text.
    RestoreFilter();
    QString text = cbFilter->currentText();
    if (!text.isEmpty()) {
        // Regular expressions count only if Prepare has offered the check box, even if it is
        // ticked while hidden.
        FFilter->SetRegular(RegExpCB->isVisibleTo(this) && RegExpCB->isChecked());
    } else {
        // An empty text becomes the mask that matches everything, and is shown in the edit as
        // well.
        FFilter->SetRegular(false);
        text = FFilter->MatchAll();
        cbFilter->setEditText(text);
    }
    FFilter->SetMode(IncMaskBtn->isChecked()       ? fmInclude
                         : ExcMaskBtn->isChecked() ? fmExclude
                                                   : fmOff);
    // With "All" the mode is switched off but the former expressions stay in the filter; neither
    // the check nor the history sees the displayed text.
    if (NoMaskBtn->isChecked())
        return true;
    try {
        FFilter->SetFilter(text);
    } catch (const EFilterError&) {
        const bool regular = FFilter->Regular();
        ErrorDialog(SafeFormat(DlgText("Invalid filter mask!\r\nShould resemble %s or %s"),
                               {regular ? u"\\D"_s : u"*"_s, regular ? u"A+[bc]."_s : u"[ab]*"_s}));
        cbFilter->setFocus();
        // Mode and kind are already written at this point; the flag tells RestoreFilter to undo
        // them before the next attempt or on Cancel.
        FCheckFailed = true;
        return false;
    }
    // Taken from the filter and not from the edit, so that the history holds the text as the
    // filter keeps it.
    AddToHistory(FHistory, FFilter->Filter(), HistoryLines);
    FillHistory();
    return true;
}

void TFilterDialog::done(int result)
{
    // Returning without the inherited done() keeps the window open, with the focus in the faulty
    // text.
    if (result == mrOk && !TakeValues())
        return;
    if (result != mrOk)
        RestoreFilter();
    TInputDialogBase::done(result);
}

// Has to be called before the first dialog whose history is to last; until then the names are
// empty and nothing is loaded or saved.
void SetFilterHistoryIni(const QString& iniName, const QString& section)
{
    HistoryIniName = iniName;
    HistorySection = section;
}

bool EditTextFilter(const QString& titel, const QString& desc, bool showRegular, bool showListBtn,
                    TTextFilter& aFilter)
{
    return EditTextFilterAt(CenterOnMainForm, titel, desc, showRegular, showListBtn, aFilter);
}

bool EditTextFilterAt(QPoint aPos, const QString& titel, const QString& desc, bool showRegular,
                      bool showListBtn, TTextFilter& aFilter)
{
    TFilterDialog dialog;
    // The history goes through the settings file with each dialog: loaded here, saved by the
    // destructor on return, and so ready for the next call.
    dialog.LoadFromIni(HistoryIniName, HistorySection);
    return dialog.Execute(aPos, titel, desc, showRegular, showListBtn, aFilter);
}

} // namespace qv
