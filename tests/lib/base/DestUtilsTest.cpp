/*
 * Checks how backup destinations are resolved, named, described and connected, without real disks,
 * servers or dialogs. The fixture puts fake mounts, a recording share service and scripted prompts
 * under the tested functions. Paths come in three main forms: plain, with a volume label as in
 * ":BACKUP:/Daily", and network paths such as "//nas/data". The tests follow them from label
 * lookup to destination folder, file system, status text and connection. The services and settings
 * are global, so each test relies on SetUp and TearDown to install and reset them.
 */
#include "base/DestUtils.h"

#include "base/BuConsts.h"
#include "base/LangUtils.h"
#include "base/Prompts.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "platform/NetShares.h"
#include "platform/WinError.h"

#include "FakeMounts.h"
#include "NetSharesDouble.h"
#include "TestUtils.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Answers message boxes and password prompts from a script and records them.
class TScriptedPrompts : public TPromptService
{
public:
    std::vector<TMessageRequest> Messages;
    std::vector<TPasswordRequest> Passwords;
    QList<int> Answers; // message results in turn; Cancel when used up
    // Runs during a message, before its answer is returned, so a test can change the mounts while
    // the question is open.
    std::function<void()> OnMessage;
    int PasswordAnswer = mrCancel;
    QString Typed;

    int Message(const TMessageRequest& r) override
    {
        // The request is stored before the hook runs, so Messages.size() inside OnMessage already
        // counts the current question.
        Messages.push_back(r);
        if (OnMessage)
            OnMessage();
        return Answers.isEmpty() ? int(mrCancel) : Answers.takeFirst();
    }
    // Timed messages are cancelled without being recorded, so an empty Messages does not rule them
    // out.
    int TimedMessage(const TTimedMessageRequest&) override { return mrCancel; }
    int Password(const TPasswordRequest& r, QString& pwd) override
    {
        Passwords.push_back(r);
        // The typed text is handed over even when the answer is Cancel; the caller has to go by
        // the return value.
        pwd = Typed;
        return PasswordAnswer;
    }
};

// Mounts four folders of different kinds: Data on ext4, Backup on a labelled FAT volume, Usb
// without the label until a test adds one, and Share on a network mount. Tests compare results
// with these member paths, which are set while mounting.
class DestUtilsTest : public ::testing::Test
{
protected:
    TFakeMounts M;
    TRecordingNetShares FNet;
    TScriptedPrompts FPrompts;
    QString Data, Backup, Usb, Share;

    void SetUp() override
    {
        SetNetShares(&FNet);
        SetPromptService(&FPrompts);
        M.AddStandardDisks();
        // The label is tied to the device sdb1, and Backup is mounted from that device below; the
        // two together make ":BACKUP:" lead to the Backup folder.
        M.AddLabel(u"BACKUP"_s, u"sdb1"_s);
        M.Mount(Data = M.Folder(u"data"_s), u"ext4"_s, u"/dev/sda3"_s, 8, 3);
        M.Mount(Backup = M.Folder(u"backup"_s), u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
        M.Mount(Usb = M.Folder(u"usb"_s), u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        M.Mount(Share = M.Folder(u"share"_s), u"cifs"_s, u"//nas/pub"_s, 0, 60);
        // The share "//nas/data" is backed by a folder in the test tree and takes user "bob" with
        // password "secret"; the connection tests depend on these values.
        QDir().mkpath(M.Path(u"net/data"_s));
        FNet.Shares.insert(u"//nas/data"_s, {M.Path(u"net/data"_s), u"bob"_s, u"secret"_s});
    }
    void TearDown() override
    {
        (void)CancelNetConnection();
        // The global pointers refer to members of this fixture and must be cleared before it is
        // destroyed.
        SetPromptService(nullptr);
        SetNetShares(nullptr);
        // Some tests change the size format or the language; resetting both keeps the order of
        // tests from mattering.
        ProgramSettings = TQvSettings();
        CurrentLangCode.clear();
    }
};

} // namespace

TEST_F(DestUtilsTest, ResolvesVolumeLabelPaths)
{
    QString path = u":backup:/Daily/"_s;
    QString volume = u"old"_s;
    // The result is 1 when a label was replaced, 0 when the path has none, and 2 when the volume
    // is not found or the path is empty. Labels match regardless of case, and volume receives the
    // label as typed, here "backup" and not "BACKUP".
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 1);
    EXPECT_EQ(path, Backup + u"/Daily/"_s);
    EXPECT_EQ(volume, u"backup"_s);

