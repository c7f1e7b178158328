// The Tools page of the main window: a column of buttons for the restore, verify and cleanup
// sub-pages and the log, and on each sub-page the list of recent tasks of its kind with the
// buttons that keep it, the summary of the selected task and the buttons that act on it. The
// logic is the program's TToolTasks; the page only shows it and hands the clicks over.
#pragma once

#include "shell/ToolTasks.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace qv {

class TMainPageHost;
class TNvButton;
class TSvgImageList;

// The controls of one sub-page (restore, verify or cleanup).
struct TToolSubPage
{
    TMainPage Kind = mpRestore;
    QWidget* Page = nullptr;
    QListWidget* List = nullptr;
    TNvButton* New = nullptr;
    TNvButton* Open = nullptr;
    TNvButton* Sort = nullptr;
    TNvButton* Up = nullptr;
    TNvButton* Down = nullptr;
    TNvButton* Remove = nullptr;
    TNvButton* RemAll = nullptr;
    QLineEdit* TaskName = nullptr;
    QLabel* Heading = nullptr;
    QLineEdit* From = nullptr;
    QLabel* ToCaption = nullptr;
    QLineEdit* To = nullptr;
    QLabel* Info = nullptr;
    TNvButton* Edit = nullptr;
    TNvButton* Start = nullptr;
    TNvButton* Schedule = nullptr;
    TNvButton* Shortcut = nullptr;
};

class TToolTasksPage : public QWidget, public TToolsView
{
    Q_OBJECT

public:
    // The page of the main window Host; it is the view of the program's TToolTasks while it
    // lives.
    explicit TToolTasksPage(TMainPageHost& host, QWidget* parent = nullptr);
    ~TToolTasksPage() override;

    // --- TToolsView
    void ShowSubPage(TMainPage kind, const QString& title) override;
    TMainPage ShownSubPage() const override;
    void ShowList(TMainPage kind, const QStringList& entries, int selected) override;
    void ShowSummary(TMainPage kind, const TToolSummary& summary) override;
    QPoint Anchor(TMainPage kind, TToolAnchor anchor) const override;
    QStringList OpenTaskFiles(const TOpenToolRequest& request) override;

    // The file dialog; tests put in their own (the chosen files in the dialog's order).
    std::function<QStringList(const TOpenToolRequest& request)> OpenFilesDialog;

    const TToolSubPage& SubPage(TMainPage kind) const;

    // --- the controls
    QWidget* ToolButtons;
    QToolButton* sbRestore;
    QToolButton* sbVerify;
    QToolButton* sbCleanup;
    QToolButton* sbViewLog;
    QStackedWidget* pcTools;
    TToolSubPage tsRestore, tsVerify, tsCleanup;
    // The named controls of the restore sub-page (the others are reached by SubPage).
    QListWidget* lbMyRestores;
    QListWidget* lbMyVerify;
    QListWidget* lbMyCleanup;

private:
    void BuildSubPage(TToolSubPage& page);
    TToolSubPage& SubPageOf(TMainPage kind);
    // Runs a command of the logic; an error of it is shown, never passed to the event loop.
    void Guarded(const std::function<void()>& handler);
    // The logic's ListClick for Row of Kind's list, once the list's signal is over.
    void QueueListClick(TMainPage kind, int row);

    TMainPageHost& FHost;
    TToolTasks& FTools;
    TSvgImageList* FImages;
    // Lists filled by the program block the list's signals: only the user's clicks count.
    bool FFilling = false;
};

} // namespace qv
