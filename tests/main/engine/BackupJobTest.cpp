// Whole backup runs: task files written by python, run through the job as the main program
// runs them, and what they leave (the destination, the task log, the exit status) checked with
// outside tools: unzip, 7-Zip, python's zipfile and gzip.

#include "engine/BackupJob.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "engine/RunProgress.h"
#include "files/AesLib.h"
#include "files/RestoreThread.h"
#include "platform/DateTime.h"
#include "platform/MountTable.h"
#include "platform/NetShares.h"
#include "task/Crypt.h"
#include "task/TaskData.h"

#include "EventLogSink.h"
#include "FakeMounts.h"
#include "LoopVolume.h"
#include "NetSharesDouble.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/ZipTestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Lines;
using test::ReadAll;
using test::ReadIfExists;
using test::SourceFixture;
using test::Str;
using test::Tree;

const QString Password = u"run-password 1"_s;

// The main window of the runs: it keeps the exit statuses it is told, and lets the program-wide
// value follow as the main program's does.
class TJobMainWindow : public TMainWindowServices
{
public:
    std::vector<std::pair<int, int>> ExitCodes;
    void SetExitCode(int code, int nr) override
    {
        ExitCodes.emplace_back(code, nr);
        TMainWindowServices::SetExitCode(code, nr);
    }
};

// The display of a run whose user presses "Cancel" (and confirms) when the display shows the
// CancelAt-th file.
class TCancellingProgress : public TRunProgress
{
public:
    using TRunProgress::TRunProgress;
    int CancelAt = 0;
    int Files = 0;
    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override
    {
        TRunProgress::UpdatePrompt(source, hint, prompt, fileSize);
        if (source == ssFile && ++Files == CancelAt)
            ButtonClick();
    }
};

struct TJobRun
{
    TBuResult Result = brError;
    int Exit = -1; // the program's exit status after the run
    QStringList Log; // the task log of the run
};

// The form of the files or archives a case writes.
// fmGzipEncrypted: compressed and encrypted (".gze"; inside an archive, encrypted entries that
// are compressed).
enum TForm { fmPlain, fmGzip, fmZip, fmEncrypted, fmGzipEncrypted };

bool IsEncrypted(TForm form)
{
    return form == fmEncrypted || form == fmGzipEncrypted;
}

const char* FormName(TForm form)
{
    switch (form) {
    case fmPlain:
        return "plain";
    case fmGzip:
        return "gzip";
    case fmZip:
        return "zip";
    case fmEncrypted:
        return "encrypted";
    case fmGzipEncrypted:
        return "gzip encrypted";
    }
    return "?";
}

// The change time of every file below Dir: a file a run wrote anew gets a new one.
QMap<QString, qint64> ChangeTimes(const QString& dir)
{
    QMap<QString, qint64> times;
    for (const QString& rel : Tree(dir)) {
        struct stat st
        {
        };
        if (::stat(QFile::encodeName(dir + u'/' + rel).constData(), &st) == 0)
            times[rel] = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    return times;
}

// The files of After that are new or were written since Before.
QStringList Written(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after)
{
    QStringList r;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            r << it.key();
    return r;
}

// The file entries of a zip archive, as python's zipfile lists them.
QStringList ZipEntries(const QString& arc)
{
    const QByteArray out = test::RunTool(test::Python,
                                         {u"-c"_s,
                                          u"import sys, zipfile\n"
                                          "for n in zipfile.ZipFile(sys.argv[1]).namelist():\n"
                                          "    print(n) if not n.endswith('/') else None\n"_s,
                                          arc});
    QStringList names = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// The bytes of one entry, read by python (plain archives) or by 7-Zip (encrypted ones).
QByteArray ZipEntry(const QString& arc, const QString& name, bool encrypted)
{
    if (encrypted)
        return test::RunTool(u"7zz"_s, {u"e"_s, u"-so"_s, u"-p"_s + Password, arc, name});
    return test::RunTool(
        test::Python,
        {u"-c"_s,
         u"import sys, zipfile\n"
         "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n"_s,
         arc, name});
}

// Every reader accepts the archive: unzip, 7-Zip and python's zipfile; 7-Zip alone for AES.
void ExpectSoundZip(const QString& arc, bool encrypted)
{
    SCOPED_TRACE(Str(arc));
    if (encrypted) {
        EXPECT_EQ(test::ExitCode(u"7zz"_s, {u"t"_s, u"-p"_s + Password, arc}), 0);
        EXPECT_NE(test::ExitCode(u"7zz"_s, {u"t"_s, u"-pwrong"_s, arc}), 0)
            << "the entries are not encrypted";
        return;
    }
    EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, arc}), 0);
    EXPECT_EQ(test::ExitCode(u"7zz"_s, {u"t"_s, arc}), 0);
    EXPECT_EQ(test::RunTool(test::Python,
                            {u"-c"_s,
                             u"import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip() "
                             "or 'ok')"_s,
                             arc})
                  .trimmed(),
              QByteArray("ok"));
}

// Bytes that do not compress.
QByteArray Noise(qsizetype size)
{
    QByteArray noise(size, '\0');
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 24);
    }
    return noise;
}

// A folder's path below the root drive, as layouts 0, 1, 6 and 7 keep it.
QString BelowRoot(const QString& dir)
{
    return dir.mid(1);
}

// The start time a time-stamp file holds (8 bytes, a little-endian double); -1 when the file
// is missing or has another size.
double TimeStampValue(const QString& file)
{
    const QByteArray b = ReadIfExists(file);
    if (b.size() != 8)
        return -1;
    double v = 0;
    std::memcpy(&v, b.constData(), 8);
    return v;
}

// A time-stamp file with the value Value, written by python.
void WriteTimeStamp(const QString& file, double value)
{
    test::RunTool(test::Python,
                  {u"-c"_s,
                   u"import sys, struct; open(sys.argv[1], 'wb').write(struct.pack('<d', "
                   "float(sys.argv[2])))"_s,
                   file, QString::number(value, 'f', 10)});
}

class BackupJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Paths are resolved against a machine of fixture volumes: everything lies on the root
        // file system, whose drive folder is "Drvroot"; blkid is never asked.
        Mounts = std::make_unique<test::TFakeMounts>();
        Mounts->AddStandardDisks();
        Base = FDir.path();
        Src = Base + u"/data"_s;
        Dest = Base + u"/dest"_s;
        TaskFile = Base + u"/tasks/job.buj"_s;
        LogFile = Base + u"/logs/job.log"_s;
        Folders = std::make_unique<test::TRunFolders>(Base);
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;

        ASSERT_NO_FATAL_FAILURE(MakeSources());
    }

    void TearDown() override { SetNetShares(nullptr); }

    // Two source folders: alpha with two levels of subfolders, beta with one file.
    void MakeSources()
    {
        QByteArray binary(3000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) % 251);
        Content = {
            {u"alpha/a.txt"_s, "alpha a\n"},
            {u"alpha/sub/b.txt"_s, QByteArray("bee ").repeated(1000)},
            {u"alpha/sub/deep/c.dat"_s, binary},
            {u"beta/d.txt"_s, "delta\n"},
        };
        for (auto it = Content.begin(); it != Content.end(); ++it)
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + it.key(), it.value()));
    }

    QString Alpha() const { return Src + u"/alpha"_s; }
    QString Beta() const { return Src + u"/beta"_s; }
    // The source files of a folder ("alpha", "beta") by their path below it.
    QStringList FilesOf(const QString& folder) const
    {
        QStringList r;
        for (const QString& key : Content.keys())
            if (key.startsWith(folder + u'/'))
                r << key.mid(folder.size() + 1);
        return r;
    }

    // The description of a task that backs up alpha and beta into Dest in Layout and Form.
    QJsonObject Desc(int layout, TForm form = fmPlain, const QString& method = u"update"_s) const
    {
        QJsonObject d {
            {u"destination"_s, Dest},
            {u"layout"_s, layout},
            {u"method"_s, method},
            {u"form"_s,
             form == fmGzip || form == fmGzipEncrypted ? u"gzip"_s
                 : form == fmZip                       ? u"zip"_s
                                                       : u"plain"_s},
            {u"zip_name"_s, layout == 5 ? u"-bak"_s : u"arch"_s},
            // Verbose, and a new file for every run.
            {u"log"_s, QJsonObject {{u"mode"_s, 3 | 0x100}, {u"name"_s, LogFile}}},
            {u"sources"_s, QJsonArray {SourceFixture(Alpha()), SourceFixture(Beta())}},
        };
        if (IsEncrypted(form)) {
            d[u"encrypt"_s] = 3;
            d[u"password"_s] = EncryptStoredPassword(Password);
        }
        return d;
    }

    TJobRun RunFile(const QString& file, int nr = 0, TInteraction interAct = iaQuiet)
    {
        BeginExitPass();
        Main.ExitCodes.clear();
        TJobRun r;
        {
            TBackupJob job(Main, Inputs, Progress.get());
            r.Result = job.RunTaskFile(nr, interAct, file);
        }
        r.Exit = LastExitStatus;
        r.Log = Lines(LogFile);
        // Whatever the run did, it leaves no lock file behind.
        EXPECT_FALSE(QFileInfo::exists(SettingsDir + u"Qarvon.lock"_s));
        return r;
    }
    TJobRun Run(const QJsonObject& desc, int nr = 0, TInteraction interAct = iaQuiet)
    {
        test::WriteTaskFixture(TaskFile, desc);
        return RunFile(TaskFile, nr, interAct);
    }

    static QString Text(const QStringList& lines) { return lines.join(u'\n'); }
    static bool HasLine(const QStringList& lines, const QString& start)
    {
        for (const QString& l : lines)
            if (l.startsWith(start))
                return true;
        return false;
    }
    qint64 FNewer = 0;
    static bool HasText(const QStringList& lines, const QString& part)
    {
        for (const QString& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    // A run that went through without a fault: the end and status lines, no error line.
    static void ExpectCleanLog(const QStringList& log)
    {
        EXPECT_TRUE(HasLine(log, u"  ==> End: "_s)) << Str(Text(log));
        EXPECT_TRUE(HasLine(log, u"  Status: OK - Elapsed time: "_s)) << Str(Text(log));
        EXPECT_FALSE(HasLine(log, u"  *** "_s)) << Str(Text(log));
    }

    // The source file Rel a minute newer than the copy a run made of it a moment ago, and than
    // any time it had before.
    void MakeNewer(const QString& rel)
    {
        FNewer = std::max(FNewer, QDateTime::currentSecsSinceEpoch()) + 60;
        const qint64 later = FNewer;
        const struct utimbuf times
        {
            later, later
        };
        ASSERT_EQ(::utime(QFile::encodeName(Src + u'/' + rel).constData(), &times), 0);
    }

    void TouchSource(const QString& rel, const QByteArray& bytes)
    {
        Content[rel] = bytes;
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + rel, bytes));
    }

    QTemporaryDir FDir;
    std::unique_ptr<test::TFakeMounts> Mounts;
    QString Base, Src, Dest, TaskFile, LogFile;
    QMap<QString, QByteArray> Content; // the source files by their path below Src
    TJobMainWindow Main;
    TJobInputs Inputs;
    std::unique_ptr<TRunProgress> Progress; // the job's own display when null
    test::TScriptedPromptService Prompts;

private:
    std::unique_ptr<test::TRunFolders> Folders;
};

// ---- Every layout in every form

// Where a source file goes in the single-file layouts 0 to 3, before the form's extension.
QString FolderLayoutPath(int layout, const QString& sourceDir, const QString& folderName,
                         const QString& rel)
{
    switch (layout) {
    case 0:
        return u"Drvroot/"_s + BelowRoot(sourceDir) + u'/' + rel;
    case 1:
        return BelowRoot(sourceDir) + u'/' + rel;
    case 2:
        return rel;
    default:
        return folderName + u'/' + rel;
    }
}

QString FormExtension(TForm form)
{
    switch (form) {
    case fmGzip:
        return u".gz"_s;
    case fmZip:
        return u".zip"_s;
    case fmEncrypted:
        return u".enc"_s;
    case fmGzipEncrypted:
        return u".gze"_s;
    default:
        return QString();
    }
}

// The bytes a single-file copy of the form holds, read back by the outside tool of the form
// (our own reader for the encrypted one).
QByteArray ReadBack(const QString& file, TForm form, const QString& entryName,
                    const QString& scratch)
{
    switch (form) {
    case fmPlain:
        return ReadAll(file);
    case fmGzip:
        EXPECT_EQ(test::ExitCode(u"gzip"_s, {u"-t"_s, file}), 0) << Str(file);
        return test::RunTool(u"gzip"_s, {u"-dc"_s, file});
    case fmZip:
        ExpectSoundZip(file, false);
        EXPECT_EQ(ZipEntries(file), QStringList {entryName}) << Str(file);
        return ZipEntry(file, entryName, false);
    case fmEncrypted: {
        QFile::remove(scratch);
        TEncryption reader(Password.toUtf8(), 3, 65536);
        TDecryptThread restore(file, scratch, &reader, true, 0);
        restore.Execute();
        EXPECT_EQ(restore.ErrorCode(), 0) << Str(restore.SysErrorMsg());
        return ReadIfExists(scratch);
    }
    case fmGzipEncrypted: {
        QFile::remove(scratch);
        TEncryption reader(Password.toUtf8(), 3, 65536);
        TGUnZipThread restore(file, scratch, &reader, true, 0);
        restore.Execute();
        EXPECT_EQ(restore.ErrorCode(), 0) << Str(restore.SysErrorMsg());
        return ReadIfExists(scratch);
    }
    }
    return QByteArray();
}

// One test per layout, each in every form.
class BackupJobLayouts : public BackupJobTest, public testing::WithParamInterface<int>
{
protected:
    // The archives of a zip layout by their path below Dest, each with the source files it
    // holds (paths below Src) and the entry names they get.
    struct TArchive
    {
        QStringList Sources;
        QStringList Entries;
    };
    QMap<QString, TArchive> ExpectedArchives(int layout) const
    {
        QMap<QString, TArchive> r;
        for (const QString& folder : {u"alpha"_s, u"beta"_s}) {
            const QString dir = Src + u'/' + folder;
            for (const QString& rel : FilesOf(folder)) {
                const QString source = folder + u'/' + rel;
                QString arc;
                QString entry;
                if (layout == 4) {
                    arc = u"arch.zip"_s;
                    entry = BelowRoot(dir) + u'/' + rel;
                } else if (layout == 5) {
                    arc = folder + u"-bak.zip"_s;
                    entry = rel;
                } else {
                    const QString sub = QFileInfo(rel).path();
                    arc = (layout == 6 ? u"Drvroot/"_s : QString()) + BelowRoot(dir)
                        + (sub == u"."_s ? QString() : u'/' + sub) + u"/arch.zip"_s;
                    entry = QFileInfo(rel).fileName();
                }
                r[arc].Sources << source;
                r[arc].Entries << entry;
            }
        }
        return r;
    }
};

