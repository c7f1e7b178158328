/*
 * Checks how a stored source path is turned into the folder to read now, when media may have
 * moved, be absent or sit on a network share. Each test arranges a fake mount table, sets flags in
 * the shared task data and runs the locator through one helper that gathers the result code and
 * the three output strings. The recorded questions and share calls then show whether the user was
 * asked and how a share was connected.
 */
#include "engine/SourceLocator.h"

#include "base/BuConsts.h"
#include "base/WinNet.h"
#include "platform/NetShares.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include "FakeMounts.h"
#include "NetSharesDouble.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::TFakeMounts;

class SourceLocatorTest : public ::testing::Test
{
protected:
    TFakeMounts M;
    test::TRecordingNetShares FNet;
    test::TScriptedPromptService FPrompts;
    TTaskData FTask;
    // Built on FTask, so it must be declared after it. Tests change FTask's flags later and expect
    // the next call to follow them.
    TBackupSourceLocator FLocator {FTask};
    // Where the stick was mounted when the task was saved, and where it is now.
    QString Stored, Now;

    void SetUp() override
    {
        SetNetShares(&FNet);
        M.AddStandardDisks();
        M.AddLabel(u"STICK"_s, u"sdc1"_s);
        Stored = M.Path(u"mnt/STICK"_s);
        Now = M.Folder(u"STICK1"_s);
        QDir().mkpath(M.Path(u"net/data/docs"_s));
        FNet.Shares.insert(u"//nas/data"_s, {M.Path(u"net/data"_s), QString(), QString()});
    }
    // The order matters: a connection left by a test is cancelled while FNet is still installed,
    // and FNet is uninstalled before the fixture destroys it.
    void TearDown() override
    {
        (void)CancelNetConnection();
        SetNetShares(nullptr);
    }

    struct TFound
    {
        int Result = -1;
        QString Dir, Drive, RelPath;
    };
    // Starts from a fresh TFound each time, so outputs of an earlier call cannot satisfy a later
    // check.
    TFound Locate(const QString& path, const QString& volume, bool prompt)
    {
        TFound f;
        f.Result = FLocator.LocateSourceDir(path, volume, prompt, f.Dir, f.Drive, f.RelPath);
        return f;
    }
    // The device ties this mount to the label: SetUp gives sdc1 the label STICK. Until this is
    // called the label is known but mounted nowhere, so the medium counts as out.
    void MountStick() { M.Mount(Now, u"ext4"_s, u"/dev/sdc1"_s, 8, 33); }
};

TEST_F(SourceLocatorTest, MediumIsReadWhereItIsMountedNow)
{
    MountStick();
    struct TCase
    {
        QString Path;
        int DestMode;
        QString Drive;
    };
    // Stored below the folder it had then, or as a volume-label path; the drive folder follows
    // the label in the modes with drive folders.
    for (const TCase& c : {TCase {Stored + u"/docs/work"_s, 1, Now + u'/'},
                           TCase {Stored + u"/docs/work/"_s, 0, u"STICK"_s},
                           TCase {u":STICK:/docs/work"_s, 6, u"STICK"_s},
                           TCase {u":stick:/docs/work"_s, 2, Now + u'/'}}) {
        SCOPED_TRACE(test::Str(c.Path));
        FTask.DestMode = c.DestMode;
        // Labels compare without regard to case; the drive folder is named as the task stored it.
        const TFound f = Locate(c.Path, c.DestMode == 2 ? u"stick"_s : u"STICK"_s, false);
        EXPECT_EQ(f.Result, 0);
        EXPECT_EQ(f.Dir, Now + u"/docs/work/"_s);
        // Modes 1 and 2 give the current mount folder with a delimiter, modes 0 and 6 the label
        // alone.
        EXPECT_EQ(f.Drive, c.Drive);
        EXPECT_EQ(f.RelPath, u"docs/work/"_s);
    }
    // The medium's root itself.
    const TFound root = Locate(Stored, u"STICK"_s, false);
    EXPECT_EQ(root.Result, 0);
    EXPECT_EQ(root.Dir, Now + u'/');
    EXPECT_TRUE(root.RelPath.isEmpty());
    EXPECT_TRUE(FPrompts.Choices.empty());
}

TEST_F(SourceLocatorTest, IgnoredVolumeNameKeepsTheStoredFolder)
{
    MountStick();
    // The stick is mounted at Now, yet its label must not redirect the path. The drive becomes the
    // root instead of the stick's folder.
    FTask.NoVolCheck = true;
    FTask.DestMode = 1;
    const TFound f = Locate(Stored + u"/docs"_s, u"STICK"_s, true);
    EXPECT_EQ(f.Result, 0);
    EXPECT_EQ(f.Dir, Stored + u"/docs/"_s);
    EXPECT_EQ(f.Drive, u"/"_s);
    EXPECT_TRUE(FPrompts.Choices.empty());
}

TEST_F(SourceLocatorTest, MissingMediumWithoutPromptsIsNotAvailableAtOnce)
{
    const QString path = Stored + u"/docs"_s;
    EXPECT_EQ(Locate(path, u"STICK"_s, false).Result, ERROR_INVALID_DRIVE);
    // SkipDir suppresses the question even though this call allows prompts.
    FTask.SkipDir = true;
    const TFound f = Locate(path, u"STICK"_s, true);
    EXPECT_EQ(f.Result, ERROR_INVALID_DRIVE);
    EXPECT_EQ(f.Dir, path + u'/');
    EXPECT_TRUE(FPrompts.Choices.empty());
}

