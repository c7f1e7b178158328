/*
 * Checks the shell functions against the real Linux file system: lookup of special folders,
 * shortcuts stored as .desktop files, copying, deleting and trashing, and telling windowed
 * programs from console ones. Most tests build their input in a TScratch folder, call the function
 * under test and then look at the disk directly or read the written files back with a second
 * reader. The environment variables for the home's data, config and cache folders are shared by
 * the whole process, so a test that changes one has to put it back. The WinShellMounts tests also
 * mount volumes inside their scratch folder; these must be unmounted before that folder is
 * removed.
 */
#include "base/WinShell.h"

#include "base/DesktopEntry.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "DesktopTestUtils.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Uses lstat so that a link counts by itself: a dangling link exists here, whereas a check through
// stat would report it as missing.
bool Exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The assertion returns from this helper only. A failure is recorded, but the calling test goes on
// without the link.
void Symlink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// A scratch folder inside the private home, on the file system of the private trash.
class TScratch
{
public:
    // FRoot already has its value here, because member initialisers run before the constructor
    // body.
    TScratch() { QDir().mkpath(FRoot); }
    ~TScratch() { QDir(FRoot).removeRecursively(); }
    QString Path(const QString& name) const { return FRoot + u'/' + name; }

private:
    // The counter gives each object its own folder, scratch-1 for the first and scratch-2 for the
    // second. The numbers are unique within one process only.
    QString FRoot = QDir::homePath() + u"/scratch-"_s + QString::number(++Count);
    static inline int Count = 0;
};

} // namespace

// ---- Folders

TEST(WinShell, FoldersOfThePrivateHome)
{
    const QString home = QDir::homePath();
    // The expected paths come from the same variables the desktop conventions use, so the table
    // follows whatever home the test run has set up.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    struct Case
    {
        int csidl; // -1: only the known folder
        // Null where a row has no known-folder counterpart; the checks through GetKnownFolder then
        // compare two equal values and pass.
        const QUuid* id;
        QString path;
    };
    // Two rows share the Desktop folder. That works because each row removes its folder and makes
    // it again, so no row depends on what the one before it left.
    const Case cases[] = {
        {CSIDL_PERSONAL, &FOLDERID_Documents, home + u"/Documents"_s},
        {CSIDL_DESKTOPDIRECTORY, &FOLDERID_Desktop, home + u"/Desktop"_s},
        {CSIDL_DESKTOP, nullptr, home + u"/Desktop"_s},
        {CSIDL_MYMUSIC, &FOLDERID_Music, home + u"/Music"_s},
        {CSIDL_MYPICTURES, &FOLDERID_Pictures, home + u"/Pictures"_s},
        {CSIDL_MYVIDEO, &FOLDERID_Videos, home + u"/Videos"_s},
        {CSIDL_TEMPLATES, &FOLDERID_Templates, home + u"/Templates"_s},
        {-1, &FOLDERID_Downloads, home + u"/Downloads"_s},
        {CSIDL_FONTS, &FOLDERID_Fonts, data + u"/fonts"_s},
        {CSIDL_APPDATA, &FOLDERID_RoamingAppData, config},
        {CSIDL_LOCAL_APPDATA, &FOLDERID_LocalAppData, data},
        {CSIDL_INTERNET_CACHE, &FOLDERID_InternetCache, qEnvironmentVariable("XDG_CACHE_HOME")},
        {CSIDL_PROFILE, &FOLDERID_Profile, home},
    };
    const QStringList bases = {home, config, data, qEnvironmentVariable("XDG_CACHE_HOME")};
    for (const auto& c : cases) {
        const QString id = c.id ? c.id->toString() : QString();
        // The base folders hold the others; only the folders in them are taken away.
        if (!bases.contains(c.path)) {
            // First half of a row: while the folder is missing on disk, both lookups must give an
            // empty string rather than the path where it would be.
            QDir(c.path).removeRecursively();
            EXPECT_EQ(GetSpecialFolder(c.csidl), QString()) << "missing " << c.csidl;
            EXPECT_EQ(c.id ? GetKnownFolder(*c.id) : QString(), QString()) << Str(id);
        }
        // Second half: once the folder exists, the same lookups must return it. For a base folder
        // that was not removed, mkpath simply succeeds.
        QDir().mkpath(c.path);
        // The Downloads row has the number -1, so GetSpecialFolder must stay empty for it although
        // the folder now exists; only its GUID finds it.
        EXPECT_EQ(GetSpecialFolder(c.csidl), c.csidl >= 0 ? c.path : QString()) << c.csidl;
        EXPECT_EQ(c.id ? GetKnownFolder(*c.id) : c.path, c.path) << Str(id);
    }
    // These two rely on the loop above having left Documents and Desktop in place.
    EXPECT_EQ(GetMyDocumentsFolder(), home + u"/Documents"_s);
    EXPECT_EQ(GetDesktopFolder(), home + u"/Desktop"_s);
    for (int none : {0x0006 /* favorites */, 0x0024 /* Windows */, 999, -1})
        EXPECT_EQ(GetSpecialFolder(none), QString()) << none;
    // A random GUID and the null GUID both match no known folder and must give an empty string,
    // not some default.
    EXPECT_EQ(GetKnownFolder(QUuid::createUuid()), QString());
    EXPECT_EQ(GetKnownFolder(QUuid()), QString());
}

// The start-up and program-menu folders do not exist before a desktop first writes to them.
TEST(WinShell, AutostartAndMenuFoldersAreCreated)
{
    const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s;
    const QString menu = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    // Both folders are taken away first, so the calls below start from a home that has neither.
    QDir(autostart).removeRecursively();
    QDir(menu).removeRecursively();
    // This call has to create the folder as well as name it; the check for a directory on the next
    // line would fail if only the path were put together.
    EXPECT_EQ(GetStartupFolder(), autostart);
    EXPECT_TRUE(QFileInfo(autostart).isDir());
    EXPECT_EQ(GetSpecialFolder(CSIDL_STARTUP), autostart);
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_STARTMENU})
        EXPECT_EQ(GetSpecialFolder(csidl), menu);
    EXPECT_EQ(GetKnownFolder(FOLDERID_StartMenu), menu);
}