TEST_P(BackupJobLayouts, EveryForm)
{
    const int layout = GetParam();
    for (TForm form : {fmPlain, fmGzip, fmZip, fmEncrypted, fmGzipEncrypted}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout << ", " << FormName(form));
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        const TJobRun r = Run(Desc(layout, form));
        EXPECT_EQ(r.Result, brOK);
        EXPECT_EQ(r.Exit, exOK);
        EXPECT_TRUE(Main.ExitCodes.empty() || Main.ExitCodes.back().first == exOK);
        ExpectCleanLog(r.Log);
        EXPECT_TRUE(HasText(r.Log, u"Backup task: "_s)) << Str(Text(r.Log));
        if (IsEncrypted(form)) {
            EXPECT_TRUE(HasText(r.Log, u"(Encrypted)"_s)) << Str(Text(r.Log));
        }
        const QString scratch = Base + u"/back"_s;

        if (layout <= 3) {
            QStringList expected;
            QMap<QString, QString> sourceOf;
            for (const QString& folder : {u"alpha"_s, u"beta"_s})
                for (const QString& rel : FilesOf(folder)) {
                    const QString name = FolderLayoutPath(layout, Src + u'/' + folder, folder, rel)
                        + FormExtension(form);
                    expected << name;
                    sourceOf[name] = folder + u'/' + rel;
                }
            expected.sort();
            ASSERT_EQ(Tree(Dest), expected);
            for (const QString& name : expected) {
                SCOPED_TRACE(Str(name));
                const QString source = sourceOf[name];
                EXPECT_TRUE(
                    ReadBack(Dest + u'/' + name, form, QFileInfo(source).fileName(), scratch)
                    == Content[source]);
            }
            continue;
        }

        const auto archives = ExpectedArchives(layout);
        ASSERT_EQ(Tree(Dest), QStringList(archives.keys()));
        for (auto it = archives.begin(); it != archives.end(); ++it) {
            const QString arc = Dest + u'/' + it.key();
            SCOPED_TRACE(Str(it.key()));
            ExpectSoundZip(arc, IsEncrypted(form));
            QStringList entries = it->Entries;
            entries.sort();
            EXPECT_EQ(ZipEntries(arc), entries);
            if (!IsEncrypted(form)) {
                // Stored without compression, deflated with it.
                const QByteArray methods
                    = test::RunTool(test::Python,
                                    {u"-c"_s,
                                     u"import sys, zipfile\n"
                                     "print(sorted({i.compress_type for i in zipfile.ZipFile("
                                     "sys.argv[1]).infolist() if not i.is_dir()}))"_s,
                                     arc});
                EXPECT_EQ(methods.trimmed(),
                          form == fmPlain ? QByteArray("[0]") : QByteArray("[8]"));
            }
            for (qsizetype i = 0; i < it->Entries.size(); ++i)
                EXPECT_TRUE(ZipEntry(arc, it->Entries[i], IsEncrypted(form))
                            == Content[it->Sources[i]])
                    << Str(it->Entries[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BackupJobLayouts, testing::Range(0, 8));

// ---- Methods: full, differential and incremental with the emulated archive bit

class BackupJobMethods : public BackupJobTest
{
protected:
    // The destination of a source file in layout 1.
    QString DestOf(const QString& source) const { return BelowRoot(Src) + u'/' + source; }
    QString StampFile() const { return Dest + u"/$TimeStamp.qvu"_s; }
};

TEST_F(BackupJobMethods, WhatEachRunOfAChainCopies)
{
    // Root may set the archive bit's attribute on any file; an ordinary user only where it may.
    if (test::RanAsNobody())
        return;
    struct TStep
    {
        const char16_t* Method;
        QStringList Touch; // source files changed before the run
        bool Yesterday = false; // the time stamp of the destination is moved back a day
        bool Stale = false; // a file the sources do not have is put into alpha's destination
        QStringList Written; // the files the run writes (paths below Src)
        bool StaleStays = false;
        bool Clears = false; // the run clears and writes the time-stamp file
    };
    const QStringList all {u"alpha/a.txt"_s, u"alpha/sub/b.txt"_s, u"alpha/sub/deep/c.dat"_s,
                           u"beta/d.txt"_s};
    struct TChain
    {
        const char* Name;
        std::vector<TStep> Steps;
    };
    const TChain chains[] = {
        {"incremental",
         {
             {u"full", {}, false, false, all, false, true},
             {u"incremental", {u"alpha/a.txt"_s}, false, false, {u"alpha/a.txt"_s}, false, true},
             {u"incremental",
              {u"alpha/sub/b.txt"_s},
              false,
              false,
              {u"alpha/sub/b.txt"_s},
              false,
              true},
             {u"incremental", {}, false, false, {}, false, true},
         }},
        {"differential",
         {
             {u"full", {}, false, false, all, false, true},
             {u"differential", {u"alpha/a.txt"_s}, false, false, {u"alpha/a.txt"_s}, false, true},
             {u"differential",
              {u"alpha/sub/b.txt"_s},
              false,
              false,
              {u"alpha/a.txt"_s, u"alpha/sub/b.txt"_s},
              false,
              true},
         }},
        {"clearing by day",
         {
             {u"full", {}, false, false, all, false, true},
             // A full run always clears.
             {u"full", {}, false, true, all, false, true},
             // A differential run clears only on a later day than the last time stamp.
             {u"differential", {u"alpha/a.txt"_s}, false, true, {u"alpha/a.txt"_s}, true, true},
             {u"differential", {}, true, false, {u"alpha/a.txt"_s}, false, true},
             // An update run brings back what the clearing removed and leaves the stamp alone.
             {u"update",
              {},
              false,
              false,
              {u"alpha/sub/b.txt"_s, u"alpha/sub/deep/c.dat"_s, u"beta/d.txt"_s},
              false,
              false},
         }},
    };
    for (const TChain& chain : chains) {
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        ASSERT_TRUE(QDir(Src).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(MakeSources());
        int n = 0;
        for (const TStep& step : chain.Steps) {
            ++n;
            SCOPED_TRACE(testing::Message() << chain.Name << ", run " << n << " ("
                                            << Str(QString::fromUtf16(step.Method)) << ")");
            for (const QString& t : step.Touch)
                ASSERT_NO_FATAL_FAILURE(
                    TouchSource(t, Content[t] + "changed " + QByteArray::number(n)));
            const QString stale = Dest + u'/' + DestOf(u"alpha/stale.txt"_s);
            if (step.Stale) {
                ASSERT_NO_FATAL_FAILURE(test::WriteFile(stale, "not in the sources"));
            }
            if (step.Yesterday) {
                const double v = TimeStampValue(StampFile());
                ASSERT_GT(v, 1);
                ASSERT_NO_FATAL_FAILURE(WriteTimeStamp(StampFile(), v - 1));
            }
            const double oldStamp = TimeStampValue(StampFile());
            const auto before = ChangeTimes(Dest);
            const TDateTime start = Now();
            const TJobRun r = Run(Desc(1, fmPlain, QString::fromUtf16(step.Method)));
            const TDateTime end = Now();
            EXPECT_EQ(r.Result, brOK);
            EXPECT_EQ(r.Exit, exOK);
            ExpectCleanLog(r.Log);

            QStringList written = Written(before, ChangeTimes(Dest));
            written.removeAll(u"$TimeStamp.qvu"_s);
            QStringList expected;
            for (const QString& w : step.Written)
                expected << DestOf(w);
            expected.sort();
            EXPECT_EQ(written, expected);
            // Every source file is at the destination after the update run; after a clearing
            // differential run only what it copied.
            QStringList present = Tree(Dest);
            present.removeAll(u"$TimeStamp.qvu"_s);
            present.removeAll(DestOf(u"alpha/stale.txt"_s));
            if (step.Yesterday) {
                EXPECT_EQ(present, expected);
            }
            EXPECT_EQ(QFileInfo::exists(stale), step.StaleStays);
            for (const QString& w : step.Written)
                EXPECT_TRUE(ReadAll(Dest + u'/' + DestOf(w)) == Content[w]) << Str(w);

            // The time-stamp file: the start of the run, 8 bytes, also as its last-write time.
            const double stamp = TimeStampValue(StampFile());
            if (step.Clears) {
                EXPECT_GE(stamp, start - 1.0 / 86400);
                EXPECT_LE(stamp, end);
                const qint64 mtime = QFileInfo(StampFile()).lastModified().toSecsSinceEpoch();
                EXPECT_LE(std::abs(mtime - QDateTimeFromDateTime(stamp).toSecsSinceEpoch()), 1);
            } else {
                EXPECT_EQ(stamp, oldStamp);
            }
        }
    }
}

// The archive bit is emulated in an extended attribute of the source: a run that resets it
// leaves the attribute on every file it handled, a differential run leaves it as it was.
TEST_F(BackupJobMethods, ArchiveBitIsKeptWithTheSource)
{
    if (test::RanAsNobody())
        return;
    const auto marked = [this](const QString& rel) {
        return test::ExitCode(test::Python,
                              {u"-c"_s,
                               u"import os, sys; os.getxattr(sys.argv[1], 'user.qv.archive')"_s,
                               Src + u'/' + rel})
            == 0;
    };
    ASSERT_EQ(Run(Desc(1, fmPlain, u"differential"_s)).Exit, exOK);
    EXPECT_FALSE(marked(u"alpha/a.txt"_s));
    ASSERT_EQ(Run(Desc(1, fmPlain, u"full"_s)).Exit, exOK);
    for (const QString& rel : Content.keys())
        EXPECT_TRUE(marked(rel)) << Str(rel);
}

// ---- Exit statuses

TEST_F(BackupJobTest, ExitStatuses)
{
    test::TRecordingNetShares shares; // a network without the share the task names
    SetNetShares(&shares);
    struct TCase
    {
        const char* Name;
        std::function<void(QJsonObject&)> Change;
        int Exit;
        TBuResult Result;
        QString LogText; // a line of the task log holds it (empty: not checked)
        QStringList Backed; // source folders whose files reach the destination
    };
    const QString gone = Src + u"/gone"_s;
    const TCase cases[] = {
        {"no sources",
         [](QJsonObject& d) { d[u"sources"_s] = QJsonArray(); },
         exInvalidTask,
         brError,
         u"  *** Invalid task configuration: "_s + TaskFile,
         {}},
        {"no destination",
         [](QJsonObject& d) { d[u"destination"_s] = QString(); },
         exInvalidTask,
         brError,
         u"  *** Invalid task configuration: "_s + TaskFile,
         {}},
        // A quiet run cannot ask for the password it lacks: it fails at once.
        {"quiet run without its password",
         [](QJsonObject& d) { d[u"encrypt"_s] = 3; },
         exInvalidTask,
         brError,
         QString(),
         {}},
        // Until the FTP layer exists the run has no client for a server.
        {"FTP destination",
         [](QJsonObject& d) {
             d[u"ftp"_s] = true;
             d[u"sections"_s] = QJsonObject {
                 {u"Ftp"_s, QJsonObject {{u"Host"_s, u"127.0.0.1"_s}, {u"SubDir"_s, u"/up"_s}}}};
         },
         exDestNotAvailable,
         brError,
         u"  *** "_s,
         {}},
        {"unmounted label",
         [](QJsonObject& d) { d[u"destination"_s] = u":NOLABEL:/backup"_s; },
         exDestNotAvailable,
         brError,
         u"  *** "_s,
         {}},
        {"missing share",
         [](QJsonObject& d) { d[u"destination"_s] = u"//nas/missing/backup"_s; },
         exDestNotAvailable,
         brError,
         u"  *** "_s,
         {}},
        // A part of a few bytes would cut the archive into thousands of files.
        {"split size below the smallest part",
         [](QJsonObject& d) {
             d[u"layout"_s] = 4;
             d[u"zip_size"_s] = 65535;
         },
         exInvalidTask,
         brError,
         u"  *** Invalid task configuration: "_s + TaskFile,
         {}},
        {"missing source",
         [&](QJsonObject& d) {
             d[u"sources"_s]
                 = QJsonArray {SourceFixture(Alpha()), SourceFixture(gone), SourceFixture(Beta())};
         },
         exSourceNotFound,
         brOK,
         u"  *** Directory \"%1/\" not found!"_s.arg(gone),
         {u"alpha"_s, u"beta"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        QJsonObject d = Desc(1);
        c.Change(d);
        Prompts.Asked.clear();
        const TJobRun r = Run(d);
        // A quiet run asks nobody.
        EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u'\n'));
        EXPECT_EQ(r.Exit, c.Exit);
        EXPECT_EQ(r.Result, c.Result);
        ASSERT_FALSE(Main.ExitCodes.empty());
        EXPECT_EQ(Main.ExitCodes.back().first, c.Exit);
        if (!c.LogText.isEmpty()) {
            EXPECT_TRUE(HasText(r.Log, c.LogText)) << Str(Text(r.Log));
        }
        QStringList expected;
        for (const QString& folder : c.Backed)
            for (const QString& rel : FilesOf(folder))
                expected << BelowRoot(Src) + u'/' + folder + u'/' + rel;
        expected.sort();
        EXPECT_EQ(Tree(Dest), expected);
        // The task file of a failed run is left as it was; a run that went on gets its
        // status written back (the run counter).
        TTaskData t;
        ASSERT_TRUE(t.ReadTaskFile(TaskFile, true, iaNone));
        EXPECT_EQ(t.BackupCount, c.Result == brError ? 1 : 2);
    }
}

TEST_F(BackupJobTest, MissingTaskFileIsStatusOneInTheProgramLog)
{
    const QString missing = Base + u"/tasks/none.buj"_s;
    const TJobRun r = RunFile(missing, 3);
    EXPECT_EQ(r.Exit, exTaskNotFound);
    EXPECT_EQ(r.Result, brError);
    ASSERT_FALSE(Main.ExitCodes.empty());
    EXPECT_EQ(Main.ExitCodes.back(), std::make_pair(int(exTaskNotFound), 3));
    QStringList lines;
    for (const QString& f : Tree(Base + u"/logs"_s))
        lines << Lines(Base + u"/logs/"_s + f);
    EXPECT_TRUE(HasText(lines, u"File not found: "_s + missing)) << Str(Text(lines));
    EXPECT_TRUE(HasText(lines, u"Automatic backup 3: "_s)) << Str(Text(lines));
    EXPECT_FALSE(QFileInfo::exists(Dest));
}

// A file the run may not read is one error: exit status 4, the other files are backed up.
TEST_F(BackupJobTest, UnreadableFileIsStatusFour)
{
    if (test::RanAsNobody())
        return;
    ASSERT_TRUE(QFile::setPermissions(Src + u"/alpha/sub/b.txt"_s, QFileDevice::WriteOwner));
    const TJobRun r = Run(Desc(1));
    EXPECT_EQ(r.Exit, exRunErrors);
    EXPECT_EQ(r.Result, brOK);
    EXPECT_TRUE(HasLine(r.Log, u"  Status: 1 error during backup"_s)) << Str(Text(r.Log));
    EXPECT_TRUE(HasText(r.Log, u"b.txt"_s));
    QStringList expected;
    for (const QString& rel : {u"alpha/a.txt"_s, u"alpha/sub/deep/c.dat"_s, u"beta/d.txt"_s})
        expected << BelowRoot(Src) + u'/' + rel;
    EXPECT_EQ(Tree(Dest), expected);
}

// ---- Cancel

TEST_F(BackupJobTest, CancelIsStatusFive)
{
    auto* progress = new TCancellingProgress(Main);
    Progress.reset(progress);
    progress->CancelAt = 2;
    Prompts.Answers = {mrYes};
    const TJobRun r = Run(Desc(1));
    EXPECT_EQ(r.Exit, exCancelled);
    EXPECT_EQ(r.Result, brError);
    EXPECT_TRUE(HasText(r.Log, u"Canceled by user"_s)) << Str(Text(r.Log));
    EXPECT_LT(Tree(Dest).size(), Content.size());
    EXPECT_EQ(Prompts.Asked.size(), 1);
    // The task file is left as it was.
    TTaskData t;
    ASSERT_TRUE(t.ReadTaskFile(TaskFile, true, iaNone));
    EXPECT_EQ(t.BackupCount, 1);
}

// A cancelled run in the zip-per-folder layout deletes the archive it was writing and keeps
// every old archive as it was.
TEST_F(BackupJobTest, CancelledZipPerFolderRunKeepsTheOldArchives)
{
    ASSERT_EQ(Run(Desc(7, fmZip)).Exit, exOK);
    QMap<QString, QByteArray> old;
    for (const QString& arc : Tree(Dest))
        old[arc] = ReadAll(Dest + u'/' + arc);
    ASSERT_EQ(old.size(), 4);
    for (const QString& rel : Content.keys())
        ASSERT_NO_FATAL_FAILURE(TouchSource(rel, Content[rel] + "second"));

    auto* progress = new TCancellingProgress(Main);
    Progress.reset(progress);
    progress->CancelAt = 1;
    Prompts.Answers = {mrYes};
    const TJobRun r = Run(Desc(7, fmZip));
    EXPECT_EQ(r.Exit, exCancelled);
    EXPECT_EQ(Tree(Dest), QStringList(old.keys())) << "a temporary archive was left";
    for (auto it = old.begin(); it != old.end(); ++it)
        EXPECT_TRUE(ReadAll(Dest + u'/' + it.key()) == it.value()) << Str(it.key());
}

// ---- Synchronisation and external programs

// A synchronising task removes at the destination what was removed from the source.
TEST_F(BackupJobTest, SynchronisationRemovesWhatTheSourceLost)
{
    QJsonObject d = Desc(1);
    d[u"sync"_s] = QJsonObject {{u"mode"_s, 1}};
    ASSERT_EQ(Run(d).Exit, exOK);
    const QString gone = Dest + u'/' + BelowRoot(Src) + u"/alpha/sub/b.txt"_s;
    ASSERT_TRUE(QFileInfo::exists(gone));
    ASSERT_TRUE(QFile::remove(Src + u"/alpha/sub/b.txt"_s));
    const TJobRun r = Run(d);
    EXPECT_EQ(r.Exit, exOK);
    ExpectCleanLog(r.Log);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(HasText(r.Log, u"Synchronization: 1 file deleted"_s)) << Str(Text(r.Log));
    EXPECT_EQ(Tree(Dest).size(), 3);
}

// The folder filters of a source leave the folders they match out of the run, whatever the
// task file stores of its tagged folders, in each kind of line: masks on the name, a regular
// expression, a mask on the path. Another source's folders of the same names stay.
TEST_F(BackupJobTest, FolderFiltersLeaveTheirFoldersOut)
{
    for (const char* rel : {"alpha/cache/x.txt", "alpha/sub/WebCache/y.txt", "alpha/logs/z.txt",
                            "alpha/sub/deep/more/w.txt", "alpha/keep/k.txt", "beta/cache/v.txt"})
        ASSERT_NO_FATAL_FAILURE(TouchSource(QString::fromLatin1(rel), "x\n"));
    QJsonObject d = Desc(1);
    const QStringList lines {u"*cache*"_s, u"#^lo"_s, u"*/sub/deep/"_s};
    d[u"dir_filters"_s] = QJsonArray::fromStringList(lines);
    d[u"sources"_s] = QJsonArray {
        SourceFixture(Alpha(), QJsonObject {{u"dir_filter"_s, QJsonArray::fromStringList(lines)}}),
        SourceFixture(Beta())};
    const TJobRun r = Run(d);
    EXPECT_EQ(r.Exit, exOK);
    ExpectCleanLog(r.Log);
    const QString below = BelowRoot(Src) + u'/';
    EXPECT_EQ(Tree(Dest),
              (QStringList {below + u"alpha/a.txt"_s, below + u"alpha/keep/k.txt"_s,
                            below + u"alpha/sub/b.txt"_s, below + u"beta/cache/v.txt"_s,
                            below + u"beta/d.txt"_s}));
}

// The programs before and after the backup: run with their arguments, an exit code the task
// does not accept stops the run before any copy (exit status 4), an accepted one and a
// missing program do not.
TEST_F(BackupJobTest, ExternalPrograms)
{
    const QString marker = Base + u"/programs.txt"_s;
    const QString script = Base + u"/prog.sh"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(
        script, "#!/bin/sh\necho \"$1\" >> \"" + marker.toUtf8() + "\"\nexit \"$2\"\n", 0755));
    const auto prog = [&](const QString& args, int level) {
        return QJsonObject {
            {u"command"_s, script + u' ' + args}, {u"wait"_s, 0x2000}, {u"level"_s, level}};
    };
    struct TCase
    {
        const char* Name;
        QJsonObject Pre;
        int Exit;
        TBuResult Result;
        QString Ran; // the lines the programs wrote
        QString LogText;
        int Copied;
    };
    const TCase cases[] = {
        {"both run", prog(u"pre 0"_s, 1), exOK, brOK, u"pre\npost\n"_s,
         u"External program was successful: "_s, 4},
        {"error level stops the run", prog(u"pre 3"_s, 1), exRunErrors, brError, u"pre\n"_s,
         u"Returned errorlevel = 3"_s, 0},
        {"accepted error level", prog(u"pre 3"_s, 5), exOK, brOK, u"pre\npost\n"_s,
         u"returned accepted errorlevel: 3"_s, 4},
        {"missing program",
         QJsonObject {{u"command"_s, Base + u"/no-such-program"_s}, {u"wait"_s, 0x2000}}, exOK,
         brOK, u"post\n"_s, u"External program not found:"_s, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        QFile::remove(marker);
        QJsonObject d = Desc(1);
        d[u"pre"_s] = c.Pre;
        d[u"post"_s] = prog(u"post 0"_s, 0);
        const TJobRun r = Run(d);
        EXPECT_EQ(r.Exit, c.Exit);
        EXPECT_EQ(r.Result, c.Result);
        EXPECT_EQ(QString::fromUtf8(ReadIfExists(marker)), c.Ran);
        EXPECT_TRUE(HasText(r.Log, c.LogText)) << Str(Text(r.Log));
        EXPECT_EQ(Tree(Dest).size(), c.Copied);
    }
}

// ---- Inputs of the command line

// "zip:" names the run's archive; a replacement source is backed up in place of the task's
// sources and leaves the task file as it was; "backupdir:" puts the run below the destination.
TEST_F(BackupJobTest, CommandLineInputs)
{
    {
        SCOPED_TRACE("archive name");
        Inputs.CmdZip = u"from-command-line"_s;
        const TJobRun r = Run(Desc(4, fmZip));
        EXPECT_EQ(r.Exit, exOK);
        EXPECT_EQ(Tree(Dest), QStringList {u"from-command-line.zip"_s});
        Inputs = TJobInputs();
    }
    {
        SCOPED_TRACE("replacement source");
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        Inputs.ReplSourceDir = Beta();
        const TJobRun r = Run(Desc(3));
        EXPECT_EQ(r.Exit, exOK);
        EXPECT_EQ(r.Result, brOK);
        EXPECT_EQ(Tree(Dest), QStringList {u"beta/d.txt"_s});
        TTaskData t;
        ASSERT_TRUE(t.ReadTaskFile(TaskFile, true, iaNone));
        EXPECT_EQ(t.BackupCount, 1) << "the run status was written";
        Inputs = TJobInputs();
    }
    {
        SCOPED_TRACE("backup folder");
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        Inputs.Run.BuDir = u"sub-run"_s;
        const TJobRun r = Run(Desc(3));
        EXPECT_EQ(r.Exit, exOK);
        QStringList expected;
        for (const QString& rel : Content.keys())
            expected << u"sub-run/"_s + rel;
        EXPECT_EQ(Tree(Dest), expected);
    }
}

// ---- A destination by volume label on a real file system

// A labelled ext4 image mounted through a loop device (in the test's own mount namespace, on
// a machine without udev's label links) takes the run's files under ":LABEL:/dir"; once it is
// unmounted the same task finds no destination (exit status 2).
TEST_F(BackupJobTest, LabelledVolumeTakesTheRunUntilItIsUnmounted)
{
    if (test::RanInMountNamespace())
        return;
    Mounts.reset();
    TMountSources sources;
    sources.ByLabelDir = sources.ByUuidDir = Base + u"/no-links"_s;
    ASSERT_TRUE(QDir().mkpath(sources.ByLabelDir));
    SetMountSources(sources);
    const QString mountPoint = QFileInfo(Base).canonicalFilePath() + u"/mnt"_s;
    if (!test::MountLabelledImage(Base + u"/volume.img"_s, u"QVJOBVOL"_s, mountPoint)) {
        if (!HasFailure())
            GTEST_SKIP() << "no loop device to mount on";
        return;
    }

    QJsonObject d = Desc(3);
    d[u"destination"_s] = u":QVJOBVOL:/backup"_s;
    const TJobRun r = Run(d);
    EXPECT_EQ(r.Exit, exOK);
    ExpectCleanLog(r.Log);
    QStringList expected = Content.keys();
    EXPECT_EQ(Tree(mountPoint + u"/backup"_s), expected);
    for (const QString& rel : expected)
        EXPECT_TRUE(ReadAll(mountPoint + u"/backup/"_s + rel) == Content[rel]) << Str(rel);

    ASSERT_EQ(QProcess::execute(u"umount"_s, {mountPoint}), 0);
    const TJobRun gone = Run(d);
    EXPECT_EQ(gone.Exit, exDestNotAvailable);
    EXPECT_EQ(gone.Result, brError);
    EXPECT_TRUE(Tree(mountPoint).isEmpty()) << "the run wrote below the empty mount point";
    SetMountSources(TMountSources());
}

// ---- Security copies of the run's archive

// With security copies on, a new archive of the run moves the one before into a numbered copy
// instead of replacing it; a task that keeps one version keeps the newest old one.
TEST_F(BackupJobTest, RunArchiveKeepsItsPredecessorAsSecurityCopy)
{
    QJsonObject d = Desc(4, fmZip);
    d[u"security"_s] = QJsonObject {{u"files"_s, true}};
    QList<QByteArray> archives;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        if (run > 1) {
            ASSERT_NO_FATAL_FAILURE(
                TouchSource(u"beta/d.txt"_s, "delta " + QByteArray::number(run)));
        }
        const TJobRun r = Run(d);
        ASSERT_EQ(r.Exit, exOK) << Str(Text(r.Log));
        archives << ReadAll(Dest + u"/arch.zip"_s);
        const QStringList files = Tree(Dest);
        ASSERT_EQ(files.size(), run == 1 ? 1 : 2) << Str(files.join(u' '));
        ExpectSoundZip(Dest + u"/arch.zip"_s, false);
        EXPECT_TRUE(ZipEntry(Dest + u"/arch.zip"_s, BelowRoot(Beta()) + u"/d.txt"_s, false)
                    == Content[u"beta/d.txt"_s]);
        if (run > 1) {
            const QString copy = files[0] == u"arch.zip"_s ? files[1] : files[0];
            EXPECT_TRUE(ReadAll(Dest + u'/' + copy) == archives[run - 2])
                << "the copy is not the archive before: " << Str(copy);
        }
    }
}

// ---- Links in the destination

// What a folder outside the destination holds: every entry with its content and mode.
QStringList FolderState(const QString& dir)
{
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList r;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &st);
        r << QDir(dir).relativeFilePath(path) + u' ' + QString::fromUtf8(ReadIfExists(path)) + u' '
                + QString::number(st.st_mode, 8) + u' '
                + QString::number(qint64(st.st_mtim.tv_sec));
    }
    r.sort();
    return r;
}

// Runs with security copies in folders named as the program settings name them by default
// ("~bak"), and a folder outside the destination that links put into it lead to.
class BackupJobDestLinks : public BackupJobTest
{
protected:
    void SetUp() override
    {
        BackupJobTest::SetUp();
        ProgramSettings.SecCopySettings.BakPrefix = u"~"_s;
        ProgramSettings.SecCopySettings.BakSuffix = u"bak"_s;
    }
    QString Outside() const { return Base + u"/outside"_s; }
};

// The destination's folders are the run's own. A folder, a description file or a security
// folder that somebody replaced by a link between two runs is reported and left alone: nothing
// is written, renamed or deleted through it, and what it leads to stays as it was.
TEST_F(BackupJobDestLinks, LinksPutIntoTheDestinationAreNeverFollowed)
{
    if (test::RanAsNobody())
        return;
    const QString outside = Outside();
    const QString alphaDest = Dest + u"/alpha"_s;
    const auto replaceByLink = [&](const QString& entry, const QString& target) {
        ASSERT_TRUE(QFileInfo(entry).isDir() ? QDir(entry).removeRecursively()
                                             : QFile::remove(entry));
        ASSERT_TRUE(QFile::link(target, entry));
    };
    struct TCase
    {
        const char* Name;
        QJsonObject Security;
        bool Changed = true; // alpha/a.txt changes before the second run
        std::function<void()> Swap;
        QString Line; // the error line's start
        int Exit = exRunErrors;
    };
    const TCase cases[] = {
        {"destination folder", QJsonObject {{u"files"_s, true}, {u"suffix"_s, u"bak-#3"_s}}, true,
         [&] { replaceByLink(alphaDest, outside); },
         u"Could not create directory: \""_s + alphaDest},
        {"subfolder", QJsonObject {{u"files"_s, true}, {u"suffix"_s, u"bak-#3"_s}}, true,
         [&] { replaceByLink(alphaDest + u"/sub"_s, outside); },
         u"Could not create directory: \""_s + alphaDest + u"/sub"_s},
        {"description file of a source link",
         {},
         false,
         [&] { replaceByLink(alphaDest + u"/Docs.qvlink"_s, outside + u"/a.txt"_s); },
         u"Symbolic link at the destination was left alone: \""_s + alphaDest + u"/Docs.qvlink"_s,
         exOK},
        {"security folder with aged copies",
         QJsonObject {{u"files"_s, true}, {u"mode"_s, 1}, {u"suffix"_s, u"bak/1/1"_s}}, false,
         [&] {
             ASSERT_TRUE(QDir().mkpath(alphaDest + u"/~bak"_s));
             replaceByLink(alphaDest + u"/~bak"_s, outside);
         },
         u"Symbolic link at the destination was left alone: \""_s + alphaDest + u"/~bak"_s},
    };
    ASSERT_TRUE(QFile::link(Beta(), Alpha() + u"/Docs"_s));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        ASSERT_TRUE(QDir(outside).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/a.txt"_s, "outside a"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/a.txt.gz"_s, "outside gz"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/b.txt"_s, "outside b"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/a.bak.txt"_s, "aged copy"));
        const struct utimbuf aged
        {
            1577880000, 1577880000 // 2020-01-01
        };
        ASSERT_EQ(::utime(QFile::encodeName(outside + u"/a.bak.txt"_s).constData(), &aged), 0);
        QJsonObject d = Desc(3);
        d[u"security"_s] = c.Security;
        d[u"keys"_s] = QJsonObject {{u"IgnoreJunctions"_s, false}};
        const TJobRun first = Run(d);
        ASSERT_EQ(first.Exit, exOK) << Str(Text(first.Log));
        ASSERT_NO_FATAL_FAILURE(c.Swap());
        if (c.Changed) {
            ASSERT_NO_FATAL_FAILURE(TouchSource(u"alpha/a.txt"_s, "alpha a, changed\n"));
            ASSERT_NO_FATAL_FAILURE(TouchSource(u"alpha/sub/b.txt"_s, "bee, changed\n"));
            ASSERT_NO_FATAL_FAILURE(MakeNewer(u"alpha/a.txt"_s));
            ASSERT_NO_FATAL_FAILURE(MakeNewer(u"alpha/sub/b.txt"_s));
        }
        const QStringList before = FolderState(outside);
        const TJobRun r = Run(d);
        EXPECT_EQ(FolderState(outside), before);
        EXPECT_TRUE(HasText(r.Log, c.Line)) << Str(Text(r.Log));
        EXPECT_EQ(r.Exit, c.Exit) << Str(Text(r.Log));
        // The other source goes on as ever.
        EXPECT_TRUE(ReadAll(Dest + u"/beta/d.txt"_s) == Content[u"beta/d.txt"_s]);
    }
}