    path = u":BACKUP:"_s;
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 1);
    EXPECT_EQ(path, Backup + u'/');

    path = u":USB2:/Daily/"_s;
    // On failure the path stays as it was, so the label can be shown or tried again, while volume
    // is emptied.
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 2);
    EXPECT_EQ(path, u":USB2:/Daily/"_s);
    EXPECT_EQ(volume, QString());

    path = Data + u"/Daily"_s;
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 0);
    EXPECT_EQ(path, Data + u"/Daily"_s);
    path.clear();
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 2);
    EXPECT_TRUE(FPrompts.Messages.empty());

    EXPECT_EQ(ResolvedVolumePath(u":BACKUP:/x"_s, false), Backup + u"/x"_s);
    EXPECT_EQ(ResolvedVolumePath(u":USB2:/x"_s, false), u":USB2:/x"_s);
    EXPECT_TRUE(VolumePathAvailable(u":BACKUP:/x"_s));
    // A relative path counts as available although nothing is looked up for it by label; an empty
    // path does not.
    EXPECT_TRUE(VolumePathAvailable(u"relative"_s));
    EXPECT_FALSE(VolumePathAvailable(u":USB2:/x"_s));
    EXPECT_FALSE(VolumePathAvailable(QString()));
}

TEST_F(DestUtilsTest, AsksForTheMediumUntilItComes)
{
    // The first answer is Retry while the medium is still out; it is inserted at the second
    // question, which is answered with Retry again.
    FPrompts.Answers = {mrRetry, mrRetry, mrRetry};
    // On the second question the size is 2, so the label appears before that question's Retry is
    // returned and the next lookup succeeds.
    FPrompts.OnMessage = [this] {
        if (FPrompts.Messages.size() == 2) {
            M.AddLabel(u"USB2"_s, u"sdc1"_s);
        }
    };
    QString path = u":USB2:/Daily/"_s;
    QString volume;
    EXPECT_EQ(ResolveVolumePath(path, volume, true), 1);
    EXPECT_EQ(path, Usb + u"/Daily/"_s);
    // Three answers were prepared and two used: the loop must stop as soon as the volume is found,
    // without asking again.
    ASSERT_EQ(FPrompts.Messages.size(), 2u);
    EXPECT_EQ(FPrompts.Messages[0].Msg, u"Volume \"USB2\" not found!\r\nPlease insert medium!"_s);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtConfirmRetry);

    FPrompts.Messages.clear();
    FPrompts.Answers.clear(); // Cancel
    path = u":GONE:/x"_s;
    // With no answers left the prompt returns Cancel, which ends the loop after one question and
    // leaves the path untouched.
    EXPECT_EQ(ResolveVolumePath(path, volume, true), 2);
    EXPECT_EQ(path, u":GONE:/x"_s);
    EXPECT_EQ(FPrompts.Messages.size(), 1u);
}

