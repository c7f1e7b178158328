// The parts the windows of restore, verification and cleanup share: the glyphs of the image names
// their logic gives, fields filled without moving the caret of one being typed in, the corners
// their popups open at, the help key, the groups all of them show (age of files, security
// copies, file filter, mail and log) and the drive menu, the close question, the host a window
// without the main window works over, and the window their entries hold.
#pragma once

#include "base/Prompts.h"
#include "controls/NumberEd.h"
#include "platform/DateTime.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QRadioButton;
class QStackedWidget;

namespace qv {

class TInputDialogBase;
class TNvButton;
class TRestoreHost;

// ---- Glyphs and fields

// The image names the logic gives ("dir-sel", "net-edit", …) as the names of the glyphs of the
// "dialogs" group; other names are glyph names already.
QString GlyphOf(const QString& name);
// The image index of the image name Name in a window's glyph list; -1: not in it.
int GlyphIndex(const QStringList& glyphs, const QString& name);

// The day a date field shows for a date of the task: today where none is set.
QDate PickerDate(TDateTime value);
// The date of the task a date field stands for: its day at midnight.
TDateTime DateOfPicker(QDate date);

// Sets the items of a history box and its text only where they differ, so that the caret and
// the selection of a box being typed in stay where they are.
void ShowHistory(QComboBox* box, const QStringList& history, const QString& text);
// Sets a count field (1 to 999) only where it differs, for the same reason.
void ShowCount(TRangeEdit* edit, int count);
// A control that hides keeps its place, so that the group around it keeps its size.
void KeepPlace(QWidget* w);

// The control gets the name it is known by, for tests and screen readers.
template<class T> T* Named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// A page of a page control: a widget named Name with a row layout without margins.
QHBoxLayout* NewPage(QStackedWidget* pages, const QString& name);
// The radio buttons that exclude each other, in a group owned by Owner.
QButtonGroup* GroupOf(QObject* owner, std::initializer_list<QRadioButton*> buttons);
// A button of the window with the glyph Icon and the hint Hint.
TNvButton* NewHintedButton(TInputDialogBase& dialog, const QString& caption, const QString& icon,
                           const QString& hint, QWidget* parent);

// ---- Places on the screen, where popups and dialogs open

QPoint TopLeftOf(const QWidget* w);
QPoint TopRightOf(const QWidget* w);
QPoint BottomLeftOf(const QWidget* w);
QPoint BottomRightOf(const QWidget* w);
QPoint CenterOf(const QWidget* w);

// F1 opens the window's help topic; true: the key was that. (F11, the hint of the focused
// control, is TInputDialogBase's.)
bool HelpKey(const QKeyEvent* event, const QString& topic);

// ---- Groups

// The menu of the location's tool button: other credentials for the network resource, the
// volume name for the mount point, and Cancel.
struct TDriveMenu
{
    QMenu* Menu = nullptr;
    QAction* Account = nullptr;
    QAction* Volume = nullptr;
};
TDriveMenu NewDriveMenu(QWidget* owner);

// The pages below the age choices: a count with its unit, or a date.
struct TAgePages
{
    QStackedWidget* Pages = nullptr; // 0: the period, 1: the date
    TRangeEdit* Count = nullptr;
    TNumUpDown* UpDown = nullptr;
    QComboBox* Units = nullptr; // days, weeks, months, years
    QDateEdit* Date = nullptr;
};
TAgePages NewAgePages(QWidget* parent);

// Each change of the age fields goes to the logic, through the window's Handle (which takes a
// std::function<void()>), as TimeUnitsChange, CountChange and DateChange.
template<class TSetup, class THandle>
void ConnectAgePages(QObject* owner, const TAgePages& pages, TSetup& setup, THandle handle)
{
    QObject::connect(
        pages.Units, &QComboBox::currentIndexChanged, owner,
        [&setup, handle](int index) { handle([&setup, index] { setup.TimeUnitsChange(index); }); });
    TRangeEdit* count = pages.Count;
    QObject::connect(count, &QLineEdit::textChanged, owner, [&setup, handle, count] {
        handle([&setup, count] { setup.CountChange(int(count->Value())); });
    });
    QObject::connect(pages.Date, &QDateEdit::dateChanged, owner, [&setup, handle](QDate date) {
        handle([&setup, date] { setup.DateChange(DateOfPicker(date)); });
    });
}

// The six age choices of restore and verification, in three rows of two, with the age pages
// below them.
struct TAgeChoice
{
    QRadioButton* All = nullptr; // age mode 0
    QRadioButton* Newer = nullptr; // the even period modes 4 to 10
    QRadioButton* Since = nullptr; // 2
    QRadioButton* Older = nullptr; // the odd period modes 3 to 9
    QRadioButton* Before = nullptr; // 1
    QRadioButton* Date = nullptr; // 11
    TAgePages Pages;