// Aged dated security folders go in every layout, from where the finishing of copies put
// them: below the first folder level of the destination on a file's way. A dated folder that
// is a link is neither entered nor removed.
TEST_F(BackupJobDestLinks, AgedDatedSecurityFoldersGoInEveryLayout)
{
    if (test::RanAsNobody())
        return;
    const QString outside = Outside();
    const QString today = u"~bak-"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    for (int layout : {0, 1, 2, 3}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        ASSERT_TRUE(QDir(outside).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/keep.txt"_s, "outside"));
        QJsonObject d = Desc(layout);
        d[u"security"_s]
            = QJsonObject {{u"files"_s, true}, {u"mode"_s, 4}, {u"suffix"_s, u"/1/1"_s}};
        ASSERT_EQ(Run(d).Exit, exOK);
        ASSERT_NO_FATAL_FAILURE(TouchSource(u"alpha/a.txt"_s, "alpha a, changed\n"));
        ASSERT_NO_FATAL_FAILURE(MakeNewer(u"alpha/a.txt"_s));
        const TJobRun second = Run(d);
        ASSERT_EQ(second.Exit, exOK) << Str(Text(second.Log));
        // Where this run put the old a.txt, an older run put an aged folder.
        QString place;
        for (const QString& rel : Tree(Dest))
            if (rel.contains(today + u'/'))
                place = Dest + u'/' + rel.left(rel.indexOf(today));
        ASSERT_FALSE(place.isEmpty()) << Str(Tree(Dest).join(u' '));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(place + u"~bak-2020-01-01/old.txt"_s, "old"));
        ASSERT_TRUE(QFile::link(outside, place + u"~bak-2020-01-02"_s));

        const TJobRun third = Run(d);
        EXPECT_EQ(third.Exit, exOK) << Str(Text(third.Log));
        EXPECT_FALSE(QFileInfo::exists(place + u"~bak-2020-01-01"_s)) << Str(Text(third.Log));
        EXPECT_TRUE(QFileInfo::exists(place + today));
        EXPECT_TRUE(QFileInfo(place + u"~bak-2020-01-02"_s).isSymLink());
        EXPECT_EQ(ReadAll(outside + u"/keep.txt"_s), "outside");
    }
}

