// The backup-task page of the main window: the user's list of backup tasks with the comment
// lines that group them, the buttons that keep the list, and the summary of the selected task
// (note, icons, destination with its free space, log, method, last backup, time schedules)
// with the buttons that act on it.
#pragma once

#include "base/Prompts.h"
#include "shell/TaskSummary.h"
#include "task/LogSettings.h"

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPlainTextEdit;

namespace qv {

class TMainPageHost;
class TMainProgram;
class TNvButton;
class TSvgImageList;

// The windows the page opens besides its questions (those go through the prompt service); the
// tests put in a scripted double.
class TBackupPageDialogs
{
public:
    virtual ~TBackupPageDialogs() = default;
    // The open-file dialog for backup task files, at InitialDir with FileName proposed; the
    // chosen files, the last of the dialog's list first; empty when cancelled.
    virtual QStringList OpenTaskFiles(const QString& initialDir, const QString& fileName) = 0;
    // One line of text; true with Text on OK.
    virtual bool InputText(QPoint pos, const QString& title, const QString& desc, QString& text)
        = 0;
    // A comma text edited one entry per line; true with Text on OK.
    virtual bool EditCommaTextLines(QPoint pos, const QString& title, const QString& desc,
                                    QString& text)
        = 0;
    // The log settings of a task; true with both values on OK.
    virtual bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName) = 0;
};

// The suite's dialogs.
class TBackupPageWindowDialogs : public TBackupPageDialogs
{
public:
    QStringList OpenTaskFiles(const QString& initialDir, const QString& fileName) override;
    bool InputText(QPoint pos, const QString& title, const QString& desc, QString& text) override;
    bool EditCommaTextLines(QPoint pos, const QString& title, const QString& desc,
                            QString& text) override;
    bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName) override;
};

// The result of a free-space query: its success, the free and the total bytes.
using TFreeSpaceEnd = std::function<void(bool success, qint64 nFree, qint64 nTotal)>;
// Starts the free-space query of Path, whose result OnEnd receives on the main thread; the
// call it returns abandons the query (its result may still come, and is then dropped).
using TFreeSpaceQuery
    = std::function<std::function<void()>(const QString& path, TFreeSpaceEnd onEnd)>;

// A label that reports a click of the left mouse button.
class TClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The info strip: the state line of the destination in its colour on the panel colour.
class TInfoStrip : public QWidget
{
    Q_OBJECT

public:
    explicit TInfoStrip(QWidget* parent = nullptr);

