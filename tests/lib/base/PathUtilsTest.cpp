/*
 * Holds string-level path helpers to exact results, mostly through tables of inputs and expected
 * outputs on Linux-style paths. A typical test loops over a local table, turns its char16_t
 * literals into strings with S() and prints the failing input through Str(), so one bad row does
 * not hide the others. The GetExistingParentDir test works on real folders in a temporary
 * directory, and one MakeCanonicalPath test asks Python for a second opinion. No test leaves state
 * for another, so they can run in any order.
 */
#include "base/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

} // namespace

// The extension is what follows the last dot of the last component, without the dot. Dots in
// folder names do not count, so "dir.old/readme" has none, while ".profile" is all extension and
// leaves an empty name.
TEST(PathUtils, ExtensionsOfLastComponent)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* ext;
        const char16_t* withoutExt;
    };
    const Case cases[] = {
        {u"archive.tar.gz", u"gz", u"archive.tar"},
        {u".profile", u"profile", u""},
        {u"dir.old/readme", u"", u"dir.old/readme"},
        {u"/home/u/.config/app", u"", u"/home/u/.config/app"},
        {u"/home/u/report.", u"", u"/home/u/report"},
        {u"/a.b/c.txt", u"txt", u"/a.b/c"},
        {u"dir.old/", u"", u"dir.old/"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // GetExt gives an empty string both for "report." and for a name without a dot. Only
        // DelExt shows the difference, because it drops the bare dot.
        EXPECT_EQ(GetExt(S(c.name)), S(c.ext)) << Str(S(c.name));
        EXPECT_EQ(DelExt(S(c.name)), S(c.withoutExt)) << Str(S(c.name));
    }
}

TEST(PathUtils, NewExtAndSuffixes)
{
    // The new extension may come with or without its dot; both spellings must give a single dot.
    EXPECT_EQ(NewExt(u"a.txt"_s, u".log"_s), u"a.log"_s);
    EXPECT_EQ(NewExt(u"a.txt"_s, u"log"_s), u"a.log"_s);
    // A null extension removes the old one together with its dot.
    EXPECT_EQ(NewExt(u"a.txt"_s, QString()), u"a"_s);
    EXPECT_EQ(NewExt(u"dir.d/a"_s, u"log"_s), u"dir.d/a.log"_s);
    // An empty name stays empty instead of turning into a file called ".log".
    EXPECT_EQ(NewExt(QString(), u"log"_s), QString());

    // The suffix goes before the extension of the last component. Without an extension it goes to
    // the very end, not before the dot of "dir.d".
    EXPECT_EQ(InsertSuffix(u"/bak/report.txt"_s, u"_1"_s), u"/bak/report_1.txt"_s);
    EXPECT_EQ(InsertSuffix(u"dir.d/report"_s, u"_1"_s), u"dir.d/report_1"_s);
    // Here the old extension is replaced as well: "report" + "-old" + ".bak". A null extension
    // leaves just the name and the suffix.
    EXPECT_EQ(InsertSuffixExt(u"report.txt"_s, u"-old"_s, u"bak"_s), u"report-old.bak"_s);
    EXPECT_EQ(InsertSuffixExt(u"report.txt"_s, u"-old"_s, u".bak"_s), u"report-old.bak"_s);
    EXPECT_EQ(InsertSuffixExt(u"report.txt"_s, u"-old"_s, QString()), u"report-old"_s);
}

// An empty name stays empty and an empty extension changes nothing. A name that already ends in a
// dot gets no second one, so "report." becomes "report.buj".
TEST(PathUtils, SetExtModes)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* ext;
        // Mode 0 appends the extension unless the name already has it, ignoring case, so
        // "report.BUJ" is kept. Mode 1 replaces the existing extension. Mode 2 appends even when
        // the same extension is there, which gives "report.buj.buj".
        int mode;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"report", u"buj", 0, u"report.buj"},
        {u"report.BUJ", u"buj", 0, u"report.BUJ"},
        {u"report.txt", u"buj", 0, u"report.txt.buj"},
        // The callers' ".zip" never equals the extension: the name gets it once more.
        {u"backup.zip", u".zip", 0, u"backup.zip.zip"},
        {u"report.", u"buj", 0, u"report.buj"},
        {u"report.txt", u"buj", 1, u"report.buj"},
        {u"report.txt", u".buj", 1, u"report.buj"},
        {u"report.", u"buj", 2, u"report.buj"},
        {u"report.buj", u"buj", 2, u"report.buj.buj"},
        {u"report", u".buj", 7, u"report.buj"},
        {u"", u"buj", 0, u""},
        {u"report", u"", 2, u"report"},
    };
    // Several rows share a name and differ only in extension or mode, so the message prints all
    // three.
    for (const auto& c : cases)
        EXPECT_EQ(SetExt(S(c.name), S(c.ext), c.mode), S(c.result))
            << Str(S(c.name)) << " / " << Str(S(c.ext)) << " / " << c.mode;
}