// ---- The event log of quiet runs

// A quiet run shows nothing: a failure, and only a failure, leaves one event-log entry.
TEST_F(BackupJobTest, QuietRunsReportFailuresInTheEventLog)
{
    test::TEventLogSink events;
    const bool oldRegistered = EventSourceRegistered;
    EventSourceRegistered = true;
    struct TCase
    {
        const char* Name;
        QString TaskFile;
        QStringList Sources;
        QString Entry; // a part of the one entry; empty: no entry
    };
    const QString missingTask = Base + u"/tasks/none.buj"_s;
    const TCase cases[] = {
        {"good run", TaskFile, {Alpha(), Beta()}, QString()},
        {"missing source", TaskFile, {Alpha(), Src + u"/gone"_s}, u"1 error during backup"_s},
        {"missing task file", missingTask, {Alpha()}, u"Backup task not found: "_s + missingTask},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const qsizetype before = events.Entries().count(u'\n');
        QJsonObject d = Desc(1);
        QJsonArray sources;
        for (const QString& src : c.Sources)
            sources.append(SourceFixture(src));
        d[u"sources"_s] = sources;
        test::WriteTaskFixture(TaskFile, d);
        (void)RunFile(c.TaskFile, 0, iaQuiet);
        const QStringList lines = events.Entries().split(u'\n', Qt::SkipEmptyParts);
        if (c.Entry.isEmpty()) {
            EXPECT_EQ(lines.size(), before) << Str(events.Entries());
        } else {
            ASSERT_EQ(lines.size(), before + 1) << Str(events.Entries());
            EXPECT_TRUE(lines.last().contains(c.Entry)) << Str(lines.last());
        }
        EXPECT_TRUE(Prompts.Asked.isEmpty());
    }
    EventSourceRegistered = oldRegistered;
}

