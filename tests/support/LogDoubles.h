// Doubles of the windows the log commands use: a viewer that records what it was asked to show
// and close, and dialogs answered from a script. Header-only: link qv_shell to use it.
#pragma once

#include "shell/LogFiles.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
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

} // namespace qv::test