TEST(WinShell, SystemWideFolders)
{
    // There is no separate place for 32-bit programs, so both numbers lead to the same folder.
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86})
        EXPECT_EQ(GetSpecialFolder(csidl), u"/usr/bin"_s);
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES_COMMON), u"/usr/lib"_s);
    EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), u"/var/lib"_s);
    EXPECT_EQ(GetKnownFolder(FOLDERID_ProgramFilesX64), u"/usr/bin"_s);
    // The user's own menu never counts as the system's.
    const QString menu = GetSpecialFolder(CSIDL_COMMON_PROGRAMS);
    // An empty result passes this check and the next one, so the test also holds on a machine
    // where no system-wide menu folder is found.
    EXPECT_FALSE(menu.startsWith(QDir::homePath()));
    EXPECT_TRUE(menu.isEmpty() || menu.endsWith(u"/applications"_s)) << Str(menu);
}

TEST(WinShell, ProgramFilesFolderByKind)
{
    struct Case
    {
        int kind;
        // The environment variable this row sets or clears before the call; null leaves the
        // environment alone.
        const char* var;
        // Null removes the variable, while an empty string sets it to nothing. Both must lead to
        // the fallback folder.
        const char16_t* value;
        const char16_t* result;
    };
    // Kinds 2 to 5 prefer their variable: kind 2 with /opt/x86 set gives /opt/x86, and with an
    // empty value it falls back to /usr/bin. The "common" kinds 3 and 5 fall back to /usr/lib
    // instead. Numbers outside the range, here 6 and -1, behave like kind 0.
    const Case cases[] = {
        {0, nullptr, nullptr, u"/usr/bin"},
        {1, nullptr, nullptr, u"/usr/lib"},
        {2, "ProgramFiles(x86)", u"/opt/x86", u"/opt/x86"},
        {2, "ProgramFiles(x86)", u"", u"/usr/bin"},
        {3, "CommonProgramFiles(x86)", u"/opt/c86", u"/opt/c86"},
        {3, "CommonProgramFiles(x86)", nullptr, u"/usr/lib"},
        {4, "ProgramW6432", u"/opt/w64", u"/opt/w64"},
        {4, "ProgramW6432", nullptr, u"/usr/bin"},
        {5, "CommonProgramW6432", nullptr, u"/usr/lib"},
        {6, nullptr, nullptr, u"/usr/bin"},
        {-1, nullptr, nullptr, u"/usr/bin"},
    };
    for (const auto& c : cases) {
        if (c.var) {
            if (c.value)
                qputenv(c.var, S(c.value).toUtf8());
            else
                qunsetenv(c.var);
        }
        EXPECT_EQ(GetProgramFilesFolder(c.kind), S(c.result)) << c.kind;
        // Cleared after each row so that a value such as /opt/x86 cannot leak into a later row or
        // another test.
        if (c.var)
            qunsetenv(c.var);
    }
}

// ---- Shortcuts

TEST(WinShell, ShortcutsRoundTrip)
{
    TScratch dir;
    struct Case
    {
        QString target;
        QString arguments;
        QString workDir;
        QString description;
        bool runAsAdmin;
        QStringList args; // what the program is started with
    };
    // Arguments follow the Windows quoting rule, where a doubled quote inside quotes stands for
    // one quote: "say ""hi""" is the single argument say "hi". An empty pair of quotes is an
    // argument too and must not vanish. Characters with a meaning in an Exec line or a shell, such
    // as %, $, backquote and backslash, must reach the program unchanged.
    const Case cases[] = {
        {u"/usr/bin/Qarvon"_s,
         u"/auto /stay"_s,
         QString(),
         u"Automatic backup"_s,
         false,
         {u"/auto"_s, u"/stay"_s}},
        {u"/opt/Qarvon 6/Qarvon"_s,
         u"\"/home/u/My Tasks/Daily.buj\" /r /h"_s,
         u"/home/u/My Tasks"_s,
         u"Restore: Daily"_s,
         false,
         {u"/home/u/My Tasks/Daily.buj"_s, u"/r"_s, u"/h"_s}},
        {u"/usr/bin/Qarvon"_s,
         u"\"say \"\"hi\"\"\" /f"_s,
         QString(),
         u"quotes"_s,
         true,
         {u"say \"hi\""_s, u"/f"_s}},
        {u"/usr/bin/Qarvon"_s,
         u"\"\" 50% $HOME `id` \\back\\slash"_s,
         u"/tmp"_s,
         u"odd characters"_s,
         true,
         {u""_s, u"50%"_s, u"$HOME"_s, u"`id`"_s, u"\\back\\slash"_s}},
        {S(u"/home/u/bin/Prüfer"),
         S(u"Ünïcødé ~ *.txt \"a b;c\""),
         S(u"/home/u/Tâches"),
         S(u"Sauvegarde « quotidienne »"),
         false,
         {S(u"Ünïcødé"), u"~"_s, u"*.txt"_s, u"a b;c"_s}},
        {u"/usr/bin/Qarvon"_s, QString(), QString(), QString(), false, {}},
    };
    // Gathers the written files in table order, so that entry i of the GLib result below belongs
    // to row i.
    QStringList files;
    int n = 0;
    for (const auto& c : cases) {
        // The counter is raised here and used again for the .desktop name below, so both names of
        // a row carry the same number, starting at 1.
        const QString link = dir.Path(u"Qv-Link %1.lnk"_s.arg(++n));
        ASSERT_EQ(
            WriteShortcut(link, c.target, c.arguments, c.workDir, c.description, c.runAsAdmin),
            S_OK);
        // Callers keep using the .lnk name; the file on disk has the same base name with .desktop,
        // and nothing may appear under the .lnk name itself.
        const QString file = dir.Path(u"Qv-Link %1.desktop"_s.arg(n));
        EXPECT_EQ(ShellLinkFileName(link), file);
        EXPECT_FALSE(Exists(link));
        EXPECT_TRUE(QFileInfo(file).isExecutable());
        files += file;

        // Every output starts with a wrong value: "x" for the strings and the opposite of the
        // expected flag. A reader that leaves an empty field untouched would then be noticed, for
        // example the last row's working folder.
        QString target = u"x"_s, arguments = u"x"_s, workDir = u"x"_s, description = u"x"_s;
        bool runAsAdmin = !c.runAsAdmin;
        EXPECT_EQ(ReadShellLink(link, target, arguments, workDir, description, runAsAdmin), S_OK);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(workDir, c.workDir);
        EXPECT_EQ(description, c.description);
        EXPECT_EQ(runAsAdmin, c.runAsAdmin);
        // The simpler reader reports success as a bool and has no administrator flag, but must
        // find the same target.
        EXPECT_TRUE(ReadShortcut(link, target, arguments, workDir, description));
        EXPECT_EQ(target, c.target);
    }
    // GLib parses the Exec lines independently of the code under test. Reading back with
    // ReadShellLink alone would not notice a quoting mistake made the same way in writing and
    // reading.
    const QList<QStringList> glib = GLibExecArgs(files);
    // Must stop the test on a mismatch, because the loop below indexes the result by row.
    ASSERT_EQ(glib.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A shortcut to run as administrator is started through pkexec, which comes first. The
        // third row thus gives pkexec, the target, say "hi" and /f.
        const QStringList expected
            = (cases[i].runAsAdmin ? QStringList {u"pkexec"_s} : QStringList())
            + QStringList {cases[i].target} + cases[i].args;
        EXPECT_EQ(glib[i], expected) << i;
    }
    ExpectValidDesktopFiles(files);
}

