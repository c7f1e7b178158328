// The dialog that edits a name filter (masks or a regular expression, include or exclude) with
// the history of the filter texts entered.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace qv {

class TRadioGroup;
class TStyledComboBox;
class TTextFilter;

// "Text filter dialog": every name filter of the program is edited here.
class TFilterDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    // The drop-down of the history shows this many lines, and the history keeps no more.
    static constexpr int HistoryLines = 15;

    explicit TFilterDialog(QWidget* parent = nullptr);
    // Saves the history when LoadFromIni named a file and a section.
    ~TFilterDialog() override;

    // Remembers both and loads the history when both are given.
    void LoadFromIni(const QString& iniName, const QString& iniSection);
    // True on OK; the filter has then been changed in place.
    bool Execute(QPoint aPos, const QString& titel, const QString& desc, bool showRegular,
                 bool showListBtn, TTextFilter& aFilter);
    // The window as Execute shows it, without showing it.
    void Prepare(const QString& titel, const QString& desc, bool showRegular, bool showListBtn,
                 TTextFilter& aFilter);
    // What OK does before the window closes: false, after the message, when the text is no
    // valid mask or expression.
    bool TakeValues();

    const QStringList& History() const { return FHistory; }

    QGroupBox* gbFilter;
    QRadioButton* IncMaskBtn;
    QRadioButton* ExcMaskBtn;
    QRadioButton* NoMaskBtn;
    QLabel* lbMask;
    TStyledComboBox* cbFilter;
    TRadioGroup* rgEval;
    QPushButton* btnEditMask;
    QCheckBox* RegExpCB;
    TNvButton* btnOk;
    TNvButton* btnCancel;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ModeBtnClick();
    void RegExpCBClick();
    void rgEvalClick();
    void cbFilterSelect(int index);
    void btnEditMaskClick();
    void FillHistory();
    void RestoreFilter();

    TTextFilter* FFilter = nullptr;
    // The filter as the caller gave it: a check that fails has already changed it, and Cancel
    // must hand it back unchanged.
    std::unique_ptr<TTextFilter> FSaved;
    QString FSavedRegEx;
    bool FCheckFailed = false;
    QString FIniName;
    QString FSection;
    QStringList FHistory;
};

// Where every later dialog keeps its history: the program settings file and "FileFilter".
void SetFilterHistoryIni(const QString& iniName, const QString& section);
// EditTextFilterAt centred on the main window.
bool EditTextFilter(const QString& titel, const QString& desc, bool showRegular, bool showListBtn,
                    TTextFilter& aFilter);
bool EditTextFilterAt(QPoint aPos, const QString& titel, const QString& desc, bool showRegular,
                      bool showListBtn, TTextFilter& aFilter);

} // namespace qv
