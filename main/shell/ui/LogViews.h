// The main window's log commands with their windows: the shared text viewer for task logs and
// side logs, the open-file dialog for another log and the date dialog for deleting old logs.
// The main window owns one and calls it from its menu, its pages and "/showlog".
#pragma once

#include "shell/LogFiles.h"

#include <QPointer>

class QWidget;

namespace qv {

class TMainProgram;

// The open-file dialog and the date-selection dialog of the log commands, as windows.
class TWindowLogDialogs : public TLogDialogs
{
public:
    explicit TWindowLogDialogs(QWidget* window);
    bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) override;
    bool SelectDate(QPoint APos, const QString& ATitle, TDateSelection& DateSel) override;

private:
    QPointer<QWidget> FWindow;
};

class TLogViews : public TLogViewer
{
public:
    // The log commands of Window (the parent of the dialogs) over Program; Dialogs: the
    // windows' own when nullptr (tests give their own). While it exists, Program shows the
    // logs it is asked for ("/showlog") here.
    TLogViews(TMainProgram& program, QWidget* window, TLogDialogs* dialogs = nullptr);
    ~TLogViews() override;
    TLogViews(const TLogViews&) = delete;
    TLogViews& operator=(const TLogViews&) = delete;

    // --- what every page uses
    void ShowLog(const QString& ALogName, bool AShowModal) { FFiles.ShowLog(ALogName, AShowModal); }
    void UpdateLogView() override;
    void CloseLogView() override;
    bool SelectLogFile(QString& AName) { return FFiles.SelectLogFile(AName); }

    // --- the menu "Logs" (and the side button "Show log" of the Tools page, the error icon);
    // each a handler: an exception is logged, never let out into the event loop
    void ShowTaskLogClick();
    void DeleteTaskLogClick();
    void ShowOtherLogClick();
    void ShowErrorLogClick();
    void DeleteOldLogsClick();
    void ShowFtpLogClick();
    void DeleteFtpLogClick();
    void ShowMailLogClick();
    void DeleteMailLogClick();

    TLogFiles& Files() { return FFiles; }

    // --- TLogViewer
    void ShowLogFile(TLogViewKind kind, const QString& fileName, bool modal, int codePage) override;

private:
    TMainProgram& FProgram;
    TWindowLogDialogs FOwnDialogs;
    TLogFiles FFiles;
};

} // namespace qv