// ---- A split archive

// The run's archive in volumes of a set size: the parts ".z01", ".z02", … and the last one
// ".zip", which 7-Zip reads as one archive. (zip's own joining, "zip -s 0", loses the data of a
// stored entry that spans parts, even of archives zip split itself, so it is no judge here.)
TEST_F(BackupJobTest, RunArchiveInVolumes)
{
    ASSERT_NO_FATAL_FAILURE(TouchSource(u"beta/noise.bin"_s, Noise(200000)));
    QJsonObject d = Desc(4);
    // The smallest part a task may have.
    d[u"zip_size"_s] = 65536;
    const TJobRun r = Run(d);
    ASSERT_EQ(r.Exit, exOK) << Str(Text(r.Log));
    const QStringList files = Tree(Dest);
    ASSERT_GE(files.size(), 4) << Str(files.join(u' '));
    EXPECT_EQ(files.last(), u"arch.zip"_s);
    for (qsizetype i = 0; i + 1 < files.size(); ++i) {
        EXPECT_EQ(files[i], u"arch.z%1"_s.arg(i + 1, 2, 10, QChar(u'0')));
        EXPECT_LE(QFileInfo(Dest + u'/' + files[i]).size(), 65536) << Str(files[i]);
    }
    const QString arc = Dest + u"/arch.zip"_s;
    EXPECT_EQ(test::ExitCode(u"7zz"_s, {u"t"_s, arc}), 0);
    const QString out = Base + u"/out"_s;
    test::RunTool(u"7zz"_s, {u"x"_s, u"-o"_s + out, arc});
    QStringList expected;
    for (const QString& rel : Content.keys())
        expected << BelowRoot(Src) + u'/' + rel;
    EXPECT_EQ(Tree(out), expected);
    for (const QString& rel : Content.keys())
        EXPECT_TRUE(ReadAll(out + u'/' + BelowRoot(Src) + u'/' + rel) == Content[rel]) << Str(rel);
}

