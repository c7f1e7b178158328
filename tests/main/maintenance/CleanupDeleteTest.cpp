#include "maintenance/CleanupDelete.h"

#include "base/ExitStatus.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupOptions.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreSetup.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteFile;

// The exit statuses the deletion set, in order.
class TExitHost : public TRestoreHost
{
public:
    QList<int> Codes;
    int ExitCode() const override { return Codes.isEmpty() ? int(exOK) : Codes.last(); }
    void SetExitCode(int code) override { Codes << code; }
};

// Keeps every status line, and stops the run once StopAfter entries were handled.
class TDeleteProgress : public test::TFakeProgress
{
public:
    QStringList StatusLines;
    int StopAfter = -1;
    // Called as each selected entry is about to go, with the number of entries announced.
    std::function<void(int)> OnPrompt;
    int Prompts = 0;

    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override
    {
        TFakeProgress::UpdatePrompt(source, hint, prompt, fileSize);
        ++Prompts;
        if (OnPrompt)
            OnPrompt(Prompts);
    }

    void WriteStatus(int index, const QString& text) override
    {
        TFakeProgress::WriteStatus(index, text);
        if (index != 1)
            return;
        StatusLines << text;
        if (StatusLines.size() == StopAfter)
            FStopped = true;
    }
};

// The hook of the walks for one test: set while the object lives.
class THookScope
{
public:
    explicit THookScope(std::function<void(const QByteArray&)> onListed)
    {
        Current() = std::move(onListed);
        CleanupFolderListedHook = [](const QByteArray& relative) { Current()(relative); };
    }
    ~THookScope()
    {
        CleanupFolderListedHook = nullptr;
        Current() = nullptr;
    }
    THookScope(const THookScope&) = delete;
    THookScope& operator=(const THookScope&) = delete;

private:
    static std::function<void(const QByteArray&)>& Current()
    {
        static std::function<void(const QByteArray&)> f;
        return f;
    }
};

mode_t ModeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << Str(path);
}

// Every entry below Dir, sorted: folders end with "/", links with "@" (never entered).
QStringList Tree(const QString& dir, const QString& prefix = QString())
{
    QStringList all;
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString rel = prefix + fi.fileName();
        if (fi.isSymLink()) {
            all << rel + u'@';
        } else if (fi.isDir()) {
            all << rel + u'/';
            all << Tree(fi.filePath(), rel + u'/');
        } else {
            all << rel;
        }
    }
    return all;
}

// A cleaned folder "backup/" in a temporary folder, the engine over a recording log and
// display, and the list the deletion works through.
struct TDeletion
{
    QTemporaryDir Tmp;
    QString Base = Tmp.path();
    QString Root = Base + u"/backup/"_s;
    TCleanupOptions Options;
    TCleanupEngine Engine {Options};
    test::TRecordingLog Log;
    TDeleteProgress Progress;
    TExitHost Host;
    TFileTransferList List;
    TCleanupCounters Counters;

    TDeletion()
    {
        EXPECT_TRUE(Tmp.isValid());
        EXPECT_TRUE(QDir().mkpath(Root));
        Engine.SetLog(&Log);
        Engine.SetProgress(&Progress);
    }

    QString P(const QString& rel) const { return Root + rel; }
    void File(const QString& rel, mode_t mode = 0644)
    {
        ASSERT_NO_FATAL_FAILURE(WriteFile(P(rel), rel.toUtf8(), mode));
    }
    void Folder(const QString& rel) { ASSERT_TRUE(QDir().mkpath(P(rel))) << Str(rel); }
    void Link(const QString& rel, const QString& target)
    {
        ASSERT_TRUE(QFile::link(target, P(rel))) << Str(rel);
    }
    // An entry as the scan adds it: the display name, the full path, selected or not.
    void Add(TFileType type, const QString& rel, bool selected = true)
    {
        List.AddItem(rel, type, P(rel), QString(), 0, 0, 0, 1, 1, false, false, false, selected);
    }
    void DeleteFiles(bool trash = false)
    {
        TLocalCleanupDeletion(Engine, Host, Root).DeleteSelectedFiles(List, trash, Counters);
    }
    void DeleteDirs(bool trash = false)
    {
        TLocalCleanupDeletion(Engine, Host, Root).DeleteSelectedDirs(List, trash, Counters);
    }
    QStringList Remaining() const { return Tree(Root); }