TEST(PathUtils, JoiningNames)
{
    // Adding a delimiter twice changes nothing, and an empty path stays empty; otherwise an unset
    // folder would turn into the root.
    EXPECT_EQ(AddTrailingDelimiter(u"/a"_s), u"/a/"_s);
    EXPECT_EQ(AddTrailingDelimiter(u"/a/"_s), u"/a/"_s);
    EXPECT_EQ(AddTrailingDelimiter(QString()), QString());
    // All trailing delimiters go, not just one, but a lone "/" is kept because the root would
    // otherwise become an empty path.
    EXPECT_EQ(WithoutTrailingDelimiter(u"/a//"_s), u"/a"_s);
    EXPECT_EQ(WithoutTrailingDelimiter(u"/a"_s), u"/a"_s);
    EXPECT_EQ(WithoutTrailingDelimiter(u"/"_s), u"/"_s);

    // Exactly one delimiter ends up between the parts, whether or not the first has its own. If
    // either part is empty, the other is returned without an added delimiter.
    EXPECT_EQ(AddPath(u"/a"_s, u"b"_s), u"/a/b"_s);
    EXPECT_EQ(AddPath(u"/a/"_s, u"b"_s), u"/a/b"_s);
    EXPECT_EQ(AddPath(u"/a"_s, QString()), u"/a"_s);
    EXPECT_EQ(AddPath(QString(), u"b"_s), u"b"_s);

    // A relative name is put below the base, while a full path wins over it. "c:x" counts as
    // relative, since a colon marks no drive here.
    EXPECT_EQ(MakeAbsolutePath(u"/base"_s, u"x/y"_s), u"/base/x/y"_s);
    EXPECT_EQ(MakeAbsolutePath(u"/base/"_s, u"/x/y"_s), u"/x/y"_s);
    EXPECT_EQ(MakeAbsolutePath(u"/base"_s, u"c:x"_s), u"/base/c:x"_s);
}