TEST(WinShell, ShortcutKeys)
{
    TScratch dir;
    const QString link = dir.Path(u"Qv-Rest-Daily.lnk"_s);
    // The icon comes from a DLL with index 2. A desktop entry has no such pair, so the expected
    // Icon key keeps just the base name, QvIcons, without folder, extension or index.
    ASSERT_EQ(CreateShellLink(link, u"/usr/bin/Qarvon"_s, u"/opt/qv/QvIcons.dll"_s, u"/r"_s,
                              u"/home/u"_s, u"Restore: Daily"_s, 2, false),
              S_OK);
    QMap<QString, QString> keys;
    ASSERT_EQ(ReadDesktopFile(ShellLinkFileName(link), u"Desktop Entry"_s, keys), 0u);
    // The Name key comes from the link's file name and the description goes to Comment.
    const QMap<QString, QString> expected = {
        {u"Type"_s, u"Application"_s},       {u"Name"_s, u"Qv-Rest-Daily"_s},
        {u"Comment"_s, u"Restore: Daily"_s}, {u"Exec"_s, u"/usr/bin/Qarvon /r"_s},
        {u"Path"_s, u"/home/u"_s},           {u"Icon"_s, u"QvIcons"_s},
    };
    // Comparing the whole map also fails on an additional key, not just on a wrong or missing one.
    EXPECT_EQ(keys, expected);

    // Writes over the same link. An icon given as an image file keeps its full path, unlike the
    // DLL above.
    ASSERT_EQ(CreateShellLink(link, u"/usr/bin/Qarvon"_s, u"/opt/qv/icons/qarvon.svg"_s, QString(),
                              QString(), QString(), 0, false),
              S_OK);
    ASSERT_EQ(ReadDesktopFile(ShellLinkFileName(link), u"Desktop Entry"_s, keys), 0u);
    EXPECT_EQ(keys.value(u"Icon"_s), u"/opt/qv/icons/qarvon.svg"_s);
    // Empty values must leave their keys out altogether. The map still held Comment and Path from
    // the first read, so this also needs the second read to drop old entries.
    EXPECT_FALSE(keys.contains(u"Comment"_s) || keys.contains(u"Path"_s));
    ExpectValidDesktopFiles({ShellLinkFileName(link)});

    // A shortcut without a target is refused as a bad argument.
    EXPECT_EQ(WriteShortcut(link, QString(), QString(), QString(), QString(), false), E_INVALIDARG);
    // A plain file where a folder is needed: nothing can be created below it, so writing the
    // shortcut has to fail. The exact code is left open.
    WriteFile(dir.Path(u"blocker"_s), "x");
    EXPECT_TRUE(Failed(WriteShortcut(dir.Path(u"blocker/x.lnk"_s), u"/usr/bin/Qarvon"_s, QString(),
                                     QString(), QString(), false)));
}

TEST(WinShell, ReadingShortcutsOfOtherWriters)
{
    TScratch dir;
    struct Case
    {
        const char* content;
        HRESULT result;
        // For an entry of type Link the target is the local path of its URL with percent escapes
        // resolved, so My%20Docs becomes My Docs.
        const char16_t* target;
        // The arguments come back in Windows quoting, whatever quoting the entry used. The
        // single-quoted cd "$HOME" && ls turns into one double-quoted argument with its inner
        // quotes doubled.
        const char16_t* arguments;
        bool runAsAdmin;
    };
    // In the first row pkexec is taken off and reported as the administrator flag, %c becomes the
    // name Ed, %i becomes --icon ed, and %U disappears because there are no files to pass. An
    // entry without Exec is readable but has no target, hence S_FALSE; an unclosed quote or a file
    // without the entry group is invalid data.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Ed\nIcon=ed\n"
         "Exec=/usr/bin/pkexec /usr/bin/ed --name %c %i %U\n",
         S_OK, u"/usr/bin/ed", u"--name Ed --icon ed", true},
        {"[Desktop Entry]\nType=Application\nName=Sh\nExec=sh -c 'cd \"$HOME\" && ls'\n", S_OK,
         u"sh", u"-c \"cd \"\"$HOME\"\" && ls\"", false},
        {"[Desktop Entry]\nType=Link\nName=Docs\nURL=file:///home/u/My%20Docs\n", S_OK,
         u"/home/u/My Docs", u"", false},
        {"[Desktop Entry]\nType=Application\nName=None\n", S_FALSE, u"", u"", false},
        {"[Desktop Entry]\nType=Application\nName=Bad\nExec=prog \"open\n",
         HResultFromWin32(ERROR_INVALID_DATA), u"", u"", false},
        {"not a desktop entry\n", HResultFromWin32(ERROR_INVALID_DATA), u"", u"", false},
    };
    for (const auto& c : cases) {
        // Each row writes over the same file, and the name is passed as .desktop directly rather
        // than as .lnk.
        const QString link = dir.Path(u"other.desktop"_s);
        WriteFile(link, c.content);
        QString target, arguments, workDir, description;
        // Starts as the opposite of the expected flag, so the reader has to set it even when it
        // reports an error.
        bool runAsAdmin = !c.runAsAdmin;
        EXPECT_EQ(ReadShellLink(link, target, arguments, workDir, description, runAsAdmin),
                  c.result)
            << c.content;
        EXPECT_EQ(target, S(c.target)) << c.content;
        EXPECT_EQ(arguments, S(c.arguments)) << c.content;
        EXPECT_EQ(runAsAdmin, c.runAsAdmin) << c.content;
    }
}