    // The entry of the line Text (normal or error line), null when none.
    const test::TRecordingLog::TEntry* Line(const QString& text) const
    {
        for (const auto& e : Log.Entries)
            if (e.Text == text)
                return &e;
        return nullptr;
    }
    QString AllLines() const { return Log.Lines().join(u'\n'); }
};

QString WithoutTrailing(const QString& path)
{
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

QString Quoted(const QString& format, const QString& path)
{
    return QString(format).replace(u"%s"_s, path);
}

// The freedesktop trash of the test program's private home, emptied.
QString EmptiedTrash()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Never the machine's own trash: the test program runs with its home in a temporary folder.
    EXPECT_TRUE(data.startsWith(QDir::tempPath())) << Str(data);
    const QString trash = data + u"/Trash"_s;
    QDir(trash).removeRecursively();
    return trash;
}

// What trash-list shows: the original paths below Base, sorted.
QStringList TrashListed(const QStringList& bases)
{
    const QString tool = QStandardPaths::findExecutable(u"trash-list"_s);
    if (tool.isEmpty())
        return {u"no trash-list"_s};
    QStringList paths;
    for (const QString& line : QString::fromUtf8(test::RunTool(tool, {})).split(u'\n')) {
        // "2024-03-01 12:00:00 /path"
        const QStringList parts = line.split(u' ');
        const QString path = parts.mid(2).join(u' ');
        for (const QString& base : bases)
            if (parts.size() >= 3 && path.startsWith(base + u'/'))
                paths << path;
    }
    paths.sort();
    return paths;
}

// The key Path of a ".trashinfo" record.
QString TrashInfoPath(const QString& infoFile)
{
    const QByteArray text = test::ReadIfExists(infoFile);
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("Path="))
            return QUrl::fromPercentEncoding(line.mid(5));
    return QString();
}