// Two steps are tested together: a name that is not a full path goes below the folder, and a name
// without a dot gets the default extension. With an empty folder the result stays relative.
TEST(PathUtils, ExpandToPath)
{
    struct Case
    {
        const char16_t* dir;
        const char16_t* name;
        const char16_t* defExt;
        const char16_t* result;
    };
    // The dot test looks at the whole name, unlike GetExt: the folder dot in "old.2/daily" is
    // enough to keep ".buj" off.
    const Case cases[] = {
        {u"/home/u/Tasks", u"daily", u"buj", u"/home/u/Tasks/daily.buj"},
        {u"/home/u/Tasks/", u"daily", u".buj", u"/home/u/Tasks/daily.buj"},
        {u"/home/u/Tasks", u"/mnt/x/daily", u"buj", u"/mnt/x/daily.buj"},
        {u"/home/u/Tasks", u"old.2/daily", u"buj", u"/home/u/Tasks/old.2/daily"},
        {u"/home/u/Tasks", u"daily.txt", u"buj", u"/home/u/Tasks/daily.txt"},
        // A colon is an ordinary character: no drive, the name goes into Dir.
        {u"/home/u/Tasks", u"D:daily", u"buj", u"/home/u/Tasks/D:daily.buj"},
        {u"", u"daily", u"buj", u"daily.buj"},
        {u"/t", u"daily", u"", u"/t/daily"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandToPath(S(c.dir), S(c.name), S(c.defExt)), S(c.result))
            << Str(S(c.dir)) << " / " << Str(S(c.name));
}

// Folders next to the file name are replaced by "..." first, and more of them go until the result
// fits. For limit 30, dropping Reports alone gives 33 characters, so Documents goes too, which
// leaves 23.
TEST(PathUtils, ShortenPathTable)
{
    const QString reports = u"/home/Someone/Documents/Reports/a.txt"_s; // 37 characters
    // The limits in the table are worked out from this length, so a changed literal must stop the
    // test before it reports misleading rows.
    ASSERT_EQ(reports.size(), 37);
    struct Case
    {
        QString path;
        int maxLen;
        QString result;
    };
    // When even ".../" plus the last component is too long, the end of the text is kept: limit 10
    // leaves three dots and the last 7 characters. Limit 3 has no room beyond the dots, so the
    // path comes back unchanged.
    const Case cases[] = {
        {reports, 38, reports},
        {reports, 30, u"/home/Someone/.../a.txt"_s}, // replacing only Reports leaves 33
        {reports, 33, u"/home/Someone/Documents/.../a.txt"_s},
        {reports, 20, u"/home/.../a.txt"_s},
        {reports, 12, u"/.../a.txt"_s},
        {reports, 9, u".../a.txt"_s},
        {reports, 3, reports},
        // Exactly MaxLen characters is shortened like a longer path.
        {u"/aa/bb/cc/d"_s, 11, u"/aa/.../d"_s},
        {u"/aa/bb/c"_s, 8, u"/.../c"_s},
        {u"a-name-without-delimiters"_s, 10, u"...imiters"_s},
        {u"/name"_s, 5, u"...me"_s},
        // A trailing delimiter belongs to the last component.
        {u"/home/Someone/Documents/"_s, 20, u"/home/.../Documents/"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenPath(c.path, c.maxLen), c.result) << Str(c.path) << " / " << c.maxLen;
}

// Checks the general rules over a whole range of limits, where the table above checks single
// results.
TEST(PathUtils, ShortenPathNeverExceedsMaxLen)
{
    const QString path = u"/srv/backup/2024/some folder/deeper/and deeper/file name.ext"_s;
    // The range starts at 4 because a limit of 3 returns the path unchanged, which would break the
    // length rule. It includes the full length, since a path of exactly that size is shortened
    // too.
    for (int maxLen = 4; maxLen <= path.size(); ++maxLen) {
        const QString shortened = ShortenPath(path, maxLen);
        EXPECT_LE(shortened.size(), maxLen) << maxLen;
        EXPECT_TRUE(shortened.contains(u"..."_s)) << maxLen;
        // What follows the dots must be an unaltered end of the original. The path itself contains
        // no "...", so the first match is the inserted one, and +3 steps over it.
        EXPECT_TRUE(path.endsWith(shortened.mid(shortened.indexOf(u"..."_s) + 3))) << maxLen;
    }
}

// A trailing delimiter makes no difference to either function. The parent of "/" is "/" and the
// parent of a single name is that name, so a loop that climbs with GetParentDir must stop when the
// result no longer changes, not when it is empty.
TEST(PathUtils, ParentAndLastDir)
{
    struct Case
    {
        const char16_t* dir;
        const char16_t* parent;
        const char16_t* last;
    };
    const Case cases[] = {
        {u"/a/b/", u"/a", u"b"},
        {u"/a/b", u"/a", u"b"},
        {u"/a", u"/", u"a"},
        {u"/a/", u"/", u"a"},
        {u"/", u"/", u""},
        {u"name", u"name", u"name"},
        {u"name/", u"name", u"name"},
        {u"rel/sub", u"rel", u"sub"},
        {u"//server/share", u"//server", u"share"},
        {u"//server/share/dir/", u"//server/share", u"dir"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetParentDir(S(c.dir)), S(c.parent)) << Str(S(c.dir));
        EXPECT_EQ(ExtractLastDir(S(c.dir)), S(c.last)) << Str(S(c.dir));
    }
}

// Besides case, these checks fix how each comparison treats trailing delimiters and empty paths,
// which differs between the functions.
TEST(PathUtils, PathIdentityIsCaseSensitive)
{
    // The first argument is the containing folder, and a folder counts as lying within itself.
    EXPECT_TRUE(IsSubPath(u"/Data"_s, u"/Data/x"_s));
    EXPECT_TRUE(IsSubPath(u"/Data/"_s, u"/Data"_s));
    EXPECT_FALSE(IsSubPath(u"/Data"_s, u"/data/x"_s));
    // A match must end at a component boundary: "/Data" is a prefix of "/Database" as text, but
    // not as a path.
    EXPECT_FALSE(IsSubPath(u"/Data"_s, u"/Database"_s));
    EXPECT_TRUE(IsSubPath(u"/"_s, u"/anything"_s));
    // An empty folder contains nothing, in contrast to the root, which contains every full path
    // tried here.
    EXPECT_FALSE(IsSubPath(QString(), u"/a"_s));

    EXPECT_TRUE(SamePath(u"/home/u/"_s, u"/home/u"_s));
    EXPECT_FALSE(SamePath(u"/home/U"_s, u"/home/u"_s));
    // Two empty paths are not the same path, yet SameDirName below calls them equal, so the two
    // functions cannot be swapped where a path may be unset.
    EXPECT_FALSE(SamePath(QString(), QString()));

    EXPECT_TRUE(SameDirName(QString(), QString()));
    EXPECT_TRUE(SameDirName(u"a/b"_s, u"a/b/"_s));
    EXPECT_FALSE(SameDirName(u"a/B"_s, u"a/b"_s));

    EXPECT_TRUE(ContainsFullPath(u"/x"_s));
    EXPECT_FALSE(ContainsFullPath(u"C:x"_s));
    EXPECT_FALSE(ContainsFullPath(u"x/y"_s));
    EXPECT_FALSE(ContainsFullPath(QString()));
    // Volume-label paths name a volume.
    EXPECT_TRUE(ContainsFullPath(u":BACKUP:/Daily"_s));
    // The label needs its closing colon, followed by a delimiter or the end of the text.
    // ":BACKUP:x" and ":no label" therefore do not count as full paths.
    EXPECT_TRUE(ContainsFullPath(u":BACKUP:"_s));
    EXPECT_FALSE(ContainsFullPath(u":BACKUP:x"_s));
    EXPECT_FALSE(ContainsFullPath(u":no label"_s));
    // Because a label path is full, the base folder is ignored; ExpandToPath still adds the
    // missing extension.
    EXPECT_EQ(MakeAbsolutePath(u"/dest"_s, u":BACKUP:/Daily"_s), u":BACKUP:/Daily"_s);
    EXPECT_EQ(ExpandToPath(u"/dest"_s, u":BACKUP:/daily"_s, u"buj"_s), u":BACKUP:/daily.buj"_s);
}

// For a network path the root is server plus share, and a server alone or an empty path counts as
// a root too. StripDrive removes that root and the delimiter after it, so "/a/b" and "a/b" give
// the same result and cannot be told apart afterwards.
TEST(PathUtils, RootsAndDriveParts)
{
    struct Case
    {
        const char16_t* path;
        bool root;
        const char16_t* stripped;
    };
    const Case cases[] = {
        {u"", true, u""},
        {u"/", true, u""},
        {u"//server/share", true, u""},
        {u"//server/share/", true, u""},
        {u"//server", true, u""},
        {u"//server/share/a", false, u"a"},
        {u"//server/share/a/b.txt", false, u"a/b.txt"},
        {u"/a/b", false, u"a/b"},
        {u"/a", false, u"a"},
        {u"a/b", false, u"a/b"},
        {u"C:", false, u"C:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRootDir(S(c.path)), c.root) << Str(S(c.path));
        EXPECT_EQ(StripDrive(S(c.path)), S(c.stripped)) << Str(S(c.path));
    }
    EXPECT_FALSE(IsRootDir(u"//Server/share/x"_s));
    // There is no drive letter to replace in such a path, so it comes back unchanged.
    EXPECT_EQ(SetDriveLetter(u"/media/a/x"_s, u"b"_s), u"/media/a/x"_s);
}

// The base is cut off only where it ends at a component boundary and matches in case; otherwise
// the path is returned whole. Unlike ExtractRelativePath, this function does not climb with "..".
TEST(PathUtils, MakeRelativePath)
{
    EXPECT_EQ(MakeRelativePath(u"/Data"_s, u"/Data/x/y.txt"_s), u"x/y.txt"_s);
    // The delimiter at the end of the path survives, while one at the end of the base does not
    // matter. The base itself gives an empty result.
    EXPECT_EQ(MakeRelativePath(u"/Data/"_s, u"/Data/x/"_s), u"x/"_s);
    EXPECT_EQ(MakeRelativePath(u"/Data"_s, u"/Data/"_s), QString());
    EXPECT_EQ(MakeRelativePath(QString(), QString()), QString());
    EXPECT_EQ(MakeRelativePath(u"/Data"_s, u"/other/y.txt"_s), u"/other/y.txt"_s);
    EXPECT_EQ(MakeRelativePath(u"/Data"_s, u"/data/y.txt"_s), u"/data/y.txt"_s);
    EXPECT_EQ(MakeRelativePath(u"/Data"_s, u"/Database/y"_s), u"/Database/y"_s);
}

// There is one ".." for each base component below the common folder. From "/home/u/logs" to
// "/home/v", for instance, two components lie below "/home", so the result starts with "../../".
TEST(PathUtils, ExtractRelativePathStepsUpOnTheSameDriveOnly)
{
    struct Case
    {
        const char16_t* base;
        const char16_t* file;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"/home/u/.config/Qarvon/", u"/home/u/.config/Qarvon/Task.log", u"Task.log"},
        {u"/home/u/.config/Qarvon", u"/home/u/.config/Qarvon/logs/Task.log", u"logs/Task.log"},
        {u"/home/u/.config/Qarvon/", u"/home/u/logs/Task.log", u"../../logs/Task.log"},
        {u"/home/u/.config/Qarvon/", u"/var/log/Task.log", u"../../../../var/log/Task.log"},
        {u"/home/u/", u"/Task.log", u"../../Task.log"},
        // A folder named like the file is no common folder.
        {u"/a/Task.log/", u"/a/Task.log", u"../Task.log"},
        // Names are compared exactly.
        {u"/Home/u/", u"/home/u/Task.log", u"../../home/u/Task.log"},
        {u"//nas/logs/qv/", u"//nas/logs/Task.log", u"../Task.log"},
        // Another drive, or no drive at all: as given.
        {u"//nas/logs/", u"//nas/other/Task.log", u"//nas/other/Task.log"},
        {u"/home/u/", u"//nas/logs/Task.log", u"//nas/logs/Task.log"},
        {u"//nas/logs/", u"/home/u/Task.log", u"/home/u/Task.log"},
        {u"/home/u/", u"Task.log", u"Task.log"},
        {u"/home/u/", u"%dest%/Task.log", u"%dest%/Task.log"},
        {u"/home/u/", u":BACKUP:/Task.log", u":BACKUP:/Task.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractRelativePath(S(c.base), S(c.file)), S(c.expected))
            << Str(S(c.base)) << " " << Str(S(c.file));
}

// The path is joined to the base, then ".", ".." and doubled delimiters are resolved. For "rel"
// and "../../x", the first ".." cancels "rel" and the second has nothing left to cancel, so "../x"
// remains.
TEST(PathUtils, MakeCanonicalPathTable)
{
    struct Case
    {
        const char16_t* base;
        const char16_t* path;
        const char16_t* result;
    };
    // A trailing delimiter is kept when the joined text ends in one. That is why an empty path
    // gives "/home/u/" but "." gives "/home/u". An empty base acts like the root.
    const Case cases[] = {
        {u"/home/u", u"x/../y/./z.txt", u"/home/u/y/z.txt"},
        {u"/home/u/", u"../v", u"/home/v"},
        {u"/home/u", u"sub/", u"/home/u/sub/"},
        {u"/home/u", u"sub/..", u"/home/u"},
        {u"/home/u", u".", u"/home/u"},
        {u"/home/u", u"", u"/home/u/"},
        {u"/home/u", u"a//b", u"/home/u/a/b"},
        // A full path is returned as given, unresolved.
        {u"/home/u", u"/x/../y", u"/x/../y"},
        // ".." above the root stays at the root, as "/.." does for the system.
        {u"/home", u"../../../x", u"/x"},
        {u"/", u"..", u"/"},
        {u"", u"a/../b", u"/b"},
        // The share of a network path is its root.
        {u"//server/share/dir", u"../../x", u"//server/share/x"},
        {u"//server/share", u"a/./b/", u"//server/share/a/b/"},
        // In a relative base, the ".." above its start remain.
        {u"rel", u"../../x", u"../x"},
        {u"rel", u"..", u"."},
        // A colon is an ordinary character.
        {u"/home/u", u"C:/x", u"/home/u/C:/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeCanonicalPath(S(c.base), S(c.path)), S(c.result))
            << Str(S(c.base)) << " / " << Str(S(c.path));
}

TEST(PathUtils, MakeCanonicalPathAgreesWithPythonNormpath)
{
    // No second part is a full path and no base is a network path: MakeCanonicalPath returns the
    // former unresolved and stops at the share of the latter, where normpath would go on.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"/a/b/c", u"../../d/./e/../f"},
        {u"/a", u"../../../../b/c"},
        {u"/a/b", u"././x/y/../../z/"},
        {u"/a b/c.d", u"..//e f/..."},
        {u"rel/dir", u"../../../up/x"},
        {u"rel", u"./.."},
        {u"/", u"x/y/.."},
        {u"/ä/ö", u"../ü/./ß"},
    };
    // All joined paths go to a single Python run, one per line, in the order of the table.
    QStringList inputs;
    for (const auto& [base, path] : cases)
        inputs << AddTrailingDelimiter(QString::fromUtf16(base)) + QString::fromUtf16(path);

    // The input must not end in a newline. Python would see one more, empty line and print "." for
    // it, and the count below would no longer match.
    const QByteArray out = RunTool(Python,
                                   {u"-c"_s,
                                    u"import sys, posixpath\n"
                                    "for line in sys.stdin.read().split('\\n'):\n"
                                    "    print(posixpath.normpath(line))\n"_s},
                                   inputs.join(u'\n').toUtf8());
    const QStringList expected = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    // Guards the indexing in the loop, and also catches a Python run that produced no output.
    ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));

    for (size_t i = 0; i < std::size(cases); ++i) {
        QString ours = MakeCanonicalPath(QString::fromUtf16(cases[i].first),
                                         QString::fromUtf16(cases[i].second));
        // We keep a trailing delimiter that the caller gave; normpath drops it.
        if (ours.size() > 1 && ours.endsWith(u'/'))
            ours.chop(1);
        EXPECT_EQ(ours, expected[i]) << Str(inputs[i]);
    }
}

// Only whole components count: "/home/abc" and "/home/abd" share "/home/", not "/home/ab". If
// nothing is shared, or only one path starts at the root, the result is empty.
TEST(PathUtils, GetCommonPathTable)
{
    struct Case
    {
        const char16_t* path1;
        const char16_t* path2;
        const char16_t* common;
    };
    // Where the paths part, the common folder ends in a delimiter. When the first path is itself
    // the common part, it comes back as written, so "/x/y" stays without a delimiter and "/x/y/"
    // keeps its own.
    const Case cases[] = {
        {u"/A/b/c", u"/A/b/d/e", u"/A/b/"},
        {u"/A/b/c", u"/a/B/d/e", u"/"},
        {u"/home/abc", u"/home/abd", u"/home/"},
        {u"/x/y", u"/x/y/z", u"/x/y"},
        {u"/x/y/", u"/x/y", u"/x/y/"},
        {u"/x", u"/x", u"/x"},
        {u"a/b", u"a/c", u"a/"},
        {u"a/b", u"b/a", u""},
        {u"/a", u"a", u""},
        {u"//srv/share/a", u"//srv/share/b", u"//srv/share/"},
        {u"", u"/a", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCommonPath(S(c.path1), S(c.path2)), S(c.common))
            << Str(S(c.path1)) << " / " << Str(S(c.path2));
}

TEST(PathUtils, GetExistingParentDir)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/a/b"_s));
    // A plain file serves to show that an existing entry which is no folder is passed over in the
    // climb.
    QFile file(root + u"/a/file.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString def = u"/default"_s;

    // A folder that exists is returned exactly as given, including its trailing delimiter. A
    // parent reached by climbing has none.
    EXPECT_EQ(GetExistingParentDir(root + u"/a/b"_s, def), root + u"/a/b"_s);
    EXPECT_EQ(GetExistingParentDir(root + u"/a/b/"_s, def), root + u"/a/b/"_s);
    EXPECT_EQ(GetExistingParentDir(root + u"/a/missing/deeper/"_s, def), root + u"/a"_s);
    EXPECT_EQ(GetExistingParentDir(root + u"/a/file.txt/x"_s, def), root + u"/a"_s);
    // Relies on a case-sensitive file system, where "A" does not exist although "a" does.
    EXPECT_EQ(GetExistingParentDir(root + u"/A/b"_s, def), root);
    // The climb ends at the root, which always exists.
    EXPECT_EQ(GetExistingParentDir(root + u"/missing"_s + root, def), root);
    EXPECT_EQ(GetExistingParentDir(u"/no-such-top-level-qv/x/y"_s, def), u"/"_s);
    EXPECT_EQ(GetExistingParentDir(u"/"_s, def), u"/"_s);

    // Empty, relative and unreachable network paths give the default, as there is no local root to
    // climb to.
    EXPECT_EQ(GetExistingParentDir(QString(), def), def);
    EXPECT_EQ(GetExistingParentDir(u"relative/a"_s, def), def);
    EXPECT_EQ(GetExistingParentDir(u"//no-such-server/share/dir"_s, def), def);
    // A network path is never taken for the local folder of the same name.
    EXPECT_EQ(GetExistingParentDir(u"/"_s + root, def), def);
}

TEST(PathUtils, FileNameCharacters)
{
    // Only the characters are judged, so an empty name passes and callers must test for emptiness
    // themselves.
    EXPECT_TRUE(IsValidFileName(QString()));
    EXPECT_TRUE(IsValidFileName(u"Report 2024 (final) #1 – äß€.txt"_s));
    for (const QChar c : u"\"*/:<>?\\|"_s)
        EXPECT_FALSE(IsValidFileName(u"a"_s + c + u"b"_s)) << char(c.unicode());
    // All control characters below 32 are refused, including the null character, which is why the
    // string is built from a QChar and not from a literal.
    for (char16_t c = 0; c < 32; ++c)
        EXPECT_FALSE(IsValidFileName(u"a"_s + QChar(c))) << int(c);
    // Starts at 127, so the delete character counts as valid, as does everything tested after it.
    for (char16_t c = 127; c < 0x3000; ++c)
        EXPECT_TRUE(IsValidFileName(QString(QChar(c)))) << int(c);

    // Each bad character is replaced by exactly one other, so the length stays the same: the 8
    // characters of the next input give 8 back.
    EXPECT_EQ(ReplaceInvalidChars(u"a:b*c"_s, u'_'), u"a_b_c"_s);
    EXPECT_EQ(ReplaceInvalidChars(u"x/y\\z?\t|"_s, u'-'), u"x-y-z---"_s);
    EXPECT_EQ(ReplaceInvalidChars(u"fine.txt"_s, u'_'), u"fine.txt"_s);
}

TEST(PathUtils, NotDotDirAndMasks)
{
    // Without a second argument only "." and ".." are refused; "..." and hidden names pass.
    EXPECT_FALSE(NotDotDir(u"."_s));
    EXPECT_FALSE(NotDotDir(u".."_s));
    EXPECT_TRUE(NotDotDir(u".hidden"_s));
    EXPECT_TRUE(NotDotDir(u"..."_s));
    EXPECT_TRUE(NotDotDir(QString()));
    // The second argument is a set of first characters to refuse as well. "." and ".." are refused
    // whatever the set holds, and an empty name has no first character to match.
    EXPECT_FALSE(NotDotDir(u".hidden"_s, u"."));
    EXPECT_FALSE(NotDotDir(u"~tmp"_s, u"$~"));
    EXPECT_FALSE(NotDotDir(u".."_s, u"$"));
    EXPECT_TRUE(NotDotDir(u"name"_s, u".~"));
    EXPECT_TRUE(NotDotDir(QString(), u"."));

    // An empty mask matches nothing, not even an empty name.
    EXPECT_FALSE(FileMatchesMask(QString(), QString()));
    EXPECT_FALSE(FileMatchesMask(QString(), u"a.txt"_s));
    EXPECT_TRUE(FileMatchesMask(u"*.TXT"_s, u"notes.txt"_s));
    // Case is ignored inside a character set too, so "B" falls within [a-c]. The mask must cover
    // the whole name, which is why "*.doc" does not accept "notes.docx".
    EXPECT_TRUE(FileMatchesMask(u"[a-c]?.doc"_s, u"B1.doc"_s));
    EXPECT_FALSE(FileMatchesMask(u"*.doc"_s, u"notes.docx"_s));
}