TEST(WinShell, MissingShortcut)
{
    TScratch dir;
    // Filled beforehand so that the check below proves a failed read clears the outputs instead of
    // leaving old values.
    QString target = u"t"_s, arguments = u"a"_s, workDir = u"w"_s, description = u"d"_s;
    bool runAsAdmin = true;
    // The plain Win32 code comes back here, not its HResultFromWin32 form. Being a small positive
    // number, it would count as success by the sign rule for an HRESULT, so a caller must compare
    // it and not test the sign alone.
    EXPECT_EQ(
        ReadShellLink(dir.Path(u"none.lnk"_s), target, arguments, workDir, description, runAsAdmin),
        HRESULT(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(target.isEmpty() && arguments.isEmpty() && workDir.isEmpty()
                && description.isEmpty() && !runAsAdmin);
    // A missing shortcut is no shortcut that was read.
    EXPECT_FALSE(ReadShortcut(dir.Path(u"none.lnk"_s), target, arguments, workDir, description));
    // A pipe in its place is refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.Path(u"pipe.desktop"_s)).constData(), 0600), 0);
    // The .lnk name leads to pipe.desktop. An ordinary open of a pipe for reading waits until a
    // writer comes, so a reader that did not check the file's kind first would hang here.
    EXPECT_FALSE(ReadShortcut(dir.Path(u"pipe.lnk"_s), target, arguments, workDir, description));
}

TEST(WinShell, NoTaskbarPositionAndNoLibraries)
{
    // An edge of -1 says that no taskbar position is known.
    EXPECT_EQ(GetTaskbarPos().Edge, -1);
    // Holds an entry beforehand to show that a failed lookup leaves the caller's list as it was.
    QStringList list {u"kept"_s};
    EXPECT_FALSE(GetLibraryFolders(u"Documents"_s, list));
    EXPECT_EQ(list, QStringList {u"kept"_s});
}

// ---- File operations

TEST(WinShell, CopyKeepsContentPermissionsAndTimes)
{
    TScratch dir;
    const QString source = dir.Path(u"source.dat"_s);
    // 3 MiB and 17 bytes, so a copy in blocks of any power of two above 16 ends with a partial
    // block.
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts each 4 KiB page by one, so byte
    // 0 is 0 and byte 4096 is 1, and a dropped page or two swapped neighbours change the content.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    WriteFile(source, content, 0640);
    // The first entry is the access time, the second the modification time. The nanoseconds are
    // not zero, so a copy that keeps whole seconds only is noticed.
    const struct timespec times[2] = {{1000000000, 123456789}, {987654321, 987654321}};
    // Set after the content is written, because writing would move the modification time to the
    // present.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);

    const QString dest = dir.Path(u"new/folder/dest.dat"_s);
    // Neither new nor new/folder exists yet; the copy has to make both.
    EXPECT_EQ(ShellCopyFile(nullptr, source, dest, true), S_OK);
    WriteFile(dest.left(dest.lastIndexOf(u'/')) + u"/other"_s, "");
    // An existing, read-only file is replaced.
    WriteFile(dir.Path(u"old.dat"_s), "old", 0444);
    EXPECT_EQ(ShellCopyFileLegacy(nullptr, source, dir.Path(u"old.dat"_s), QString(), false), 0);
    for (const QString& copy : {dest, dir.Path(u"old.dat"_s)}) {
        EXPECT_EQ(ReadIfExists(copy), content) << Str(copy);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
        // The mask takes in the set-id and sticky bits. The replaced file was 0444 before, so 0640
        // here shows that the source's mode is taken over and not the old one kept.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    }
    // Lists hidden files as well, since a staging file would likely start with a dot. Just the
    // copy and the file added beside it may be there.
    EXPECT_EQ(QDir(dir.Path(u"new/folder"_s)).entryList(QDir::Files | QDir::Hidden),
              (QStringList {u"dest.dat"_s, u"other"_s}))
        << "no staging file left";
}

TEST(WinShell, CopyFailures)
{
    TScratch dir;
    WriteFile(dir.Path(u"file"_s), "x");
    QDir().mkpath(dir.Path(u"folder"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.Path(u"pipe"_s)).constData(), 0600), 0);
    struct Case
    {
        QString source, dest;
        quint32 code;
    };
    // A missing file and a missing folder above it have different codes: none is "file not found",
    // no/none is "path not found". Folders and pipes are refused as sources, a file used as a
    // folder gives ERROR_DIRECTORY, and a folder is not accepted as the destination.
    const Case cases[] = {
        {dir.Path(u"none"_s), dir.Path(u"d"_s), ERROR_FILE_NOT_FOUND},
        {dir.Path(u"no/none"_s), dir.Path(u"d"_s), ERROR_PATH_NOT_FOUND},
        {dir.Path(u"folder"_s), dir.Path(u"d"_s), ERROR_ACCESS_DENIED},
        {dir.Path(u"pipe"_s), dir.Path(u"d"_s), ERROR_ACCESS_DENIED},
        {dir.Path(u"file"_s), dir.Path(u"file/sub/d"_s), ERROR_DIRECTORY},
        {dir.Path(u"file"_s), dir.Path(u"folder"_s), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        // Both variants must agree on the cause. This one wraps the code in an HRESULT, the legacy
        // one returns it as a plain number.
        EXPECT_EQ(ShellCopyFile(nullptr, c.source, c.dest, true), HResultFromWin32(c.code))
            << Str(c.source) << " -> " << Str(c.dest);
        EXPECT_EQ(ShellCopyFileLegacy(nullptr, c.source, c.dest, QString(), true), int(c.code));
    }
    // No failed copy may leave a destination behind, not even an empty one.
    EXPECT_FALSE(Exists(dir.Path(u"d"_s)));
    // Copying onto a folder must not place the file inside it either.
    EXPECT_EQ(QDir(dir.Path(u"folder"_s))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// Deletion removes links as themselves and never reaches what they point to.
TEST(WinShell, DeleteNeverFollowsLinks)
{
    TScratch dir;
    // Lies beside the tree and is reachable from it through links only, so any loss here means
    // that a link was followed.
    const QString outside = dir.Path(u"outside"_s);
    QDir().mkpath(outside + u"/inner"_s);
    WriteFile(outside + u"/keep.txt"_s, "keep");
    WriteFile(outside + u"/inner/keep2.txt"_s, "keep");

    const QString tree = dir.Path(u"tree"_s);
    QDir().mkpath(tree + u"/sub/deeper"_s);
    // A read-only file must not stop the deletion; on Linux, removing an entry needs write
    // permission on its folder, not on the file.
    WriteFile(tree + u"/sub/deeper/f.txt"_s, "f", 0444);
    WriteFile(tree + u"/top.txt"_s, "t");
    Symlink(outside, tree + u"/dirlink"_s);
    Symlink(outside + u"/keep.txt"_s, tree + u"/sub/filelink"_s);
    // A check that follows links would take this one for missing and leave it, and the folder
    // could then not be removed.
    Symlink(dir.Path(u"nowhere"_s), tree + u"/dangling"_s);

    const QString linkToDir = dir.Path(u"link-to-outside"_s);
    Symlink(outside, linkToDir);
    // The file variant accepts a link to a folder, because the link itself is not a folder.
    EXPECT_EQ(ShellDeleteFile(nullptr, linkToDir, false, true), S_OK);
    EXPECT_EQ(ShellDeleteDir(nullptr, tree + u"/"_s, false, false), S_OK);
    EXPECT_FALSE(Exists(linkToDir));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadIfExists(outside + u"/keep.txt"_s), "keep");
    EXPECT_EQ(ReadIfExists(outside + u"/inner/keep2.txt"_s), "keep");

    // Legacy variants report plain codes; a missing folder above is "path not found".
    WriteFile(dir.Path(u"f"_s), "x");
    // The same call twice: the first removes the file, the second finds nothing and says so.
    EXPECT_EQ(ShellDeleteFileLegacy(nullptr, dir.Path(u"f"_s), QString(), false, true), 0);
    EXPECT_EQ(ShellDeleteFileLegacy(nullptr, dir.Path(u"f"_s), QString(), false, true),
              int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ShellDeleteDir(nullptr, dir.Path(u"no/such/"_s), false, true),
              HResultFromWin32(ERROR_PATH_NOT_FOUND));
    // An empty path is a bad argument and must not be taken for the current folder.
    EXPECT_EQ(ShellDeleteDirLegacy(nullptr, QString(), QString(), false, true),
              int(ERROR_INVALID_PARAMETER));
}

// The root of a file system is a drive: it is never deleted nor moved to the trash.
TEST(WinShell, FileSystemRootsAreRefused)
{
    for (bool toTrash : {false, true}) {
        // /proc is the root of its own mounted file system, so it stands for a drive here. The
        // trailing slash must not hide that.
        EXPECT_EQ(ShellDeleteDir(nullptr, u"/proc/"_s, toTrash, true),
                  HResultFromWin32(ERROR_ACCESS_DENIED));
        EXPECT_TRUE(QFileInfo::exists(u"/proc/self"_s));
    }
}

// The file variants never delete a folder, not even into the trash.
TEST(WinShell, FileDeletionRefusesFolders)
{
    TScratch dir;
    const QString folder = dir.Path(u"folder"_s);
    QDir().mkpath(folder + u"/sub"_s);
    WriteFile(folder + u"/sub/inner.txt"_s, "inner");
    // The second round needs the folder intact, which holds only if the first round really refused
    // it.
    for (bool toTrash : {false, true}) {
        EXPECT_EQ(ShellDeleteFile(nullptr, folder, toTrash, true),
                  HResultFromWin32(ERROR_ACCESS_DENIED))
            << toTrash;
        // The trailing slash makes no difference to the refusal.
        EXPECT_EQ(ShellDeleteFileLegacy(nullptr, folder + u"/"_s, QString(), toTrash, true),
                  int(ERROR_ACCESS_DENIED))
            << toTrash;
    }
    EXPECT_EQ(ReadIfExists(folder + u"/sub/inner.txt"_s), "inner");
}

// Something mounted inside a folder, or on it, is another volume: deleting the folder must not
// empty it. Mounting needs root.
class WinShellMounts : public ::testing::Test
{
protected:
    // Unmounts in reverse order, so a volume mounted inside another goes first. MNT_DETACH takes a
    // volume out of the tree even while it is in use. GoogleTest also calls this after a skipped
    // or failed test.
    void TearDown() override
    {
        for (auto it = FMounts.crbegin(); it != FMounts.crend(); ++it)
            ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    }
    // False (and the test skipped) where this process may not mount.
    bool Mount(const QString& source, const QString& target, const char* type, unsigned long flags)
    {
        if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                    type, flags, nullptr)
            != 0)
            return false;
        // Remembered only after a successful mount, so TearDown never unmounts something this test
        // did not mount.
        FMounts += target;
        return true;
    }

    // Destroyed with the fixture, after TearDown. The recursive removal in its destructor
    // therefore runs when the volumes are already gone and cannot reach into them.
    TScratch Dir;

private:
    QStringList FMounts;
};

TEST_F(WinShellMounts, DeletionStopsAtMountedVolumes)
{
    const QString tree = Dir.Path(u"tree"_s);
    const QString data = Dir.Path(u"data"_s);
    QDir().mkpath(tree + u"/a/tmpfs"_s);
    QDir().mkpath(tree + u"/b/bound"_s);
    QDir().mkpath(data);
    WriteFile(data + u"/precious.txt"_s, "bound");
    // The first mount decides whether the test can run. Once it has worked, a failure of the
    // second is a real error and not a reason to skip.
    if (!Mount(u"none"_s, tree + u"/a/tmpfs"_s, "tmpfs", 0))
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    // A bind mount of the same file system has the same device: only the mount flag tells.
    ASSERT_TRUE(Mount(data, tree + u"/b/bound"_s, nullptr, MS_BIND)) << strerror(errno);
    // Written after mounting, so the file lies in the tmpfs and not in the folder it covers.
    WriteFile(tree + u"/a/tmpfs/precious.txt"_s, "tmpfs");

    for (const QString& mounted : {tree + u"/a/tmpfs"_s, tree + u"/b/bound"_s}) {
        const QString parent = QFileInfo(mounted).path();
        // Deletes the folder above the mount point, so the volume is met on the way down and not
        // given as the path itself.
        EXPECT_EQ(ShellDeleteDir(nullptr, parent, false, true),
                  HResultFromWin32(ERROR_ACCESS_DENIED))
            << Str(mounted);
        EXPECT_TRUE(Exists(mounted)) << Str(mounted);
        EXPECT_TRUE(Exists(mounted + u"/precious.txt"_s)) << Str(mounted);
        EXPECT_TRUE(Exists(parent)) << Str(mounted);
    }
    // Here the volumes lie two levels down, so the refusal has to come up from deeper in the tree.
    EXPECT_EQ(ShellDeleteDir(nullptr, tree, false, true), HResultFromWin32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Exists(tree));
    EXPECT_EQ(ReadIfExists(tree + u"/a/tmpfs/precious.txt"_s), "tmpfs");
    // Read through the source folder: a bind mount shows the same files, so deleting through it
    // would have emptied this one.
    EXPECT_EQ(ReadIfExists(data + u"/precious.txt"_s), "bound");
}

// An entry on another volume than the user's trash goes to that volume's own trash: a shared
// sticky ".Trash" holds one per user, else ".Trash-<uid>" at the top is made. A link in the
// place of either is never followed: the entry stays, with the error.
TEST_F(WinShellMounts, EntriesOfAnotherVolumeGoToItsTrash)
{
    const QString vol = Dir.Path(u"vol"_s);
    const QString outside = Dir.Path(u"outside"_s);
    QDir().mkpath(vol);
    QDir().mkpath(outside);
    if (!Mount(u"none"_s, vol, "tmpfs", 0))
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    // The per-user trash folders are named after the effective user ID.
    const QString uid = QString::number(::geteuid());
    const struct
    {
        const char* Name;
        QString Planted; // made before: "shared", "link" or nothing
        QString Trash; // where the entry lands below the volume, empty: it stays
    } cases[] = {
        {"own trash made", QString(), u".Trash-"_s + uid},
        {"shared trash", u"shared"_s, u".Trash/"_s + uid},
        {"a link as own trash", u"link"_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Empties the volume between rows, so a trash made by one row cannot serve the next.
        // Hidden brings in the .Trash names and System brings in dangling links.
        for (const QString& e : QDir(vol).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                    | QDir::Hidden | QDir::System)) {
            // Tried before the recursive removal so that a planted link goes as a link. On a
            // folder this call fails, and the next line removes it.
            QFile::remove(vol + u'/' + e);
            QDir(vol + u'/' + e).removeRecursively();
        }
        if (c.Planted == u"shared"_s) {
            ASSERT_TRUE(QDir().mkpath(vol + u"/.Trash"_s));
            // mkpath leaves the mode to the umask, so the sticky, world-writable mode of a shared
            // trash has to be set explicitly.
            ASSERT_EQ(::chmod(QFile::encodeName(vol + u"/.Trash"_s).constData(), 01777), 0);
        } else if (c.Planted == u"link"_s) {
            // Takes the very name under which the user's own trash would be made. No shared .Trash
            // exists in this row, so the link is the only candidate.
            Symlink(outside, vol + u"/.Trash-"_s + uid);
        }
        QDir().mkpath(vol + u"/sub/folder"_s);
        WriteFile(vol + u"/sub/f.txt"_s, "f");
        const int fileRc
            = ShellDeleteFileLegacy(nullptr, vol + u"/sub/f.txt"_s, QString(), true, true);
        const int dirRc
            = ShellDeleteDirLegacy(nullptr, vol + u"/sub/folder"_s, QString(), true, true);
        if (c.Trash.isEmpty()) {
            EXPECT_NE(fileRc, 0);
            // The entry does exist, so the error must tell of the trash and not claim that the
            // file is missing.
            EXPECT_NE(fileRc, int(ERROR_FILE_NOT_FOUND));
            EXPECT_NE(dirRc, 0);
            EXPECT_EQ(ReadIfExists(vol + u"/sub/f.txt"_s), "f");
            EXPECT_TRUE(Exists(vol + u"/sub/folder"_s));
            // Nothing may have been moved, or any trash folder made, behind the link.
            EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList());
            continue;
        }
        EXPECT_EQ(fileRc, 0);
        EXPECT_EQ(dirRc, 0);
        const QString trash = vol + u'/' + c.Trash;
        EXPECT_EQ(ReadIfExists(trash + u"/files/f.txt"_s), "f");
        EXPECT_TRUE(QFileInfo(trash + u"/files/folder"_s).isDir());
        QMap<QString, QString> keys;
        // Beside each entry in files, the trash keeps a record in info with the same name plus
        // .trashinfo.
        ASSERT_EQ(ReadDesktopFile(trash + u"/info/f.txt.trashinfo"_s, u"Trash Info"_s, keys), 0u);
        // The original path is stored percent-encoded and, on this volume too, as the full path.
        EXPECT_EQ(QUrl::fromPercentEncoding(keys.value(u"Path"_s).toUtf8()), vol + u"/sub/f.txt"_s);
        EXPECT_FALSE(Exists(vol + u"/sub/f.txt"_s));
    }
}

TEST_F(WinShellMounts, MountedFolderItselfIsRefused)
{
    const QString data = Dir.Path(u"data"_s), bound = Dir.Path(u"bound"_s);
    QDir().mkpath(data + u"/sub"_s);
    QDir().mkpath(bound);
    WriteFile(data + u"/sub/precious.txt"_s, "x");
    // A bind mount without any new file system, so bound has the same device number as its
    // surroundings.
    if (!Mount(data, bound, nullptr, MS_BIND))
        GTEST_SKIP() << "cannot mount here: " << strerror(errno);
    for (bool toTrash : {false, true}) {
        // With a trailing slash here and without one below: both spellings name the mount point
        // and must be refused, for trashing as well as for deleting.
        EXPECT_EQ(ShellDeleteDir(nullptr, bound + u"/"_s, toTrash, true),
                  HResultFromWin32(ERROR_ACCESS_DENIED))
            << toTrash;
        EXPECT_EQ(ShellDeleteDirLegacy(nullptr, bound, QString(), toTrash, true),
                  int(ERROR_ACCESS_DENIED))
            << toTrash;
    }
    EXPECT_EQ(ReadIfExists(data + u"/sub/precious.txt"_s), "x");
}

TEST(WinShell, DeleteToTheTrash)
{
    TScratch dir;
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash"_s;
    // The space and the non-ASCII letter must survive in the file name and be encoded in the Path
    // key of the record.
    const QString file = dir.Path(S(u"Trash me ü.txt"));
    const QString folder = dir.Path(u"Old folder"_s);
    const QString dangling = dir.Path(u"dangling"_s);
    WriteFile(file, "content");
    Symlink(dir.Path(u"gone"_s), dangling);
    QDir().mkpath(folder + u"/sub"_s);
    WriteFile(folder + u"/sub/inner.txt"_s, "inner");

    // Two seconds of slack, because the record holds whole seconds: a deletion at 12:00:00.9 is
    // noted as 12:00:00, which is earlier than a start time taken just before it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    EXPECT_EQ(ShellDeleteFile(nullptr, file, true, true), S_OK);
    // The trailing slash must not end up in the name under which the folder is filed.
    EXPECT_EQ(ShellDeleteDirLegacy(nullptr, folder + u"/"_s, QString(), true, false), 0);
    EXPECT_EQ(ShellDeleteFile(nullptr, dangling, true, true), S_OK);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(dangling));
    // The link was moved as a link and still has its old target, although that target does not
    // exist.
    EXPECT_EQ(QFileInfo(trash + u"/files/dangling"_s).symLinkTarget(), dir.Path(u"gone"_s));
    EXPECT_EQ(ReadIfExists(trash + S(u"/files/Trash me ü.txt")), "content");
    EXPECT_EQ(ReadIfExists(trash + u"/files/Old folder/sub/inner.txt"_s), "inner");

    for (const QString& original : {file, folder, dangling}) {
        const QString name = QFileInfo(original).fileName();
        QMap<QString, QString> keys;
        ASSERT_EQ(
            ReadDesktopFile(trash + u"/info/"_s + name + u".trashinfo"_s, u"Trash Info"_s, keys),
            0u)
            << Str(name);
        EXPECT_EQ(QUrl::fromPercentEncoding(keys.value(u"Path"_s).toUtf8()), original);
        const QDateTime deleted = QDateTime::fromString(keys.value(u"DeletionDate"_s), Qt::ISODate);
        EXPECT_TRUE(deleted >= before && deleted <= QDateTime::currentDateTime().addSecs(2))
            << Str(keys.value(u"DeletionDate"_s));
    }
    // The file is in the trash by now, so its old path is missing and a second attempt must report
    // that.
    EXPECT_EQ(ShellDeleteFile(nullptr, file, true, true), HResultFromWin32(ERROR_FILE_NOT_FOUND));
}