// ---- A full destination

// The run's archive meets a full medium, in every form the entries take: the run stops as at a
// full destination, names the temporary archive that was not created, and the archive of the
// run before stays whole in its place, with nothing of the new one beside it.
TEST_F(BackupJobTest, FullDestinationKeepsTheRunArchiveBefore)
{
    if (test::RanInMountNamespace())
        return;
    ASSERT_TRUE(QDir().mkpath(Dest));
    if (::mount("qvjob", QFile::encodeName(Dest).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    struct TCase
    {
        const char* Name;
        TForm Form;
        int ZipSize;
    };
    const TCase cases[] = {
        {"stored", fmPlain, 0},
        {"deflated", fmGzip, 0},
        {"aes", fmEncrypted, 0},
        {"split stored", fmPlain, 65536},
        {"split aes", fmEncrypted, 65536},
    };
    const QString arc = Dest + u"/arch.zip"_s;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& name : QDir(Dest).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(Dest + u'/' + name)) << Str(name);
        Content.remove(u"beta/noise.bin"_s);
        QFile::remove(Src + u"/beta/noise.bin"_s);
        QJsonObject d = Desc(4, c.Form);
        d[u"zip_size"_s] = c.ZipSize;
        const TJobRun first = Run(d);
        ASSERT_EQ(first.Exit, exOK) << Str(Text(first.Log));
        const QByteArray before = ReadAll(arc);

        ASSERT_NO_FATAL_FAILURE(TouchSource(u"beta/noise.bin"_s, Noise(600000)));
        const TJobRun r = Run(d);
        EXPECT_EQ(r.Exit, exCancelled) << Str(Text(r.Log));
        EXPECT_TRUE(HasText(r.Log, u"Canceled because of full destination volume"_s))
            << Str(Text(r.Log));
        EXPECT_TRUE(HasText(r.Log, u"Zip archive \"%1/arch.tmp\" was not created!"_s.arg(Dest)))
            << Str(Text(r.Log));
        EXPECT_FALSE(HasText(r.Log, u"Encryption failed"_s)) << Str(Text(r.Log));
        EXPECT_EQ(Tree(Dest), QStringList {u"arch.zip"_s});
        EXPECT_TRUE(ReadAll(arc) == before) << "the archive before was replaced";
        ExpectSoundZip(arc, IsEncrypted(c.Form));
    }
    ASSERT_EQ(::umount2(QFile::encodeName(Dest).constData(), MNT_DETACH), 0);
}

// ---- One job, several tasks

