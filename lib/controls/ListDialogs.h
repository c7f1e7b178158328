// Picking from lists and editing list entries.
#pragma once

#include "base/StringUtils.h"
#include "controls/InputDialogBase.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QStringList>

#include <functional>

class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace qv {

enum TSelectOption {
    soPrompt = 0,
    soEdit = 1,
    soOrder = 2,
    soMulti = 3,
    soDelAll = 4,
    soNoConfirm = 5
};
using TSelectOptions = unsigned;
inline constexpr TSelectOptions SelectOption(TSelectOption o)
{
    return 1u << o;
}

// An optional check of new or changed entries.
using TCheckEntry = std::function<bool(const QString& entry)>;

enum TStatusListPos {
    spCenter = 0,
    spTopLeft = 1,
    spTopRight = 2,
    spBottomLeft = 3,
    spBottomRight = 4
};

// Pick one or several entries of a list and, where allowed, edit the list.
class TSelectFromListDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TSelectFromListDialog(QWidget* parent = nullptr);

    int Execute(QPoint pos, const QString& titel, const QString& desc, const QString& hint,
                TSelectOptions options, int cols, TTextChange convert, const QString& defaults,
                QStringList& list, QString& text, bool showCancel, TCheckEntry checkEntry);
    // Execute; true unless cancelled.
    bool Select(QPoint pos, const QString& titel, const QString& desc, const QString& hint,
                TSelectOptions options, int cols, TTextChange convert, const QString& defaults,
                QStringList& list, QString& text, bool showCancel, TCheckEntry checkEntry);

    QLabel* lbDesc = nullptr;
    QListWidget* lbxStringList = nullptr;
    QGroupBox* gbxEdit = nullptr;
    TNvButton* btnInsert = nullptr;
    TNvButton* btnDelete = nullptr;
    TNvButton* btnEdit = nullptr;
    TNvButton* btnDefault = nullptr;
    TNvButton* btnDelAll = nullptr;
    QGroupBox* gbxMove = nullptr;
    TNvButton* UpBtn = nullptr;
    TNvButton* DownBtn = nullptr;
    QLabel* lbHint = nullptr;
    TNvButton* OKBtn = nullptr;
    TNvButton* btnPrompt = nullptr;
    TNvButton* CancelBtn = nullptr;

private:
    bool Confirm(QWidget* button, const QString& question);
    bool EditEntry(QPoint pos, const QString& title, QString& entry) const;
    void InsertClick();
    void EditClick();
    void DeleteClick();
    void DelAllClick();
    void DefaultClick();
    void Move(int delta);
    void DoubleClicked(QListWidgetItem* item);
    void ShowInvalid(const QString& entry);

    bool FEdit = false;
    bool FNoConfirm = false;
    QString DefDelimitedText;
    TCheckEntry FCheckEntry;
};

bool SelectFromList(QPoint pos, const QString& titel, const QString& desc, const QString& hint,
                    TSelectOptions options, int cols, TTextChange convert, const QString& defaults,
                    QStringList& list, QString& text);

// One entry of a list to tick: bit 0 of Value is the tick, the other bits are the caller's.
struct TListEntry
{
    QString Text;
    int Value = 0;
};

// Tick entries of a list.
class TSelectListItemsDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TSelectListItemsDialog(QWidget* parent = nullptr);

    bool Execute(QPoint pos, const QString& title, const QString& desc, const QString& name,
                 QList<TListEntry>& list);

    QLabel* laDesc = nullptr;
    QLabel* laName = nullptr;
    QListWidget* clItems = nullptr;
    TNvButton* btSelNone = nullptr;
    TNvButton* btSelAll = nullptr;
    TNvButton* OKBtn = nullptr;
    TNvButton* CancelBtn = nullptr;

private:
    void TickAll(bool ticked);
};

bool SelectListEntries(QPoint pos, const QString& title, const QString& desc, const QString& name,
                       QList<TListEntry>& list);

// A list shown modally with a status line, or non-modally in a screen corner while lines are
// added. One instance is shared.
class TShowStringListDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TShowStringListDialog(QWidget* parent = nullptr);

    void Execute(QPoint pos, const QString& titel, const QString& desc, const QString& status,
                 const QStringList& list);
    void Execute(QPoint pos, const QString& titel, const QString& desc, const QStringList& list);
    void ShowList(TStatusListPos pos, const QString& titel, const QString& desc);
    void AddListItem(const QString& s);
    void CloseList();

    QLabel* laDesc = nullptr;
    QListWidget* lbStrings = nullptr;
    QWidget* paBottom = nullptr;
    QLabel* laStatus = nullptr;
    TNvButton* CancelBtn = nullptr;
};

// The shared list window, nullptr before its first use.
TShowStringListDialog* ListWindow();
void ShowListWindow(QPoint pos, const QString& titel, const QString& desc, const QString& status,
                    const QStringList& list);
void OpenListWindow(TStatusListPos pos, const QString& titel, const QString& desc);
void AddListWindowItem(const QString& text);
void CloseListWindow();

} // namespace qv