    QString HintText;
    QColor HintCol;
    // 1 while a free-space query for the shown destination is pending, else 0.
    int Tag = 0;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TBackupPage : public QWidget
{
    Q_OBJECT

public:
    // The page of the main window Host; Dialogs (not owned) null: the suite's dialogs.
    explicit TBackupPage(TMainPageHost& host, TBackupPageDialogs* dialogs = nullptr,
                         QWidget* parent = nullptr);
    ~TBackupPage() override;

    // --- what the main window calls
    // Brings list, selection and summary into line with MyBackups and CurrentTask; whether a
    // line was selected.
    bool SelectCurrentBackupTask();
    // The summary of a list entry (empty: none); whether the task was read.
    bool ShowBackupTaskSummary(const QString& entry);
    // "New", the new backup of a mail profile, "Open".
    void NewTask();
    void NewTbTask();
    void OpenTasks();
    // The editor on CurrentTask at Page ("New" without one).
    void EditCurrentBackupTask(int page);
    // "Edit log settings ..." of the task shown.
    void EditCurrentLog();
    // The open-file dialog for task files: the chosen names joined by "|", the last of the
    // dialog's list first; empty when cancelled.
    QString SelectBackupTaskFiles(bool withCurrent);
    // Where the file dialog for task files opens: the folder of CurrentTask, else the task
    // folder.
    QString TaskDialogDir() const;
    // The task files of the selected task lines, in list order.
    QStringList SelectedTaskFiles() const;
    // The timer that runs the task shown, -1 when none.
    int SchedIndex() const { return FSummary.SchedIndex; }
    const TTaskSummary& Summary() const { return FSummary; }

    // --- what the window wires
    // "Start backup" with the corner of the button for its questions.
    std::function<void(QPoint pos)> StartBackups;
    // "Add time schedule": a new slot for the task (the slot page's own routine).
    std::function<bool(QPoint pos, const QString& taskName, bool noPrompt)> AddSchedule;
    // The free-space query; by default a thread of its own that is never waited for.
    TFreeSpaceQuery StartFreeSpaceQuery;

    // --- the controls
    QLabel* laMyBackups;
    QListWidget* lbMyBackups;
    TNvButton* bbBuNew;
    TNvButton* bbBuOpen;
    TNvButton* bbComment;
    TNvButton* bbBuSort;
    TNvButton* bbBuUp;
    TNvButton* bbBuDown;
    TNvButton* bbBuRemove;
    TNvButton* bbBuRemAll;
    QAction* pmiCreateNew;
    QAction* pmiNewTb;
    QWidget* paBackupInfo;
    QLabel* laSelTask;
    QLabel* laBackupName;
    QPlainTextEdit* meBackupDesc;
    TClickLabel* imgMode;
    TClickLabel* imgSec;
    TClickLabel* imgMail;
    TClickLabel* imgExec;
    TClickLabel* imgUser;
    TClickLabel* imgSched;
    QLabel* laBuDest;
    QLineEdit* edBuDest;
    TInfoStrip* pbInfo;
    TClickLabel* paTaskLog;
    QLabel* laBuMethod;
    QLabel* laBuSync;
    QLabel* laLastBuTime;
    QLabel* laTimeSched;
    QListWidget* lbTimeSched;
    TNvButton* bbBuAddSchedule;
    TNvButton* bbBuEditSchedule;
    TNvButton* bbBuEdit;
    TNvButton* bbBuStart;
    TNvButton* bbBuViewLog;
    TNvButton* bbBuScheduler;
    TNvButton* bbBuShortcut;

signals:
    // The task buttons follow the summary; the main menu's "Start selected backup tasks" and
    // "Edit selected backup task" follow this.
    void TaskButtonsEnabled(bool hasTask);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The list's click: the summary of the focused line (none when no line is focused).
    void lbMyBackupsClick();

private:
    // --- handlers
    void lbMyBackupsDblClick();
    void bbCommentClick();
    void bbBuSortClick();
    void MoveClick(bool down);
    void bbBuRemoveClick();
    void bbBuRemAllClick();
    void meBackupDescDblClick();
    void EditLogSettings();
    void bbBuAddScheduleClick();
    void bbBuEditScheduleClick();
    void bbBuStartClick();
    void bbBuViewLogClick();
    void bbBuSchedulerClick();
    void bbBuShortcutClick();

    // The list box anew from MyBackups.
    void FillList();
    QList<int> SelectedLines() const;
    void SelectLines(const QList<int>& lines, int focused);
    void ShowTaskNote();
    void ShowIcons();
    void EnableBackupTaskButtons(bool hasTask);
    void AbandonFreeSpaceQuery();
    // The end of free-space query Query.
    void NetVolThreadTerminate(int query, bool success, qint64 nFree, qint64 nTotal);
    // The task added to the list as AddBackupTask does, made CurrentTask, selected.
    void TakeNewTask(const QString& taskFile);
    // Where the questions of a button appear: its bottom-left corner.
    static QPoint BelowButton(const QWidget* button);
    // Runs a handler; an error of it is shown, never passed to the event loop.
    void Guarded(const std::function<void()>& handler);

    TMainPageHost& FHost;
    TMainProgram& FProgram;
    TBackupPageWindowDialogs FOwnDialogs;
    TBackupPageDialogs* FDialogs;
    TSvgImageList* FImages;
    TSvgImageList* FIcons;
    TTaskSummary FSummary;
    // The pending free-space query: its number (0: none) and how to abandon it.
    int FNetVolQuery = 0;
    int FLastQuery = 0;
    std::function<void()> FAbandonQuery;
};

} // namespace qv