    // The choice that shows the age mode AgeMode.
    QRadioButton* Of(int ageMode) const;
};
TAgeChoice FillAgeChoice(QGroupBox* group);

// As ConnectAgePages, and each choice clicked goes to the logic as AgeRadioClick.
template<class TSetup, class THandle>
void ConnectAgeChoice(QObject* owner, const TAgeChoice& choice, TSetup& setup, THandle handle)
{
    const std::pair<QRadioButton*, int> modes[] {{choice.All, 0},   {choice.Before, 1},
                                                 {choice.Since, 2}, {choice.Older, 3},
                                                 {choice.Newer, 4}, {choice.Date, 11}};
    for (const auto& [button, mode] : modes) {
        const int m = mode;
        QObject::connect(button, &QAbstractButton::clicked, owner,
                         [&setup, handle, m] { handle([&setup, m] { setup.AgeRadioClick(m); }); });
    }
    ConnectAgePages(owner, choice.Pages, setup, handle);
}

// The security copies from the backup and from the synchronisation, with the shield and the
// settings button, filled into Group.
struct TSecCopyGroup
{
    QLabel* BakSec = nullptr;
    QLabel* SyncSec = nullptr;
    TNvButton* Settings = nullptr;
};
TSecCopyGroup FillSecCopyGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& hint);

// The file filter's text and its button, filled into Group.
struct TFilterGroup
{
    QLabel* Text = nullptr;
    TNvButton* Edit = nullptr;
};
TFilterGroup FillFilterGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& hint);

// "Send mail" and the mail settings button, filled into Group.
struct TMailGroup
{
    QCheckBox* Send = nullptr;
    TNvButton* Settings = nullptr;
};
TMailGroup FillMailGroup(TInputDialogBase& dialog, QGroupBox* group, const QString& caption,
                         const QString& hint);

// The log's text, its settings button and "Show", filled into Group.
struct TLogGroup
{
    QLabel* Text = nullptr;
    TNvButton* Settings = nullptr;
    TNvButton* Show = nullptr;
};
TLogGroup FillLogGroup(TInputDialogBase& dialog, QGroupBox* group);

// ---- The window's life

// The host a window works over: the main window's, or one of its own when it has none.
class TWindowHost
{
public:
    explicit TWindowHost(TRestoreHost* host);
    ~TWindowHost();
    TWindowHost(const TWindowHost&) = delete;
    TWindowHost& operator=(const TWindowHost&) = delete;

    TRestoreHost& Host() const { return FHost; }

private:
    std::unique_ptr<TRestoreHost> FOwn;
    TRestoreHost& FHost;
};

// Asks the logic whether the window may close and lets it close; what it raises is shown.
// True: the window closes.
template<class TSetup> bool QueryClose(TSetup& setup)
{
    bool close = false;
    RunShowingError([&setup, &close] {
        if (!setup.FormCloseQuery())
            return;
        setup.FormClose();
        close = true;
    });
    return close;
}

// "Close" ends the window with OK, as does every other way of closing it.
inline int CloseResult(int result)
{
    return result == QDialog::Rejected ? QDialog::Accepted : result;
}

// The window as the entries hold it (TWindow: TRestoreWindow, TVerifyWindow, …): the dialog made
// over the entries' host, and its logic.
template<class TWindow, class TDialog> class TEntryWindow : public TWindow
{
public:
    explicit TEntryWindow(TRestoreHost& host)
        : FDialog(std::make_unique<TDialog>(&host))
    {
    }
    decltype(TDialog::Setup)& WindowSetup() override { return FDialog->Setup; }

private:
    std::unique_ptr<TDialog> FDialog;
};

} // namespace qv
