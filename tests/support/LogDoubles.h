// Doubles of the windows the log commands use: a viewer that records what it was asked to show
// and close, dialogs answered from a script, and a program over recording doubles with a log
// folder of its own. Header-only: link qv_shell to use it.
#pragma once

#include "ShellDoubles.h"

#include "base/BuConsts.h"
#include "shell/LogFiles.h"
#include "shell/MainProgram.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qv::test {

class TRecordingLogViewer : public TLogViewer
{
public:
    struct TShown
    {
        TLogViewKind Kind;
        QString FileName;
        bool Modal;
        int CodePage;
    };
    void ShowLogFile(TLogViewKind kind, const QString& fileName, bool modal, int codePage) override
    {
        Calls << QStringLiteral("show %1").arg(fileName);
        Shown.push_back({kind, fileName, modal, codePage});
    }
    void CloseLogView() override { Calls << QStringLiteral("close"); }
    void UpdateLogView() override { Calls << QStringLiteral("update"); }

    QStringList Calls;
    std::vector<TShown> Shown;
};

class TScriptedLogDialogs : public TLogDialogs
{
public:
    // The files the open-file dialog answers with, first to last; an empty text or an empty
    // script cancels it.
    std::deque<QString> Files;
    std::vector<TOpenLogRequest> OpenRequests;
    // The date dialog: what it does to the selection before it answers DateAnswer.
    std::function<void(TDateSelection&)> EditDate;
    bool DateAnswer = false;
    QStringList DateTitles;
    std::vector<TDateSelection> DatesShown;

    bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) override
    {
        OpenRequests.push_back(request);
        if (Files.empty())
            return false;
        const QString file = Files.front();
        Files.pop_front();
        if (file.isEmpty())
            return false;
        fileName = file;
        return true;
    }
    bool SelectDate(QPoint /*APos*/, const QString& ATitle, TDateSelection& DateSel) override
    {
        DateTitles << ATitle;
        DatesShown.push_back(DateSel);
        if (!DateAnswer)
            return false;
        if (EditDate)
            EditDate(DateSel);
        return true;
    }
};

// A program over recording doubles whose log folder is "logs/" below Dir, with the program's own
// log in it; the settings it changes are put back when it goes.
class TLogFolderProgram
{
public:
    explicit TLogFolderProgram(const QString& dir, std::function<TDateTime()> clock = {})
        : LogDir(dir + QStringLiteral("/logs/"))
        , FSavedSettings(ProgramSettings)
        , FSavedLogName(ProgramLogName)
    {
        QDir().mkpath(LogDir);
        ProgramSettings.Directories.LogDir = LogDir;
        ProgramLogName = LogDir + QStringLiteral("Qarvon.log");
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        env.Clock = std::move(clock);
        Program = std::make_unique<TMainProgram>(std::move(env));
    }
    ~TLogFolderProgram()
    {
        Program.reset();
        ProgramSettings = FSavedSettings;
        ProgramLogName = FSavedLogName;
    }
    TLogFolderProgram(const TLogFolderProgram&) = delete;
    TLogFolderProgram& operator=(const TLogFolderProgram&) = delete;

    const QString LogDir;
    TRecordingView View;
    TRecordingServices Services;
    TScriptedJobRunner Jobs;
    std::unique_ptr<TMainProgram> Program;

private:
    TQvSettings FSavedSettings;
    QString FSavedLogName;
};

} // namespace qv::test