// A home without its data folder gets the trash made there; nothing ever lands in the folder the
// program happens to work in.
TEST(WinShell, TheTrashIsMadeInAHomeWithoutOne)
{
    TScratch dir;
    // None of these three levels exists yet, so the trash has to make the whole path.
    const QString data = dir.Path(u"home/.local/share"_s);
    const QString work = dir.Path(u"work"_s);
    QDir().mkpath(work);
    const QString file = dir.Path(u"a.txt"_s);
    WriteFile(file, "a");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QString oldCwd = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // Works in an empty folder of its own, so a trash path wrongly taken as relative would show up
    // there.
    ASSERT_TRUE(QDir::setCurrent(work));
    // The result is kept and checked only after the working folder and the variable are restored,
    // since both belong to the whole process.
    const int rc = ShellDeleteFileLegacy(nullptr, file, QString(), true, true);
    QDir::setCurrent(oldCwd);
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadIfExists(data + u"/Trash/files/a.txt"_s), "a");
    EXPECT_TRUE(Exists(data + u"/Trash/info/a.txt.trashinfo"_s));
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(data + u"/Trash"_s).constData(), &st), 0);
    // The trash holds private files, so it has to be open to its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// ---- Executable kind

TEST(WinShell, ExecutableKinds)
{
    TScratch dir;
    // The start of an ELF file is enough: the file type is at offset 16 and the machine at 18, two
    // bytes each.
    const QByteArray self = ReadIfExists(u"/proc/self/exe"_s).left(64);
    ASSERT_TRUE(self.startsWith(ELFMAG));
    const bool msb = self[EI_DATA] == ELFDATA2MSB;
    // Returns the header with one 16-bit field replaced, in the byte order the header declares.
    // The value 1 at offset 16 is stored as 01 00 on a little-endian machine and as 00 01 on a
    // big-endian one.
    auto withHalf = [&](int offset, quint16 value) {
        QByteArray head = self;
        head[offset + (msb ? 1 : 0)] = char(value & 0xFF);
        head[offset + (msb ? 0 : 1)] = char(value >> 8);
        return head;
    };
    // Reads the machine field in the same byte order. The casts to uchar matter because a plain
    // char may be negative and would spread its sign over the upper bits.
    const quint16 machine = quint16(uchar(self[msb ? 19 : 18]) | uchar(self[msb ? 18 : 19]) << 8);
    // Any machine other than the one running the test will do, so the choice switches if this is
    // itself an S390.
    const quint16 foreign = machine == EM_S390 ? EM_X86_64 : EM_S390;

    struct Case
    {
        const char16_t* name;
        QByteArray content;
        mode_t mode;
        int kind;
    };
    // The execute bit counts for programs and scripts but not for a .desktop file, which is a
    // shortcut even at 0644. The bare header is a console program, as it names no libraries. Text
    // without a #! line is no program, whatever its mode.
    const Case cases[] = {
        {u"program", self, 0755, etConsole},
        {u"program-not-executable", self, 0644, etUnknown},
        {u"shared-object", withHalf(16, ET_DYN), 0755, etConsole},
        {u"relocatable", withHalf(16, ET_REL), 0755, etUnknown},
        {u"core", withHalf(16, ET_CORE), 0755, etUnknown},
        {u"foreign-machine", withHalf(18, foreign), 0755, etUnknown},
        {u"truncated", QByteArray(ELFMAG), 0755, etUnknown},
        {u"script.sh", "#!/bin/sh\necho hi\n", 0755, etConsole},
        {u"script-not-executable", "#!/bin/sh\necho hi\n", 0644, etUnknown},
        {u"text", "echo hi\n", 0755, etUnknown},
        {u"batch.bat", "@echo off\r\n", 0755, etUnknown},
        {u"launcher.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=x\n", 0644,
         etShortcut},
        {u"empty", "", 0755, etUnknown},
    };
    for (const auto& c : cases) {
        WriteFile(dir.Path(S(c.name)), c.content, c.mode);
        EXPECT_EQ(GetExeType(dir.Path(S(c.name))), c.kind) << Str(S(c.name));
    }
    // This test program links Qt's GUI library: it can open windows.
    EXPECT_EQ(GetExeType(u"/proc/self/exe"_s), etGui);
    // Unlike this test program, the shell needs no display library.
    EXPECT_EQ(GetExeType(u"/bin/sh"_s), etConsole);
    EXPECT_TRUE(IsConsoleProgram(u"/bin/sh"_s));
    // Uses the launcher the loop above has written; a shortcut is neither kind of program.
    EXPECT_FALSE(IsConsoleProgram(dir.Path(u"launcher.desktop"_s)));
    EXPECT_EQ(GetExeType(dir.Path(u"none"_s)), etUnknown);
    EXPECT_EQ(GetExeType(u"/usr/bin"_s), etUnknown);
}