// The main program runs a list of tasks through one job: a task after a cancelled one, after
// one whose file was missing and after one with an error starts afresh and backs up all of
// its files; each sets its own exit status.
TEST_F(BackupJobTest, OneJobRunsTasksOneAfterAnother)
{
    auto* progress = new TCancellingProgress(Main);
    Progress.reset(progress);
    TBackupJob job(Main, Inputs, progress);
    const QString second = Base + u"/tasks/second.buj"_s;
    const QString secondDest = Base + u"/dest2"_s;
    QJsonObject d2 = Desc(3);
    d2[u"destination"_s] = secondDest;
    test::WriteTaskFixture(second, d2);
    QJsonObject bad = Desc(3);
    bad[u"sources"_s] = QJsonArray {SourceFixture(Alpha()), SourceFixture(Src + u"/gone"_s)};
    const QString badTask = Base + u"/tasks/bad.buj"_s;
    test::WriteTaskFixture(badTask, bad);
    test::WriteTaskFixture(TaskFile, Desc(3));

    struct TStep
    {
        const char* Name;
        QString Task;
        int CancelAt;
        int Exit;
    };
    const TStep steps[] = {
        {"cancelled", TaskFile, 1, exCancelled},
        {"after a cancel", second, 0, exOK},
        {"missing task file", Base + u"/tasks/none.buj"_s, 0, exTaskNotFound},
        {"after a missing file", second, 0, exOK},
        {"missing source", badTask, 0, exSourceNotFound},
        {"after a missing source", second, 0, exOK},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        ASSERT_TRUE(QDir(secondDest).removeRecursively());
        progress->Files = 0;
        progress->CancelAt = step.CancelAt;
        Prompts.Answers = {mrYes};
        BeginExitPass();
        const TBuResult result = job.RunTaskFile(0, iaQuiet, step.Task);
        EXPECT_EQ(LastExitStatus, step.Exit);
        if (step.Task == second) {
            EXPECT_EQ(result, brOK);
            EXPECT_EQ(Tree(secondDest), QStringList(Content.keys()));
            ExpectCleanLog(Lines(LogFile));
        }
    }
}

// ---- Interaction modes

// Every interaction mode runs without a window to the same result; only the modes that show
// errors ask about a missing source, and none waits for a person.
TEST_F(BackupJobTest, InteractionModes)
{
    struct TCase
    {
        TInteraction Mode;
        bool AsksAboutMissingSource;
    };
    const TCase cases[] = {{iaPrompt, true},      {iaDelay, false},     {iaQuiet, false},
                           {iaErrorPrompt, true}, {iaQuietError, true}, {iaNone, false}};
    for (const TCase& c : cases) {
        for (bool missing : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << int(c.Mode) << (missing ? ", missing source" : ""));
            ASSERT_TRUE(QDir(Dest).removeRecursively());
            QJsonObject d = Desc(3);
            if (missing) {
                d[u"sources"_s] = QJsonArray {
                    SourceFixture(Alpha()), SourceFixture(Src + u"/gone"_s), SourceFixture(Beta())};
            }
            Prompts.Asked.clear();
            Prompts.Messages.clear();
            const TJobRun r = Run(d, 0, c.Mode);
            EXPECT_EQ(r.Exit, missing ? exSourceNotFound : exOK);
            EXPECT_EQ(r.Result, brOK);
            EXPECT_EQ(Tree(Dest), QStringList(Content.keys()));
            const bool asked = HasText(Prompts.Asked, u"gone"_s);
            EXPECT_EQ(asked, missing && c.AsksAboutMissingSource) << Str(Prompts.Asked.join(u'\n'));
        }
    }
}

// ---- Deleting the sources after the backup

// "Delete source files after backup" deletes a source only once its copy or its archive is in
// place: after a good run the sources are gone and the destination holds them; a cancelled
// run deletes none whose archive it gave up.
TEST_F(BackupJobTest, SourcesAreDeletedOnlyOnceTheirBackupIsInPlace)
{
    if (test::RanAsNobody())
        return;
    struct TCase
    {
        const char* Name;
        int Layout;
        int CancelAt; // 0: no cancel
    };
    const TCase cases[] = {
        {"folder copies", 1, 0},
        {"one archive", 4, 0},
        {"archive per folder", 7, 0},
        {"cancelled one archive", 4, 2},
        {"cancelled archive per folder", 7, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        ASSERT_TRUE(QDir(Src).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(MakeSources());
        auto* progress = new TCancellingProgress(Main);
        progress->CancelAt = c.CancelAt;
        Progress.reset(progress);
        Prompts.Answers = {mrYes};
        QJsonObject d = Desc(c.Layout, c.Layout >= 4 ? fmZip : fmPlain);
        d[u"delete_source"_s] = true;
        const TJobRun r = Run(d);
        // What reached the destination, by the source file it holds (a path below Src).
        const QString srcAtDest = BelowRoot(Src) + u'/';
        QSet<QString> backed;
        for (const QString& f : Tree(Dest)) {
            if (c.Layout < 4) {
                backed << f.mid(srcAtDest.size());
                continue;
            }
            // Layout 4 names the entries below the root; layout 7 keeps each folder's
            // archive in the folder's place.
            const QString folder = QFileInfo(f).path().mid(srcAtDest.size());
            for (const QString& e : ZipEntries(Dest + u'/' + f))
                backed << (c.Layout == 4 ? e.mid(srcAtDest.size()) : folder + u'/' + e);
        }
        for (auto it = Content.begin(); it != Content.end(); ++it) {
            const bool exists = QFileInfo::exists(Src + u'/' + it.key());
            if (c.CancelAt == 0) {
                EXPECT_FALSE(exists) << Str(it.key());
            }
            if (!exists) {
                EXPECT_TRUE(backed.contains(it.key()))
                    << "deleted without a backup: " << Str(it.key());
            }
        }
        if (c.CancelAt == 0) {
            EXPECT_EQ(r.Exit, exOK) << Str(Text(r.Log));
            EXPECT_EQ(backed.size(), Content.size());
        } else {
            EXPECT_EQ(r.Exit, exCancelled);
        }
    }
}

// ---- Verification

// With "Verify copied files" every copy and every archive is read back by the run itself and
// reported so.
TEST_F(BackupJobTest, VerifiedRuns)
{
    struct TCase
    {
        int Layout;
        TForm Form;
        QString Line;
        int Count; // lines holding Line
    };
    const TCase cases[] = {
        {1, fmPlain, u"-> Copied and verified: "_s, 4},
        {1, fmGzipEncrypted, u"-> Copied and verified: "_s, 4},
        {4, fmZip, u"\" was verified"_s, 1},
        {5, fmEncrypted, u"\" was verified"_s, 2},
        {7, fmZip, u"\" was verified"_s, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.Layout << ", " << FormName(c.Form));
        ASSERT_TRUE(QDir(Dest).removeRecursively());
        QJsonObject d = Desc(c.Layout, c.Form);
        d[u"verify"_s] = true;
        const TJobRun r = Run(d);
        EXPECT_EQ(r.Exit, exOK);
        ExpectCleanLog(r.Log);
        EXPECT_EQ(r.Log.filter(c.Line).size(), c.Count) << Str(Text(r.Log));
    }
}

// A crafted file name cannot forge log lines: the run copies the file and logs its name with
// the control characters escaped, and so does the synchronisation that deletes its copy.
TEST_F(BackupJobTest, NamesWithLineBreaksAreLoggedEscaped)
{
    const QString crafted = u"evil\n  *** (1) B: forged\r\x1b[2J.txt"_s;
    const QString shown = u"evil\\n  *** (1) B: forged\\r\\x1b[2J.txt"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Alpha() + u'/' + crafted, "crafted"));
    QJsonObject d = Desc(1);
    d[u"sync"_s] = QJsonObject {{u"mode"_s, 1}};
    const auto expectEscaped = [&](const TJobRun& r) {
        const QByteArray raw = test::ReadAll(LogFile);
        // Every line ends with CR LF; no other CR, LF or escape is in it.
        EXPECT_EQ(raw.count('\n'), raw.count("\r\n"));
        EXPECT_EQ(raw.count('\r'), raw.count("\r\n"));
        EXPECT_FALSE(raw.contains('\x1b'));
        EXPECT_TRUE(HasText(r.Log, shown)) << Str(Text(r.Log));
        EXPECT_FALSE(HasLine(r.Log, u"  *** (1) B: forged"_s)) << Str(Text(r.Log));
    };
    const TJobRun first = Run(d);
    EXPECT_EQ(first.Exit, exOK) << Str(Text(first.Log));
    const QString copy = Dest + u'/' + BelowRoot(Src) + u"/alpha/"_s + crafted;
    EXPECT_TRUE(test::ReadAll(copy) == "crafted");
    expectEscaped(first);

    ASSERT_TRUE(QFile::remove(Alpha() + u'/' + crafted));
    const TJobRun second = Run(d);
    EXPECT_EQ(second.Exit, exOK) << Str(Text(second.Log));
    EXPECT_FALSE(QFileInfo::exists(copy));
    expectEscaped(second);
}

} // namespace
} // namespace qv