TEST_F(DestUtilsTest, BuildsAndTogglesVolumeLabelPaths)
{
    // The label passed in is used as given: Backup really carries "BACKUP", yet the result says
    // "USB". Without a label, or for network and relative paths, the input comes back unchanged.
    EXPECT_EQ(PathWithVolumeLabel(Backup + u"/Data"_s, u"USB"_s), u":USB:/Data"_s);
    EXPECT_EQ(PathWithVolumeLabel(Backup + u"/Data"_s, QString()), Backup + u"/Data"_s);
    EXPECT_EQ(PathWithVolumeLabel(u"//nas/data/x"_s, u"USB"_s), u"//nas/data/x"_s);
    EXPECT_EQ(PathWithVolumeLabel(u"relative"_s, u"USB"_s), u"relative"_s);
    // A label with the quote character reads back whole.
    M.AddLabel(u"A:B"_s, u"sdc1"_s);
    // A colon ends the label, so one inside it is doubled: "A:B" becomes ":A::B:".
    const QString quoted = PathWithVolumeLabel(Usb + u"/Daily/"_s, u"A:B"_s);
    EXPECT_EQ(quoted, u":A::B:/Daily/"_s);
    EXPECT_EQ(ResolvedVolumePath(quoted, false), Usb + u"/Daily/"_s);

    EXPECT_EQ(ToggleVolumePath(Backup + u"/Daily/"_s), u":BACKUP:/Daily/"_s);
    EXPECT_EQ(ToggleVolumePath(u":BACKUP:/Daily/"_s), Backup + u"/Daily/"_s);
    EXPECT_TRUE(FPrompts.Messages.empty());
    // Data has no label, so there is nothing to toggle to: an error is shown and the result is
    // empty.
    EXPECT_EQ(ToggleVolumePath(Data + u"/Daily"_s), QString());
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Msg, u"No volume name available for "_s + Data);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtError);
    // A volume that does not come gives nothing after the (cancelled) question.
    EXPECT_EQ(ToggleVolumePath(u":GONE:/x"_s), QString());
    EXPECT_EQ(FPrompts.Messages.size(), 2u);
}