// Windowed programs are told from console programs without running them: an ELF program by the
// display and toolkit libraries it needs, a script by the launcher that starts it.
TEST(WinShell, WindowedProgramsAreNoConsolePrograms)
{
    TScratch dir;
    const QString cc = QStandardPaths::findExecutable(u"cc"_s);
    if (cc.isEmpty())
        GTEST_SKIP() << "no C compiler";
    WriteFile(dir.Path(u"lib.c"_s), "int qv_lib(void) { return 1; }\n");
    // main really calls the library. Without that use, a linker set to drop unneeded libraries
    // would leave the name out of the program.
    WriteFile(dir.Path(u"main.c"_s), "int qv_lib(void);\nint main(void) { return qv_lib(); }\n");
    // A stand-in library under the name of each real one, so that the program needs that name.
    const struct
    {
        const char16_t* soname;
        int kind;
    } cases[] = {
        {u"libX11.so.6", etGui},
        {u"libxcb.so.1", etGui},
        {u"libwayland-client.so.0", etGui},
        {u"libgtk-3.so.0", etGui},
        {u"libQt6Gui.so.6", etGui},
        {u"libSDL2-2.0.so.0", etGui},
        {u"libz.so.1", etConsole},
        {u"libQt6Core.so.6", etConsole},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString lib = dir.Path(u"lib%1.so"_s.arg(n));
        const QString prog = dir.Path(u"prog%1"_s.arg(n++));
        // The linker copies the soname, not the file name, into the program that uses the library.
        // Linked against lib0.so, the first program therefore asks for libX11.so.6.
        ASSERT_EQ(QProcess::execute(cc,
                                    {u"-shared"_s, u"-fPIC"_s, u"-o"_s, lib,
                                     u"-Wl,-soname,"_s + S(c.soname), dir.Path(u"lib.c"_s)}),
                  0);
        // The library follows the source file, because the linker resolves symbols from left to
        // right.
        ASSERT_EQ(QProcess::execute(cc, {u"-o"_s, prog, dir.Path(u"main.c"_s), lib}), 0);
        EXPECT_EQ(GetExeType(prog), c.kind) << Str(S(c.soname));
        EXPECT_EQ(IsConsoleProgram(prog), c.kind == etConsole) << Str(S(c.soname));
    }

    // Scripts: the launchers of the applications folders decide; without one it is a console
    // program.
    TEnvVar dataDirs("XDG_DATA_DIRS", dir.Path(u"share"_s));
    // The user's own applications folder; the share folder above plays the system-wide one, so
    // launchers are looked for in both.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // A launcher in a subfolder has to be found as well.
    QDir().mkpath(apps + u"/sub"_s);
    QDir().mkpath(dir.Path(u"share/applications"_s));
    // The space in one name forces quotes in its Exec line, so the comparison must work on the
    // parsed command and not on the raw text.
    const QString windowed = dir.Path(u"windowed.py"_s), inTerminal = dir.Path(u"in terminal.sh"_s),
                  plain = dir.Path(u"plain.sh"_s), other = dir.Path(u"other.sh"_s);
    for (const QString& script : {windowed, inTerminal, plain, other})
        WriteFile(script, "#!/bin/sh\nexit 0\n", 0755);
    // Terminal=false makes the script a windowed program; the trailing %U must not get in the way
    // of the match.
    WriteFile(apps + u"/sub/windowed.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=w\nTerminal=false\nExec="
                  + QFile::encodeName(windowed) + " %U\n");
    // This launcher names the script but asks for a terminal, so the script remains a console
    // program.
    WriteFile(dir.Path(u"share/applications/term.desktop"_s),
              "[Desktop Entry]\nType=Application\nName=t\nTerminal=true\nExec=\""
                  + QFile::encodeName(inTerminal) + "\"\n");
    // Not a launcher of an application, and a launcher of another program with the script as
    // its argument: neither speaks for the script.
    WriteFile(apps + u"/link.desktop"_s,
              "[Desktop Entry]\nType=Link\nName=l\nURL=file://" + QFile::encodeName(plain) + "\n");
    // Here the program is /bin/cat and the script merely its argument. The entry has no Terminal
    // key, so matching on any word of the line would wrongly make the script a windowed one.
    WriteFile(apps + u"/viewer.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=v\nExec=/bin/cat " + QFile::encodeName(other)
                  + "\n");
    EXPECT_EQ(GetExeType(windowed), etGui);
    EXPECT_FALSE(IsConsoleProgram(windowed));
    EXPECT_EQ(GetExeType(inTerminal), etConsole);
    EXPECT_EQ(GetExeType(plain), etConsole);
    EXPECT_EQ(GetExeType(other), etConsole);
}
