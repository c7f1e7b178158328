// Doubles of what the task-file operations ask: an editor that records its refreshes and answers
// from a script, file dialogs that answer from a script and keep the requests, and a recent-task
// list with the history list's order. Header-only.
#pragma once

#include "task/TaskFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace qv::test {

using namespace Qt::StringLiterals;

class TRecordingTaskFileEditor : public TTaskFileEditor
{
public:
    // Answers of AskSaveChanges, first to last; an empty script allows.
    std::deque<int> SaveChangesAnswers;
    // Answers of the folder picker, first to last: a folder, or none for Cancel. An empty
    // script cancels.
    std::deque<std::optional<QString>> Folders;
    // The start folders and titles the picker was shown with.
    QStringList BrowseStarts, BrowseTitles;
    // Every refresh and state change, by name ("caption:2", "status:1", "tools", ...).
    QStringList Calls;
    int Scans = 0;

    int AskSaveChanges() override
    {
        Calls << u"ask-save"_s;
        if (SaveChangesAnswers.empty())
            return 0;
        const int answer = SaveChangesAnswers.front();
        SaveChangesAnswers.pop_front();
        return answer;
    }
    bool BrowseDirectory(const QString& aTitle, bool, bool, const QString&, QString& dir) override
    {
        BrowseTitles << aTitle;
        BrowseStarts << dir;
        if (Folders.empty() || !Folders.front()) {
            if (!Folders.empty())
                Folders.pop_front();
            return false;
        }
        dir = *Folders.front();
        Folders.pop_front();
        return true;
    }
    void ChangeEditStatus(TEditStatus status) override
    {
        Calls << u"status:"_s + QString::number(status);
    }
    void UpdateTaskCaption(TACaptionType kind) override
    {
        Calls << u"caption:"_s + QString::number(kind);
    }
    void ShowToolsPage() override { Calls << u"tools"_s; }
    void ShowSelectionPage() override { Calls << u"selection"_s; }
    void ShowFileTotals() override { Calls << u"totals"_s; }
    void ScanSourceDir(TExtensionList&) override { ++Scans; }

    // The last status the editor was given; -1 when none.
    int LastStatus() const
    {
        for (qsizetype i = Calls.size() - 1; i >= 0; --i)
            if (Calls[i].startsWith(u"status:"_s))
                return Calls[i].mid(7).toInt();
        return -1;
    }
};

class TScriptedTaskFileDialogs : public TTaskFileDialogs
{
public:
    // Answers of the open and save dialogs, first to last: a file, or none for Cancel. An empty
    // script cancels.
    std::deque<std::optional<QString>> Files;
    // A save dialog without a scripted file takes its proposal in its folder (as a user who
    // only presses Save).
    bool AcceptProposal = false;
    std::vector<TFileRequest> Requests;
    // New passwords, first to last; an empty script cancels.
    std::deque<QString> NewPasswords;
    QStringList PasswordTitles;
    // The ticks of the list picker; none cancels it. The items it was shown are kept.
    std::optional<QList<bool>> Ticks;
    QStringList ListItems;

    bool OpenFile(const TFileRequest& request, QString& fileName) override
    {
        return Next(request, fileName, false);
    }
    bool SaveFile(const TFileRequest& request, QString& fileName) override
    {
        return Next(request, fileName, true);
    }
    bool NewPassword(QPoint, const QString& title, int, QString& pwd) override
    {
        PasswordTitles << title;
        if (NewPasswords.empty())
            return false;
        pwd = NewPasswords.front();
        NewPasswords.pop_front();
        return true;
    }
    bool SelectListEntries(QPoint, const QString&, const QString&, const QString&,
                           const QStringList& items, QList<bool>& ticked) override
    {
        ListItems = items;
        if (!Ticks)
            return false;
        ticked = *Ticks;
        return true;
    }

private:
    bool Next(const TFileRequest& request, QString& fileName, bool save)
    {
        Requests.push_back(request);
        if (Files.empty()) {
            if (save && AcceptProposal && !request.FileName.isEmpty()) {
                fileName = request.InitialDir + u'/' + request.FileName;
                return true;
            }
            return false;
        }
        const std::optional<QString> answer = Files.front();
        Files.pop_front();
        if (!answer)
            return false;
        fileName = *answer;
        return true;
    }
};

// Entries compared without regard to case; an added entry goes to the top.
class TRecordingRecentTasks : public TRecentTaskList
{
public:
    QStringList Items;

    void AddString(const QString& s) override
    {
        if (s.isEmpty())
            return;
        RemString(s);
        Items.prepend(s);
    }
    void RemString(const QString& s) override
    {
        Items.removeIf(
            [&](const QString& item) { return item.compare(s, Qt::CaseInsensitive) == 0; });
    }
};

} // namespace qv::test
