// Doubles of what the task editor's logic asks of its window: a view that records what it was
// asked to show and answers the busy window's Cancel as scripted, and a check of an entry's
// counts. Header-only: link qv_editor to use it.
#pragma once

#include "editor/BackupEditor.h"
#include "task/TaskData.h"

#include "TestUtils.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace qv::test {

class TRecordingEditorView : public TEditorView
{
public:
    bool IsEditorVisible() const override { return Visible; }
    void ShowBusyStatus(const QString& titel, const QString& stat2, bool allowBreak,
                        int /*aInterval*/) override
    {
        Calls << QStringLiteral("busy %1|%2|%3")
                     .arg(titel, stat2, allowBreak ? QStringLiteral("cancel") : QString());
        Busy = true;
    }
    void HideBusyStatus() override
    {
        Calls << QStringLiteral("unbusy");
        Busy = false;
    }
    void BusyStatusText(int index, const QString& text) override
    {
        if (index == 2)
            Found = text;
        ++StatusLines;
    }
    bool BusyStopped() const override
    {
        return StopAfterLines >= 0 && StatusLines >= StopAfterLines;
    }
    void ProcessMessages() override
    {
        ++Passes;
        if (OnPass)
            OnPass();
    }
    void EnableSave(bool enabled) override { SaveEnabled = enabled; }
    void ShowTaskCaption(const QString& label, const QString& hint) override
    {
        Caption = label;
        CaptionHint = hint;
    }
    void ShowMainPage(TEditorPage page) override
    {
        Calls << QStringLiteral("main %1").arg(int(page));
        MainPage = page;
    }
    TEditorPage CurrentMainPage() const override { return MainPage; }
    void ShowSelectionPage(TSelectionPage page) override
    {
        Calls << QStringLiteral("selection %1").arg(int(page));
    }
    void ShowToolsPage(TToolsPage page) override
    {
        Calls << QStringLiteral("tools %1").arg(int(page));
    }
    QPoint AnchorPos(TEditorAnchor anchor) const override { return QPoint(int(anchor), 0); }

    bool Visible = true;
    TEditorPage MainPage = epDirectories;
    bool Busy = false;
    bool SaveEnabled = false;
    // The busy window's Cancel counts as pressed once this many status lines were written
    // (-1: never).
    int StopAfterLines = -1;
    int StatusLines = 0;
    int Passes = 0;
    std::function<void()> OnPass;
    QString Found;
    QString Caption;
    QString CaptionHint;
    QStringList Calls;
};

// Every item's Index is its position, and the entry's totals are the sums of its items.
inline void ExpectConsistent(const TExtensionList& e)
{
    int count[2] = {0, 0};
    qint64 bytes[2] = {0, 0};
    int side = 0;
    for (const TTypeList* list : {&e.Include, &e.Exclude}) {
        for (int i = 0; i < list->Count(); ++i) {
            ASSERT_NE(list->Data(i), nullptr) << side << " " << i;
            EXPECT_EQ(list->Data(i)->Index, i) << Str((*list)[i]);
            count[side] += list->Data(i)->FileCount;
            bytes[side] += list->Data(i)->SizeCount;
        }
        ++side;
    }
    EXPECT_EQ(e.ICount, count[0]);
    EXPECT_EQ(e.IBytes, bytes[0]);
    EXPECT_EQ(e.ECount, count[1]);
    EXPECT_EQ(e.EBytes, bytes[1]);
}

} // namespace qv::test
