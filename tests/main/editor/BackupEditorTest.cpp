// The task editor's own parts over a task read and written again: what the pages show of a task
// they did not change must be what is saved.

#include "editor/BackupEditor.h"
#include "base/IniFileUtils.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TaskFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Every key of every section of a task file, as "section/key=value"; in the zip layouts
// without the two boxes the page unchecks there ("Copy creation time", "as zip"), which those
// layouts never use.
QStringList KeysOf(const QString& fileName, bool zipLayout = false)
{
    const auto ini = TUnicodeIniFile::CreateForRead(fileName);
    QStringList keys;
    for (const QString& section : ini->ReadSections()) {
        if (section == u"Unicode"_s)
            continue;
        for (const QString& line : ini->ReadSectionValues(section)) {
            if (zipLayout && section == u"Global"_s
                && (line.startsWith(u"CreationTime="_s) || line.startsWith(u"CompressAsZip="_s)))
                continue;
            keys << section + u'/' + line;
        }
    }
    keys.sort();
    return keys;
}

TEST(BackupEditorTest, ATaskOpenedAndSavedUnchangedKeepsItsSettings)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = QDir(tmp.path()).canonicalPath();
    const QString src = base + u"/src"_s;
    const QString src2 = base + u"/src2"_s;
    QDir().mkpath(src + u"/sub"_s);
    QDir().mkpath(src2);
    const QJsonArray sources {test::SourceFixture(src), test::SourceFixture(src2)};
    // By position: what each task sets besides its sources and destination.
    const QJsonObject cases[] = {
        {{u"layout"_s, 1}, {u"method"_s, u"full"_s}, {u"verify"_s, true}},
        {{u"layout"_s, 0}, {u"method"_s, u"incremental"_s}, {u"only_arch"_s, true}},
        {{u"layout"_s, 0},
         {u"sync"_s, QJsonObject {{u"mode"_s, 3}, {u"before"_s, true}}},
         {u"sync_security"_s, QJsonObject {{u"files"_s, true}}},
         {u"security"_s, QJsonObject {{u"files"_s, true}}}},
        {{u"layout"_s, 4}, {u"form"_s, u"zip"_s}, {u"encrypt"_s, 3}, {u"zip_size"_s, 650 * 1048576}},
        {{u"layout"_s, 6}, {u"form"_s, u"gzip"_s}, {u"encrypt"_s, 1}, {u"delete_source"_s, true}},
        {{u"layout"_s, 5}, {u"zip_name"_s, u"Root-%date%"_s}},
        // An FTP task whose server is not set yet stays one (nothing asks while it is shown).
        {{u"layout"_s, 1}, {u"ftp"_s, true}},
        {{u"layout"_s, 1},
         {u"log"_s, QJsonObject {{u"mode"_s, 2 | 4 | 128}, {u"name"_s, u"mine.log"_s}}},
         {u"copy_permissions"_s, true},
         {u"creation_time"_s, false}},
    };
    int n = 0;
    for (QJsonObject desc : cases) {
        SCOPED_TRACE(n);
        desc[u"destination"_s] = base + u"/dest"_s;
        desc[u"sources"_s] = sources;
        const QString file = base + u"/task%1.buj"_s.arg(n);
        const QString saved = base + u"/saved%1.buj"_s.arg(n++);
        test::WriteTaskFixture(file, desc);

        test::TScriptedPromptService prompts;
        TTaskData task;
        test::TRecordingEditorView view;
        view.Visible = false;
        TBackupEditor editor(task, view);
        task.SetEditor(&editor);
        task.SetTaskDefaults();
        ASSERT_TRUE(task.ReadTaskFile(file, true, iaNone));
        // The first saving writes the file in our own form; the second must write the same.
        ASSERT_TRUE(task.WriteTaskFile(saved));
        const bool zip = desc[u"layout"_s].toInt() > 3;
        const QStringList first = KeysOf(saved, zip);
        TTaskData again;
        test::TRecordingEditorView view2;
        view2.Visible = false;
        TBackupEditor editor2(again, view2);
        again.SetEditor(&editor2);
        again.SetTaskDefaults();
        ASSERT_TRUE(again.ReadTaskFile(saved, true, iaNone));
        ASSERT_TRUE(again.WriteTaskFile(saved));
        EXPECT_EQ(KeysOf(saved, zip), first);
        // And what was read is what the fixture set.
        TTaskData plain;
        plain.SetTaskDefaults();
        ASSERT_TRUE(plain.ReadTaskFile(file, true, iaNone));
        const QString plainSaved = base + u"/plain.buj"_s;
        ASSERT_TRUE(plain.WriteTaskFile(plainSaved));
        EXPECT_EQ(first, KeysOf(plainSaved, zip));
        task.SetEditor(nullptr);
        again.SetEditor(nullptr);
    }
}

} // namespace
} // namespace qv
