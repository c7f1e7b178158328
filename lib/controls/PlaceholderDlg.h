// Picking a placeholder to insert into a name.
#pragma once

#include "controls/DefaultIconDialog.h"

#include <QGroupBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>

class QButtonGroup;
class QRadioButton;
class QStackedWidget;

namespace qv {

class TNumUpDown;
class TNvButton;
class TRangeEdit;

// The kind of field a placeholder goes into; it decides the list offered first.
enum TPhType : int {
    ptTime = 0,
    ptPath = 1,
    ptMail = 2,
    ptPreEx = 3,
    ptPostEx = 4,
    ptBuLog = 5,
    ptOtherLog = 6,
    ptPortable = 7
};

// A captioned column of radio buttons of which at most one is selected.
class TPlaceholderGroup : public QGroupBox
{
    Q_OBJECT

public:
    TPlaceholderGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int Count() const { return int(FItems.size()); }
    QRadioButton* Button(int index) const { return FItems.at(index); }
    // -1 while none is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);

signals:
    // The user chose an item (by mouse or keyboard).
    void Clicked(int index);

private:
    QButtonGroup* FGroup;
    QList<QRadioButton*> FItems;
};

// Offers the placeholders of one kind of field by their descriptions.
class TPlaceHolderDialog : public TDefaultIconDialog
{
    Q_OBJECT

public:
    explicit TPlaceHolderDialog(QWidget* parent = nullptr);

    // The chosen placeholder; empty when cancelled or nothing was chosen. The window opens at
    // Pos, not above it; AAction completes the caption of the mail list. Without a display
    // nothing is shown and the result is empty.
    QString Execute(QPoint pos, TPhType pt, const QString& action);

    QStackedWidget* pcPlaceholders;
    QWidget* tsDateTime;
    TPlaceholderGroup* DaPlaceHolderRG;
    QWidget* tsTime;
    TPlaceholderGroup* TmPlaceHolderRG;
    TRangeEdit* reCycle;
    TNumUpDown* udCycle;
    QWidget* tsPath;
    TPlaceholderGroup* PaPlaceHolderRG;
    QWidget* tsSystem;
    TPlaceholderGroup* SyPlaceholderRG;
    QWidget* tsMail;
    TPlaceholderGroup* MaPlaceHolderRG;
    QWidget* tsPreExec;
    TPlaceholderGroup* PreExPlaceHolderRG;
    QWidget* tsPostExec;
    TPlaceholderGroup* PostExPlaceholderRG;
    QWidget* tsBuLog;
    TPlaceholderGroup* BuLogPlaceholderRG;
    QWidget* tsOtherLog;
    TPlaceholderGroup* LogPlaceholderRG;
    QWidget* tsPortable;
    TPlaceholderGroup* PortablePlaceholderRG;
    QWidget* pnBottom;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;

public slots:
    void done(int result) override;

private:
    enum TPage {
        pgDateTime,
        pgTime,
        pgPath,
        pgSystem,
        pgMail,
        pgPreExec,
        pgPostExec,
        pgBuLog,
        pgOtherLog,
        pgPortable,
        PageCount
    };

    TPlaceholderGroup* AddPage(TPage page, QWidget*& sheet, const QString& caption,
                               const QStringList& items, const QStringList& results);
    void ShowPage(TPage page);
    void DaPlaceHolderRGClick(int index);
    void TmPlaceHolderRGClick(int index);
    // Shows the cycle field beside an alternating item of the Time page, hides it otherwise.
    void UpdateCycle(int index);
    bool CycleInRange();
    QString Result() const;

    // What each item returns; empty for the items that switch to another list.
    std::array<QStringList, PageCount> FResults;
    std::array<TPlaceholderGroup*, PageCount> FGroups {};
    TPage FPage = pgDateTime;
};

// Creates the dialog, runs Execute, frees it and returns its result.
QString SelectPlaceholder(QPoint pos, TPhType pt, const QString& action);

} // namespace qv