TEST_F(SourceLocatorTest, MissingMediumIsAskedForUntilFoundSkippedOrClosed)
{
    const QString path = Stored + u"/docs"_s;
    // Retry while it is still out, Retry after it came.
    FPrompts.ChoiceAnswers = {1, 1};
    // Runs while a question is open, with that question already in Choices. The stick therefore
    // appears during the second one, and the second Retry finds it.
    FPrompts.WhileAsked = [&] {
        if (FPrompts.Choices.size() == 2)
            MountStick();
    };
    TFound f = Locate(path, u"STICK"_s, true);
    EXPECT_EQ(f.Result, 0);
    EXPECT_EQ(f.Dir, Now + u"/docs/"_s);
    ASSERT_EQ(FPrompts.Choices.size(), 2u);
    const TChoiceRequest& q = FPrompts.Choices[0];
    EXPECT_EQ(q.Title, u"Backup of "_s + path + u'/');
    EXPECT_EQ(q.Caption,
              u"Volume \"STICK\" ("_s + Stored + u"/) not found!\r\nPlease insert medium!"_s);
    EXPECT_EQ(q.Buttons, (QStringList {u"Skip"_s, u"Retry"_s}));
    EXPECT_EQ(q.Pos, CenterOnMainForm);

    // Without this reset the hook would mount the stick again at the second question below.
    // Clearing Choices also ends the validity of q.
    FPrompts.WhileAsked = nullptr;
    FPrompts.Choices.clear();
    const QString other = M.Path(u"mnt/OTHER/x"_s);
    // Answers are indexes into the buttons: 1 is Retry, 0 is Skip, which yields ERROR_CONTINUE.
    // The -1 further down stands for closing the question and yields ERROR_CANCELLED.
    FPrompts.ChoiceAnswers = {1, 0};
    f = Locate(other, u"OTHER"_s, true);
    EXPECT_EQ(f.Result, ERROR_CONTINUE);
    EXPECT_EQ(f.Dir, other + u'/');
    EXPECT_EQ(FPrompts.Choices.size(), 2u);
    FPrompts.ChoiceAnswers = {-1};
    EXPECT_EQ(Locate(other, u"OTHER"_s, true).Result, ERROR_CANCELLED);
}

TEST_F(SourceLocatorTest, RemovableDriveWithoutReadableLabelStillFillsTheOutputs)
{
    // Mounted, but its folder cannot be opened.
    const QString gone = M.Path(u"mnt/card"_s);
    M.Mount(gone, u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
    const TFound f = Locate(gone + u"/photos"_s, QString(), true);
    EXPECT_EQ(f.Result, ERROR_INVALID_DRIVE);
    EXPECT_EQ(f.Dir, gone + u"/photos/"_s);
    EXPECT_EQ(f.Drive, gone);
    EXPECT_EQ(f.RelPath, u"photos/"_s);
    // Readable, it is available.
    QDir().mkpath(gone + u"/photos"_s);
    EXPECT_EQ(Locate(gone + u"/photos"_s, QString(), true).Result, 0);
}

TEST_F(SourceLocatorTest, ShareIsConnectedReadOnlyWithTheTaskAccount)
{
    FTask.UserAccount = u"bob"_s;
    const TFound f = Locate(u"//nas/data/docs"_s, QString(), false);
    EXPECT_EQ(f.Result, 0);
    EXPECT_EQ(f.Dir, u"//nas/data/docs/"_s);
    EXPECT_EQ(f.Drive, u"//nas/data"_s);
    EXPECT_EQ(f.RelPath, u"docs/"_s);
    // The connection is made to the share's root, not to the docs folder below it.
    EXPECT_TRUE(FNet.Calls.contains(u"Add(//nas/data|bob||4)"_s))
        << test::Str(FNet.Calls.join(u", "_s));
    EXPECT_FALSE(FNet.Calls.join(u' ').contains(u"Prompt"_s));

    // A share that cannot be reached gives the connection's error.
    const TFound bad = Locate(u"//other/data/docs"_s, QString(), false);
    // Only //nas/data was registered in SetUp, so this connection fails, but the drive is still
    // filled from the path.
    EXPECT_EQ(bad.Result, ERROR_BAD_NETPATH);
    EXPECT_EQ(bad.Drive, u"//other/data"_s);
}

TEST_F(SourceLocatorTest, FolderOnNoVolumeIsNotAvailable)
{
    // Below a media folder where nothing is mounted: the medium is out.
    TFakeMounts bare;
    // Only the root is mounted in this table. A path under /media must not be taken for an
    // ordinary folder on the root volume.
    bare.Mount(u"/"_s, u"ext4"_s, u"/dev/sda2"_s, 8, 2);
    const TFound f = Locate(u"/media/qv-test-none/STICK/docs"_s, QString(), true);
    EXPECT_EQ(f.Result, ERROR_INVALID_DRIVE);
    EXPECT_EQ(f.Dir, u"/media/qv-test-none/STICK/docs/"_s);
}

} // namespace
} // namespace qv