TEST_F(DestUtilsTest, DriveFolders)
{
    const QString gvfsShare
        = TGioNetShares::DefaultGvfsRoot() + u"/smb-share:server=nas,share=pub"_s;
    QDir().mkpath(gvfsShare);
    // Each "?" is replaced by the volume's name. The label goes before the folder name, so Backup
    // gives "BACKUP" and not "backup"; Data, without a label, gives its last folder name, and "/"
    // gives "root". Network shares ignore the pattern and become server/share, also when the share
    // is reached through a gvfs folder.
    struct
    {
        QString Id;
        QString Drive;
        QString Dir;
    } cases[] = {
        {u"Drv?"_s, Backup, u"DrvBACKUP/"_s},    {u"Drv?"_s, Data, u"Drvdata/"_s},
        {u"Drv?"_s, u"/"_s, u"Drvroot/"_s},      {u"Disk-"_s, Data, u"Disk-data/"_s},
        {u"?-?"_s, Backup, u"BACKUP-BACKUP/"_s}, {u"Drv?"_s, u"//srv/share"_s, u"srv/share/"_s},
        {u"Drv?"_s, gvfsShare, u"nas/pub/"_s},   {u"Drv?"_s, u"other"_s, u"other/"_s},
        {u"Drv?"_s, QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveDirName(c.Id, c.Drive), c.Dir) << Str(c.Id) << " " << Str(c.Drive);

    // The reverse direction: the fixed text must match regardless of case, and the name is
    // returned as written. With two "?" both places must hold the same name. An empty name, or a
    // pattern without "?", gives nothing.
    struct
    {
        QString DirName;
        QString Id;
        QString Name;
    } back[] = {
        {u"DrvBACKUP"_s, u"Drv?"_s, u"BACKUP"_s}, {u"drvbackup/"_s, u"Drv?"_s, u"backup"_s},
        {u"Lwroot"_s, u"Lw?"_s, u"root"_s},       {u"a-b-a"_s, u"?-b-?"_s, u"a"_s},
        {u"a-b-c"_s, u"?-b-?"_s, QString()}, // the two names differ
        {u"Drv"_s, u"Drv?"_s, QString()},         {u"Other"_s, u"Drv?"_s, QString()},
        {u"DrvC"_s, u"Drv"_s, QString()},
    };
    for (const auto& c : back)
        EXPECT_EQ(DriveLetterFromId(c.DirName, c.Id), c.Name) << Str(c.DirName);

    // There and back: the drive folder leads to the volume it was made for.
    for (const QString& drive : {Backup, Data, u"/"_s}) {
        const QString dir = DriveDirName(u"Drv?"_s, drive);
        // The found drive ends with a slash; "/" already does, so nothing is added for it.
        EXPECT_EQ(FindDriveByName(DriveLetterFromId(dir, u"Drv?"_s)),
                  drive == u"/" ? drive : drive + u'/');
    }

    EXPECT_EQ(GetDefaultDriveId(), u"Drv?"_s);
    CurrentLangCode = u"de"_s;
    EXPECT_EQ(GetDefaultDriveId(), u"Lw?"_s);
}

TEST_F(DestUtilsTest, DestinationFolders)
{
    const QString src = Backup + u"/Data/Sub/"_s;
    // Indexed by mode, for the source Data/Sub on the volume BACKUP. Mode 0 puts a drive folder
    // before the path, 1 leaves the drive out, 2 uses the destination alone, and 3 appends just
    // the last folder, without a final slash. Modes 4 to 6 give the same as 0, and 7 the same as
    // 1.
    const QString modes[] = {
        u"/bak/DrvBACKUP/Data/Sub/"_s,
        u"/bak/Data/Sub/"_s,
        u"/bak/"_s,
        u"/bak/Sub"_s,
        u"/bak/DrvBACKUP/Data/Sub/"_s,
        u"/bak/DrvBACKUP/Data/Sub/"_s,
        u"/bak/DrvBACKUP/Data/Sub/"_s,
        u"/bak/Data/Sub/"_s,
    };
    for (int mode = 0; mode < 8; ++mode)
        EXPECT_EQ(GetDestDir(mode, u"Drv?"_s, u"/bak"_s, src), modes[mode]) << mode;
    // A slash at the end of the destination is not doubled. When the source is the volume itself
    // there is no path to append, and mode 3 has no last folder to take.
    EXPECT_EQ(GetDestDir(0, u"Drv?"_s, u"/bak/"_s, Backup), u"/bak/DrvBACKUP/"_s);
    EXPECT_EQ(GetDestDir(3, u"Drv?"_s, u"/bak"_s, Backup), u"/bak/"_s);
    EXPECT_EQ(GetDestDir(0, u"Drv?"_s, u"/bak"_s, u"/etc/ssh/"_s), u"/bak/Drvroot/etc/ssh/"_s);
    EXPECT_EQ(GetDestDir(0, u"Drv?"_s, u"/bak"_s, u"//srv/share/docs/"_s),
              u"/bak/srv/share/docs/"_s);
    // Server and share count as the drive, so mode 1 drops them and keeps "docs/". With an empty
    // destination the result is relative.
    EXPECT_EQ(GetDestDir(1, u"Drv?"_s, QString(), u"//srv/share/docs/"_s), u"docs/"_s);
    EXPECT_EQ(GetDestDir(0, u"Drv?"_s, u"/bak"_s, u"rel/dir/"_s), u"/bak/rel/dir/"_s);
}

TEST_F(DestUtilsTest, DriveMaps)
{
    // A map reads "drive=replacement". For Backup/Data/f.txt the drive part is cut off and
    // "/snap/1" put in front, giving "/snap/1/Data/f.txt". Slashes at the ends of both map parts
    // make no difference, and a map that does not apply returns the path as it came.
    const QString map = Backup + u"=/snap/1"_s;
    struct
    {
        QString Path;
        QString Map;
        QString Result;
    } cases[] = {
        {Backup + u"/Data/f.txt"_s, map, u"/snap/1/Data/f.txt"_s},
        {Backup + u"/Data/"_s, Backup + u"/=/snap/1/"_s, u"/snap/1/Data/"_s},
        {Backup, map, u"/snap/1"_s},
        {Backup + u'/', map, u"/snap/1/"_s},
        {Data + u"/f"_s, map, Data + u"/f"_s}, // another drive
        {Backup + u"x/f"_s, map, Backup + u"x/f"_s}, // a name that only begins like it
        {Backup + u"/f"_s, Backup, Backup + u"/f"_s}, // no "="
        {Backup + u"/f"_s, Backup + u'=', Backup + u"/f"_s}, // no replacement
        {u"/etc/f"_s, u"/=/snap/r"_s, u"/snap/r/etc/f"_s},
        // The root's snapshot holds nothing of the volumes mounted inside it.
        {Data + u"/f"_s, u"/=/snap/r"_s, Data + u"/f"_s},
        // A folder is no drive.
        {Data + u"/sub/f"_s, Data + u"/sub=/snap/s"_s, Data + u"/sub/f"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceDriveByMap(c.Path, c.Map), c.Result) << Str(c.Path) << " " << Str(c.Map);
}

TEST_F(DestUtilsTest, FileSystems)
{
    // Many kernel names share one class: xfs and ext3 fall under fsExt4, fuseblk under fsNtfs, and
    // a fuse type without a class of its own under fsFat.
    const std::pair<QString, TFileSystem> types[] = {
        {u"ntfs3"_s, fsNtfs},     {u"fuseblk"_s, fsNtfs}, {u"vfat"_s, fsFat},
        {u"msdos"_s, fsFat},      {u"exfat"_s, fsExtFat}, {u"ext4"_s, fsExt4},
        {u"btrfs"_s, fsBTRFS},    {u"xfs"_s, fsExt4},     {u"ext3"_s, fsExt4},
        {u"fuse.other"_s, fsFat}, {u"nfs4"_s, fsRemote},
    };
    int n = 0;
    for (const auto& [type, fs] : types) {
        const QString dir = M.Folder(u"fs"_s + QString::number(n++));
        M.Mount(dir, type, u"/dev/sda6"_s, 8, 6);
        EXPECT_EQ(GetFileSystem(dir + u"/Daily"_s), fs) << Str(type);
    }
    // The label is resolved first, so the answer is that of the vfat mount behind it; an unknown
    // label is "not available" and asks nothing.
    EXPECT_EQ(GetFileSystem(u":BACKUP:/Daily"_s), fsFat);
    EXPECT_EQ(GetFileSystem(u":NONE:/Daily"_s), fsNotAvail);
    EXPECT_EQ(GetFileSystem(QString()), fsNotAvail);
    EXPECT_EQ(GetFileSystem(u"//nas/data"_s), fsRemote);
    EXPECT_EQ(GetFileSystem(Share), fsRemote);
    EXPECT_EQ(GetFileSystem(u"/media/qvtest-user/ABSENT"_s), fsNotAvail);

    const std::pair<TFileSystem, const char16_t*> names[] = {
        {fsNotAvail, u"n/a"},  {fsNtfs, u"NTFS"},
        {fsExtFat, u"exFAT"},  {fsLtfs, u"LTFS"},
        {fsRemote, u"Remote"}, {fsReFS, u"ReFS"},
        {fsBTRFS, u"BTRFS"},   {fsCryptomat, u"CryptomatorFS"},
        {fsExt4, u"Ext4"},     {fsFat, u"FAT/FAT32"},
    };
    for (const auto& [fs, name] : names)
        EXPECT_EQ(FileSystemName(fs), QString::fromUtf16(name));
}

// A log names the file system that is there: the classes that gather several systems never
// stand for one of them.
TEST_F(DestUtilsTest, FileSystemLogNames)
{
    // xfs and ext4 are both fsExt4, yet the log must say "xfs" for the first. Likewise vfat and
    // msdos share fsFat but are logged as FAT32 and FAT, so the name cannot come from the class
    // alone; the path is needed too.
    const std::pair<QString, QString> types[] = {
        {u"ext4"_s, u"Ext4"_s},
        {u"xfs"_s, u"xfs"_s},
        {u"tmpfs"_s, u"tmpfs"_s},
        {u"f2fs"_s, u"f2fs"_s},
        {u"zfs"_s, u"zfs"_s},
        {u"btrfs"_s, u"BTRFS"_s},
        {u"vfat"_s, u"FAT32"_s},
        {u"msdos"_s, u"FAT"_s},
        {u"ntfs3"_s, u"NTFS"_s},
        {u"exfat"_s, u"exFAT"_s},
        {u"fuse.other"_s, u"fuse.other"_s},
    };
    int n = 0;
    for (const auto& [type, name] : types) {
        const QString dir = M.Folder(u"log"_s + QString::number(n++));
        M.Mount(dir, type, u"/dev/sda6"_s, 8, 6);
        const QString path = dir + u"/Daily"_s;
        EXPECT_EQ(FileSystemLogName(path, GetFileSystem(path)), name) << Str(type);
    }
    // For a remote class the log says "Remote" and leaves out the mount type, which is cifs here.
    EXPECT_EQ(FileSystemLogName(Share, fsRemote), u"Remote"_s);
    EXPECT_EQ(FileSystemLogName(u"/media/qvtest-user/ABSENT"_s, fsNotAvail), u"n/a"_s);
}

TEST_F(DestUtilsTest, Texts)
{
    // 1536 / 1024 and 1500 / 1000 both give 1.50; the setting picks the divisor and the unit.
    EXPECT_EQ(SizeToStr(1536, false), u"1.50 KiB"_s);
    ProgramSettings.LogSettings.DecimalSizes = true;
    EXPECT_EQ(SizeToStr(1500, false), u"1.50 kB"_s);
    // Must be off again before the table, which expects "4 MiB" for 4 * 1024 * 1024 bytes.
    ProgramSettings.LogSettings.DecimalSizes = false;

    // The split size shows up in the text of mode 7; mode 2 gets 100 here to prove that it ignores
    // the value.
    struct
    {
        int Mode;
        qint64 Split;
        const char16_t* Text;
    } cases[] = {
        {0, 0, u"Separate files - Separate directories for drives"},
        {1, 0, u"Separate files - Full original directory structure"},
        {2, 100, u"Separate files - One directory without full path"},
        {3, 0, u"Separate files - Separated by root directory"},
        {4, 0, u"Zip archive(s) - All files into one zip archive"},
        {5, 0, u"Zip archive(s) - Separated by root directory"},
        {6, 0, u"Zip archive(s) - Separated by drive and subdirectory"},
        {7, 4 * 1024 * 1024, u"Zip archive(s) - Separated by subdirectory (<= 4 MiB)"},
        {8, 0, u"Zip archive(s)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DestModeText(c.Mode, c.Split), QString::fromUtf16(c.Text)) << c.Mode;
}

TEST_F(DestUtilsTest, StatusLines)
{
    // Free and total sizes depend on the machine running the test, so just their shape is checked,
    // up to the end of the text.
    const QRegularExpression sizes(
        u" \\(\\d+(\\.\\d+)? [KMGTPE]?i?B free of \\d+(\\.\\d+)? [KMGTPE]?i?B\\)$"_s);
    // Starts at a value none of the checks expects, so a call that leaves state unset fails.
    // Expected are 0 for a local drive, 1 for a server and 2 for a destination that is not
    // available.
    int state = -1;
    QString s = DestStatusTextEx(u":BACKUP:/Daily"_s, state);
    // A destination given by label shows the path it led to; a plain path, as in the next check,
    // is not repeated in the text.
    EXPECT_TRUE(s.startsWith(u"Backup destination on local drive "_s + Backup + u"/Daily ("_s))
        << Str(s);
    EXPECT_TRUE(sizes.match(s).hasMatch()) << Str(s);
    EXPECT_EQ(state, 0);

    s = DestStatusTextEx(Data + u"/Daily"_s, state);
    EXPECT_TRUE(s.startsWith(u"Backup destination on local drive ("_s)) << Str(s);
    EXPECT_TRUE(sizes.match(s).hasMatch()) << Str(s);
    EXPECT_EQ(state, 0);

    EXPECT_EQ(DestStatusTextEx(u"//nas/data/bak"_s, state), u"Backup destination on server"_s);
    EXPECT_EQ(state, 1);
    // A mounted network folder is reported as a server too, although its path looks local.
    EXPECT_EQ(DestStatusTextEx(Share, state), u"Backup destination on server"_s);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(DestStatusTextEx(u":NONE:/x"_s, state), u"Backup destination not available"_s);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(DestStatusText(u"/media/qvtest-user/ABSENT/x"_s),
              u"Backup destination not available"_s);
    EXPECT_TRUE(DestStatusText(u"relative"_s).startsWith(u"Backup destination on local drive ("_s));

    EXPECT_TRUE(CheckPathAvailable(Data));
    EXPECT_TRUE(CheckPathAvailable(u"//nas/data"_s));
    EXPECT_FALSE(CheckPathAvailable(u"/media/qvtest-user/ABSENT"_s));
}

TEST_F(DestUtilsTest, ConnectsAShareWithAPasswordAsked)
{
    FPrompts.PasswordAnswer = mrOk;
    FPrompts.Typed = u"secret"_s;
    QString path = u"//nas/data/bak"_s;
    EXPECT_TRUE(ConnectDestinationAs(u"Backup"_s, u"bob"_s, QString(), path, false));
    ASSERT_EQ(FPrompts.Passwords.size(), 1u);
    EXPECT_EQ(FPrompts.Passwords[0].Title, u"Backup"_s);
    EXPECT_EQ(FPrompts.Passwords[0].Prompt,
              u"Network connection to \"//nas/data/bak\" for user \"bob\" requires a password!"_s);
    // The share alone is connected, without the "/bak" below it, and with the password typed at
    // the prompt.
    EXPECT_TRUE(FNet.Calls.contains(u"Add(//nas/data|bob|secret|4)"_s))
        << Str(FNet.Calls.join(u' '));
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/data"_s);
    // Ends the connection, so that the attempts below cannot succeed through one that is still
    // open.
    EXPECT_EQ(CancelNetConnection(), int(ERROR_SUCCESS));

    // A wrong password is refused by the share.
    FNet.Calls.clear();
    // The prompt still answers Ok, so the refusal comes from the share and not from a cancelled
    // question.
    FPrompts.Typed = u"wrong"_s;
    path = u"//nas/data/bak"_s;
    EXPECT_FALSE(ConnectDestinationAs(u"Backup"_s, u"bob"_s, QString(), path, true));

    // Cancelled: no connection is tried.
    FNet.Calls.clear();
    FPrompts.PasswordAnswer = mrCancel;
    EXPECT_FALSE(ConnectDestinationAs(u"Backup"_s, u"bob"_s, QString(), path, false));
    // Calls was cleared before this attempt, so an "Add(" entry could come from nowhere else.
    EXPECT_TRUE(FNet.Calls.filter(u"Add("_s).isEmpty());

    // A given password is not asked for.
    FPrompts.Passwords.clear();
    EXPECT_TRUE(ConnectDestinationAs(u"Backup"_s, u"bob"_s, u"secret"_s, path, false));
    EXPECT_TRUE(FPrompts.Passwords.empty());
}

TEST_F(DestUtilsTest, ConnectsLocalDestinations)
{
    QString path = u":BACKUP:/Daily"_s;
    EXPECT_TRUE(ConnectDestination(u"Backup"_s, path, true));
    // The path is changed in place: after connecting, the caller holds the real folder instead of
    // the label.
    EXPECT_EQ(path, Backup + u"/Daily"_s);
    path = Data + u"/x"_s;
    EXPECT_TRUE(ConnectDestination(u"Backup"_s, path, true));
    path = u"relative"_s;
    EXPECT_TRUE(ConnectDestination(u"Backup"_s, path, true));
    path = u":NONE:/x"_s;
    EXPECT_FALSE(ConnectDestination(u"Backup"_s, path, true));
    EXPECT_TRUE(FPrompts.Messages.empty()); // quiet: no question for the medium
    path = u"/media/qvtest-user/ABSENT/x"_s;
    EXPECT_FALSE(ConnectDestination(u"Backup"_s, path, true));
    // A removable medium that cannot be read.
    const QString unreadable = M.Path(u"mnt/gone"_s);
    // M.Path just names a folder, as the mkpath in SetUp shows, so this mount is listed while its
    // folder cannot be opened. A mount entry alone must not count as a usable destination.
    M.Mount(unreadable, u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
    path = unreadable;
    EXPECT_FALSE(ConnectDestination(u"Backup"_s, path, true));
    // The counterpart: a mounted volume whose folder exists is accepted.
    path = Usb;
    EXPECT_TRUE(ConnectDestination(u"Backup"_s, path, true));
}