// The selected files go, the others and the non-file entries of the list stay; afterwards the
// folders that became empty go bottom-up, the cleaned folder too, as the two options allow.
TEST(CleanupDelete, FilesModeDeletesSelectedFilesAndEmptiedFolders)
{
    struct TCase
    {
        const char* Name;
        bool EmptyDirs;
        bool EmptyRoot;
        bool KeepOne; // an unselected file keeps the cleaned folder
        QStringList Remaining; // "-" when the cleaned folder itself is gone
    };
    const TCase cases[] = {
        {"folders go", false, false, true, {u"c/"_s, u"c/new.txt"_s, u"keep.txt"_s}},
        {"folders stay",
         true,
         false,
         true,
         {u"a/"_s, u"a/b/"_s, u"c/"_s, u"c/new.txt"_s, u"d/"_s, u"keep.txt"_s}},
        {"root kept anyway", false, true, true, {u"c/"_s, u"c/new.txt"_s, u"keep.txt"_s}},
        {"root goes", false, false, false, {u"-"_s}},
        {"root retained", false, true, false, {}},
        {"all retained", true, true, false, {u"a/"_s, u"a/b/"_s, u"c/"_s, u"d/"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeletion t;
        t.Options.EmptyDirs = c.EmptyDirs;
        t.Options.EmptyRoot = c.EmptyRoot;
        t.File(u"a/b/old1.txt"_s);
        t.File(u"a/old2.txt"_s, 0444); // read-only, in a writable folder
        t.File(u"c/old3.txt"_s);
        t.Folder(u"d"_s);
        if (c.KeepOne) {
            t.File(u"keep.txt"_s);
            t.File(u"c/new.txt"_s);
        }
        t.List.AddItem(u"backup"_s, ftRoot, t.Root, 0, 0, 0);
        t.Add(ftDir, u"a"_s); // a selected folder entry is no file to delete
        t.Add(ftFile, u"a/old2.txt"_s);
        t.Add(ftDir, u"a/b"_s);
        t.Add(ftFile, u"a/b/old1.txt"_s);
        t.Add(ftDir, u"c"_s);
        t.Add(ftFile, u"c/old3.txt"_s);
        if (c.KeepOne)
            t.Add(ftFile, u"c/new.txt"_s, false);
        t.DeleteFiles();

        if (c.Remaining == QStringList {u"-"_s}) {
            EXPECT_FALSE(QFileInfo::exists(t.Root)) << Str(t.Remaining().join(u' '));
        } else {
            EXPECT_EQ(t.Remaining(), c.Remaining);
        }
        EXPECT_EQ(t.Counters.Files, 3u);
        EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
        EXPECT_TRUE(t.Host.Codes.isEmpty());
        const auto* deleted
            = t.Line(u"      "_s + Quoted(u"File was deleted: \"%s\""_s, u"a/b/old1.txt"_s));
        ASSERT_NE(deleted, nullptr) << Str(t.AllLines());
        EXPECT_EQ(deleted->Mode, 2);
        EXPECT_EQ(t.Progress.StatusLines.last(), u"3 files deleted"_s);
        EXPECT_EQ(t.Progress.Prompt, u"c/old3.txt"_s);

        const bool pass = t.Line(u"   => Delete empty directories"_s) != nullptr;
        EXPECT_EQ(pass, !c.EmptyDirs);
        const QString root = t.Base + u"/backup"_s;
        if (!c.EmptyDirs) {
            const auto* removed = t.Line(
                u"      "_s + Quoted(u"Empty directory was deleted: \"%s\""_s, root + u"/a/b"_s));
            ASSERT_NE(removed, nullptr) << Str(t.AllLines());
            EXPECT_EQ(removed->Mode, 3);
        }
        if (!c.EmptyDirs && c.EmptyRoot && !c.KeepOne) {
            EXPECT_NE(t.Line(u"      Directory is not empty: \""_s + root + u"\" (No files)"_s),
                      nullptr)
                << Str(t.AllLines());
        }
        if (!c.EmptyDirs && c.KeepOne) {
            EXPECT_NE(t.Line(u"      Directory is not empty: \""_s + root + u"/c\" (1 file)"_s),
                      nullptr)
                << Str(t.AllLines());
        }
    }
}

// A file that is gone already is an error with the system's reason; the run goes on.
TEST(CleanupDelete, FileThatCannotBeDeletedIsAnError)
{
    TDeletion t;
    t.File(u"x/there.txt"_s);
    t.Add(ftFile, u"x/gone.txt"_s);
    t.Add(ftFile, u"x/there.txt"_s);
    t.DeleteFiles();
    EXPECT_EQ(t.Counters.Files, 1u);
    EXPECT_EQ(t.Counters.Errors, 1u);
    const auto* e = t.Line(u"C: "_s + Quoted(u"Error deleting file: \"%s\""_s, u"x/gone.txt"_s));
    ASSERT_NE(e, nullptr) << Str(t.AllLines());
    EXPECT_TRUE(e->IsError);
    EXPECT_EQ(e->Details.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(t.P(u"x"_s)));
    // A failed file is no reason for the exit status: the run decides by the error count.
    EXPECT_TRUE(t.Host.Codes.isEmpty());
}

// Cancel skips the remaining entries, and the empty-folder pass then removes nothing.
TEST(CleanupDelete, CancelSkipsTheRest)
{
    TDeletion t;
    for (const QString& rel : {u"a/1.txt"_s, u"b/2.txt"_s, u"c/3.txt"_s}) {
        t.File(rel);
        t.Add(ftFile, rel);
    }
    t.Progress.StopAfter = 1;
    t.DeleteFiles();
    EXPECT_EQ(t.Counters.Files, 1u);
    EXPECT_EQ(t.Remaining(), (QStringList {u"a/"_s, u"b/"_s, u"b/2.txt"_s, u"c/"_s, u"c/3.txt"_s}));
    EXPECT_EQ(t.Progress.StatusLines.size(), 1);
}

// Three root folders: each goes with everything in it, counted in the status line; with
// "Retain empty root directories" each stays, emptied.
TEST(CleanupDelete, RootFoldersGoWithTheirTrees)
{
    for (const bool retain : {false, true}) {
        SCOPED_TRACE(retain ? "retained" : "removed");
        TDeletion t;
        t.Options.EmptyRoot = retain;
        t.File(u"A/1.txt"_s);
        t.File(u"A/sub/deeper/2.txt"_s, 0444);
        t.File(u"A/.hidden"_s);
        t.Folder(u"B"_s);
        t.File(u"C/3.txt"_s);
        t.File(u"keep/4.txt"_s);
        t.Add(ftDir, u"A"_s);
        t.Add(ftDir, u"B"_s);
        t.Add(ftDir, u"keep"_s, false);
        t.Add(ftDir, u"C"_s);
        t.Counters.Dirs = 7;
        t.DeleteDirs();

        const QStringList kept = {u"keep/"_s, u"keep/4.txt"_s};
        const QStringList emptied = {u"A/"_s, u"B/"_s, u"C/"_s};
        EXPECT_EQ(t.Remaining(), retain ? emptied + kept : kept);
        EXPECT_EQ(t.Counters.Dirs, 3u);
        EXPECT_EQ(t.Counters.Files, 4u);
        EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
        EXPECT_TRUE(t.Host.Codes.isEmpty());
        EXPECT_EQ(t.Progress.StatusLines,
                  (QStringList {u"1 directories deleted"_s, u"2 directories deleted"_s,
                                u"3 directories deleted"_s}));
        const auto* a = t.Line(u"      "_s + Quoted(u"Directory was deleted: \"%s\""_s, u"A"_s)
                               + u" (3 files)"_s);
        ASSERT_NE(a, nullptr) << Str(t.AllLines());
        EXPECT_EQ(a->Mode, 2);
        EXPECT_NE(t.Line(u"      "_s + Quoted(u"Directory was deleted: \"%s\""_s, u"B"_s)
                         + u" (No files)"_s),
                  nullptr);
        EXPECT_NE(t.Line(u"   => Subdirectory: C"_s), nullptr);
        const auto* file
            = t.Line(u"      "_s + Quoted(u"File was deleted: \"%s\""_s, u"A/sub/deeper/2.txt"_s));
        ASSERT_NE(file, nullptr) << Str(t.AllLines());
        EXPECT_EQ(file->Mode, 3);
        EXPECT_NE(t.Line(u"      "_s
                         + Quoted(u"Empty directory was deleted: \"%s\""_s, u"A/sub/deeper"_s)),
                  nullptr);
        EXPECT_EQ(t.Line(u"      "_s + Quoted(u"Empty directory was deleted: \"%s\""_s, u"A"_s)),
                  nullptr);
        EXPECT_EQ(t.Progress.Prompt, u"C"_s);
    }
}

// Cancelled inside a root folder's tree: the rest of it stays, and no line says it was deleted.
TEST(CleanupDelete, CancelInsideATreeIsNoDeletedFolder)
{
    TDeletion t;
    t.File(u"A/sub/1.txt"_s);
    t.File(u"A/2.txt"_s);
    t.Add(ftDir, u"A"_s);
    const THookScope hook([&](const QByteArray& rel) {
        if (rel == "A")
            t.Progress.SetStopped(true);
    });
    t.DeleteDirs();
    EXPECT_TRUE(QFileInfo::exists(t.P(u"A"_s)));
    EXPECT_FALSE(t.AllLines().contains(u"Directory was deleted"_s)) << Str(t.AllLines());
    EXPECT_EQ(t.Counters.Errors, 0u);
}

// A sub-folder that keeps a file fails the whole root folder: the error line, exit status 4 at
// once, while the rest of the tree goes all the same.
TEST(CleanupDelete, RootFolderThatKeepsAFileFails)
{
    TDeletion t;
    t.File(u"A/1/stuck.txt"_s);
    t.File(u"A/1/other.txt"_s);
    t.File(u"A/2/fine.txt"_s);
    t.File(u"B/b.txt"_s);
    t.Add(ftDir, u"A"_s);
    t.Add(ftDir, u"B"_s);
    bool exitSetBeforeB = false;
    // Once "A/1" was listed, a folder takes the file's place: it cannot go as a file.
    const THookScope hook([&](const QByteArray& rel) {
        if (rel == "A/1") {
            ASSERT_TRUE(QFile::remove(t.P(u"A/1/stuck.txt"_s)));
            ASSERT_NO_FATAL_FAILURE(WriteFile(t.P(u"A/1/stuck.txt/inner"_s), "x"));
        }
        if (rel == "B")
            exitSetBeforeB = t.Host.Codes == QList<int> {exRunErrors};
    });
    t.DeleteDirs();

    EXPECT_EQ(t.Remaining(),
              (QStringList {u"A/"_s, u"A/1/"_s, u"A/1/stuck.txt/"_s, u"A/1/stuck.txt/inner"_s}));
    EXPECT_TRUE(exitSetBeforeB);
    EXPECT_EQ(t.Host.Codes, QList<int> {exRunErrors});
    EXPECT_EQ(t.Counters.Dirs, 2u);
    EXPECT_EQ(t.Counters.Files, 3u);
    EXPECT_EQ(t.Counters.Errors, 1u);
    const auto* fileError
        = t.Line(u"C: "_s + Quoted(u"Error deleting file: \"%s\""_s, u"A/1/stuck.txt"_s));
    ASSERT_NE(fileError, nullptr) << Str(t.AllLines());
    EXPECT_EQ(fileError->Details.size(), 1);
    const auto* dirError = t.Line(u"C: "_s + Quoted(u"Error deleting directory: \"%s\""_s, u"A"_s));
    ASSERT_NE(dirError, nullptr) << Str(t.AllLines());
    EXPECT_TRUE(dirError->Details.isEmpty());
    EXPECT_NE(t.Line(u"      "_s + Quoted(u"Directory is not empty: \"%s\""_s, u"A/1"_s)), nullptr)
        << Str(t.AllLines());
    EXPECT_NE(t.Line(u"      Directory was deleted: \"B\" (1 file)"_s), nullptr);
}

// As an ordinary user: read-only files and folders never keep their entries from going; a
// read-only folder that stays (it holds a link to a folder, which is never followed or
// deleted) gets its mode back.
TEST(CleanupDelete, ReadOnlyFoldersAndFiles)
{
    if (test::RanAsNobody())
        return;
    TDeletion t;
    ASSERT_NO_FATAL_FAILURE(WriteFile(t.Base + u"/target/t.txt"_s, "t"));
    t.File(u"A/f.txt"_s, 0444);
    t.File(u"A/s/g.txt"_s, 0444);
    t.Link(u"A/l"_s, t.Base + u"/target"_s);
    t.File(u"ro/old.txt"_s, 0444);
    t.File(u"ro/new.txt"_s);
    Chmod(t.P(u"A/s"_s), 0555);
    Chmod(t.P(u"A"_s), 0555);
    Chmod(t.P(u"ro"_s), 0555);

    t.Add(ftDir, u"A"_s);
    t.DeleteDirs();
    EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
    EXPECT_EQ(t.Counters.Files, 2u);
    EXPECT_TRUE(t.Host.Codes.isEmpty());
    EXPECT_EQ(ModeOf(t.P(u"A"_s)), 0555u);
    EXPECT_NE(t.Line(u"      "_s + Quoted(u"Directory is not empty: \"%s\""_s, u"A"_s)), nullptr)
        << Str(t.AllLines());
    EXPECT_EQ(Tree(t.Base + u"/target"_s), QStringList {u"t.txt"_s});

    t.List.Clear();
    t.Add(ftFile, u"ro/old.txt"_s);
    t.DeleteFiles();
    EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
    EXPECT_EQ(t.Remaining(), (QStringList {u"A/"_s, u"A/l@"_s, u"ro/"_s, u"ro/new.txt"_s}));
    EXPECT_EQ(ModeOf(t.P(u"ro"_s)), 0555u);
    Chmod(t.P(u"A"_s), 0755);
    Chmod(t.P(u"ro"_s), 0755);
}

// Files and root folders go to the trash of the user's data folder, with their records; the
// file count of a folder is taken before it goes.
TEST(CleanupDelete, TrashTakesFilesAndFolders)
{
    const QString trash = EmptiedTrash();
    TDeletion t;
    t.File(u"x/old.txt"_s);
    t.File(u"x/new.txt"_s);
    t.Add(ftFile, u"x/old.txt"_s);
    t.DeleteFiles(true);
    EXPECT_EQ(t.Counters.Files, 1u);
    EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
    EXPECT_NE(
        t.Line(u"      "_s + Quoted(u"File was moved to Recycle Bin: \"%s\""_s, u"x/old.txt"_s)),
        nullptr)
        << Str(t.AllLines());
    EXPECT_EQ(test::ReadIfExists(trash + u"/files/old.txt"_s), "x/old.txt");
    EXPECT_EQ(TrashInfoPath(trash + u"/info/old.txt.trashinfo"_s), t.P(u"x/old.txt"_s));
    EXPECT_EQ(t.Remaining(), (QStringList {u"x/"_s, u"x/new.txt"_s}));

    TDeletion d;
    d.File(u"R/a.txt"_s);
    d.File(u"R/s/b.txt"_s);
    d.Add(ftDir, u"R"_s);
    d.DeleteDirs(true);
    EXPECT_EQ(d.Counters.Files, 2u);
    EXPECT_EQ(d.Counters.Errors, 0u) << Str(d.AllLines());
    EXPECT_NE(d.Line(u"      "_s + Quoted(u"Directory was moved to Recycle Bin: \"%s\""_s, u"R"_s)
                     + u" (2 files)"_s),
              nullptr)
        << Str(d.AllLines());
    EXPECT_TRUE(d.Remaining().isEmpty());
    EXPECT_EQ(Tree(trash + u"/files/R"_s), (QStringList {u"a.txt"_s, u"s/"_s, u"s/b.txt"_s}));
    EXPECT_EQ(TrashInfoPath(trash + u"/info/R.trashinfo"_s), d.P(u"R"_s));
    QStringList trashed = {d.P(u"R"_s), t.P(u"x/old.txt"_s)};
    trashed.sort();
    EXPECT_EQ(TrashListed({t.Base, d.Base}), trashed);
}

// Where the trash cannot take an entry, the entry stays where it is: it is an error, never
// deleted instead. The count of a folder is taken all the same.
TEST(CleanupDelete, WhatTheTrashCannotTakeStays)
{
    if (test::RanAsNobody())
        return;
    const QString trash = EmptiedTrash();
    ASSERT_TRUE(QDir().mkpath(trash + u"/files"_s));
    ASSERT_TRUE(QDir().mkpath(trash + u"/info"_s));
    Chmod(trash + u"/files"_s, 0500);
    Chmod(trash + u"/info"_s, 0500);

    TDeletion t;
    t.File(u"x/old.txt"_s);
    t.File(u"R/a.txt"_s);
    t.Add(ftFile, u"x/old.txt"_s);
    t.DeleteFiles(true);
    EXPECT_EQ(t.Counters.Files, 0u);
    EXPECT_EQ(t.Counters.Errors, 1u);
    const auto* e = t.Line(u"C: "_s + Quoted(u"Error deleting file: \"%s\""_s, u"x/old.txt"_s));
    ASSERT_NE(e, nullptr) << Str(t.AllLines());
    EXPECT_EQ(e->Details.size(), 1);

    t.List.Clear();
    t.Add(ftDir, u"R"_s);
    t.DeleteDirs(true);
    EXPECT_EQ(t.Counters.Files, 1u);
    EXPECT_EQ(t.Counters.Errors, 2u);
    EXPECT_EQ(t.Host.Codes, QList<int> {exRunErrors});
    EXPECT_NE(t.Line(u"C: "_s + Quoted(u"Error deleting directory: \"%s\""_s, u"R"_s)), nullptr)
        << Str(t.AllLines());
    EXPECT_EQ(t.Remaining(), (QStringList {u"R/"_s, u"R/a.txt"_s, u"x/"_s, u"x/old.txt"_s}));
    Chmod(trash + u"/files"_s, 0700);
    Chmod(trash + u"/info"_s, 0700);
    EXPECT_TRUE(Tree(trash).filter(u".trashinfo"_s).isEmpty());
}

// A folder swapped for a link while the run works is never followed: what the link leads to
// stays untouched, and the link itself stays too.
TEST(CleanupDelete, FolderSwappedForALinkIsNotFollowed)
{
    struct TCase
    {
        const char* Name;
        bool DirMode;
        QByteArray SwapAt; // the folder listed when the swap happens
        QString Swapped; // the folder that becomes a link
    };
    const TCase cases[] = {
        {"tree deletion", true, "A", u"A/B"_s},
        {"deeper in the tree", true, "A/B", u"A/B/C"_s},
        {"empty-folder pass", false, "", u"e"_s},
        {"empty-folder pass below", false, "e", u"e/f"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeletion t;
        const QString target = t.Base + u"/outside"_s;
        ASSERT_NO_FATAL_FAILURE(WriteFile(target + u"/t.txt"_s, "t"));
        ASSERT_TRUE(QDir().mkpath(target + u"/empty/deeper"_s));
        ASSERT_TRUE(QDir().mkpath(target + u"/C"_s));
        ASSERT_TRUE(QDir().mkpath(target + u"/f"_s));
        t.File(u"A/B/C/c.txt"_s);
        t.File(u"A/a.txt"_s);
        t.Folder(u"e/f/g"_s);
        t.File(u"old.txt"_s);
        const THookScope hook([&](const QByteArray& rel) {
            if (rel != c.SwapAt)
                return;
            ASSERT_TRUE(QDir().rename(t.P(c.Swapped), t.Base + u"/moved"_s));
            ASSERT_TRUE(QFile::link(target, t.P(c.Swapped)));
        });
        if (c.DirMode) {
            t.Add(ftDir, u"A"_s);
            t.DeleteDirs();
        } else {
            t.Add(ftFile, u"old.txt"_s);
            t.DeleteFiles();
        }
        EXPECT_EQ(Tree(target),
                  (QStringList {u"C/"_s, u"empty/"_s, u"empty/deeper/"_s, u"f/"_s, u"t.txt"_s}));
        EXPECT_TRUE(QFileInfo(t.P(c.Swapped)).isSymLink());
        EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
        EXPECT_TRUE(t.Host.Codes.isEmpty());
    }
}

// The cleaned folder itself renamed and replaced by a link while the deletion works: the rest
// of the deletion stays in the folder it started in, and what the link leads to is untouched.
TEST(CleanupDelete, CleanedFolderSwappedForALinkKeepsTheDeletionInPlace)
{
    for (const bool dirMode : {false, true}) {
        SCOPED_TRACE(dirMode ? "root folders" : "files");
        TDeletion t;
        const QString target = t.Base + u"/outside"_s;
        const QString moved = t.Base + u"/moved"_s;
        for (const QString& rel : {u"A/a.txt"_s, u"B/b.txt"_s}) {
            t.File(rel);
            ASSERT_NO_FATAL_FAILURE(WriteFile(target + u'/' + rel, "outside"));
            if (dirMode)
                t.Add(ftDir, rel.left(1));
            else
                t.Add(ftFile, rel);
        }
        t.Progress.OnPrompt = [&](int n) {
            if (n != 2)
                return;
            ASSERT_TRUE(QDir().rename(WithoutTrailing(t.Root), moved));
            ASSERT_TRUE(QFile::link(target, WithoutTrailing(t.Root)));
        };
        if (dirMode)
            t.DeleteDirs();
        else
            t.DeleteFiles();
        EXPECT_EQ(Tree(target), (QStringList {u"A/"_s, u"A/a.txt"_s, u"B/"_s, u"B/b.txt"_s}));
        EXPECT_TRUE(Tree(moved).filter(u".txt"_s).isEmpty()) << Str(Tree(moved).join(u' '));
        EXPECT_EQ(t.Counters.Files, 2u) << Str(t.AllLines());
        EXPECT_EQ(t.Counters.Errors, 0u) << Str(t.AllLines());
        EXPECT_TRUE(QFileInfo(WithoutTrailing(t.Root)).isSymLink());
    }
}

// A file whose folder became a link since the scan is not reached through the link.
TEST(CleanupDelete, FileBehindALinkIsNotDeleted)
{
    TDeletion t;
    const QString target = t.Base + u"/outside"_s;
    ASSERT_NO_FATAL_FAILURE(WriteFile(target + u"/f.txt"_s, "t"));
    t.Link(u"sub"_s, target);
    t.Add(ftFile, u"sub/f.txt"_s);
    t.DeleteFiles();
    EXPECT_EQ(test::ReadIfExists(target + u"/f.txt"_s), "t");
    EXPECT_EQ(t.Counters.Errors, 1u);
    EXPECT_NE(t.Line(u"C: "_s + Quoted(u"Error deleting file: \"%s\""_s, u"sub/f.txt"_s)), nullptr)
        << Str(t.AllLines());

    // A root folder that became a link is not deleted either, and says so.
    TDeletion d;
    ASSERT_NO_FATAL_FAILURE(WriteFile(d.Base + u"/outside/g.txt"_s, "g"));
    d.Link(u"R"_s, d.Base + u"/outside"_s);
    d.Add(ftDir, u"R"_s);
    d.DeleteDirs();
    EXPECT_EQ(Tree(d.Base + u"/outside"_s), QStringList {u"g.txt"_s});
    EXPECT_EQ(d.Counters.Errors, 1u);
    EXPECT_EQ(d.Host.Codes, QList<int> {exRunErrors});
    EXPECT_NE(d.Line(u"C: "_s + Quoted(u"Error deleting directory: \"%s\""_s, u"R"_s)), nullptr)
        << Str(d.AllLines());
}

} // namespace
} // namespace qv
