/*
 * Runs the desktop entry reader and writer against hand-made values and real files in temporary
 * folders. Argument lists become Exec strings, go to disk and come back, so a mistake in quoting,
 * value escaping or file parsing shows as a difference from the input. Exec text passes two layers
 * on its way to the file: shell-like quoting first, then the escaping of key values, and reading
 * undoes them in reverse. The file tests also pin the error codes and what is left in the output
 * map after a failure.
 */
#include "base/DesktopEntry.h"

#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "DesktopTestUtils.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

} // namespace

// Argument lists survive Exec quoting in our own reader and in GLib's, the launcher of GNOME
// and of most other desktops; desktop-file-validate accepts every file.
TEST(DesktopEntry, ExecQuotingRoundTrip)
{
    // Files are written in the order of this array, and the GLib results are compared with it by
    // index further down, so both must keep the same order.
    const QStringList cases[] = {
        {u"/usr/bin/Qarvon"_s, u"/auto"_s},
        {u"/opt/My Programs/Qarvon"_s, u"/home/u/Daily backup.buj"_s, u"/r"_s},
        {u"prog"_s, u"say \"hi\""_s, u"it's"_s},
        {u"prog"_s, u"C:\\dir\\"_s, u"\\\\server\\share"_s, u"a\\b"_s},
        {u"prog"_s, u"$HOME"_s, u"`id`"_s, u"\\$x"_s, u"a$"_s},
        {u"prog"_s, u"50%"_s, u"%f"_s, u"%%"_s, u"100 %U"_s},
        {u"prog"_s, u""_s, u" lead"_s, u"trail "_s, u"tab\there"_s, u"new\nline"_s},
        {u"prog"_s, S(u"Ünïcødé"), S(u"日本語 テキスト"), S(u"emoji \U0001F600")},
        {u"prog"_s, u"~"_s, u"*.txt"_s, u"a|b&c;d"_s, u"<in>"_s, u"#tag"_s, u"(x)"_s, u"?"_s},
        {u"prog"_s, u"key=value"_s, u"--opt=\"q\""_s},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    int n = 0;
    for (const QStringList& args : cases) {
        // Splitting leaves doubled percent signs alone; expansion reduces them afterwards. The
        // argument "%f" is written as "%%f" and must still be "%%f" after the split, or the
        // expansion would take it for a file field code and drop it.
        const QString exec = DesktopExecFromArgs(args);
        QStringList parsed;
        ASSERT_TRUE(DesktopExecToArgs(exec, parsed)) << Str(exec);
        EXPECT_EQ(ExpandDesktopFieldCodes(parsed, QString(), QString(), QString()), args)
            << Str(exec);

        // Each case needs its own file name, because GLib and the validator read the files
        // together after the loop. Type and Name are there for the validator, which requires them
        // in an application entry.
        const QString file = dir.filePath(u"case%1.desktop"_s.arg(++n));
        ASSERT_EQ(WriteDesktopFile(file, u"Desktop Entry"_s,
                                   {{u"Type"_s, u"Application"_s},
                                    {u"Name"_s, u"Case %1"_s.arg(n)},
                                    {u"Exec"_s, exec}}),
                  0u);
        QMap<QString, QString> keys;
        ASSERT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), 0u);
        EXPECT_EQ(keys.value(u"Exec"_s), exec);
        files += file;
    }
    // The sizes are compared with ASSERT because the loop indexes both lists; a script that
    // stopped early would return fewer entries than there are files.
    const QList<QStringList> glib = GLibExecArgs(files);
    ASSERT_EQ(glib.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(glib[i], cases[i]) << Str(files[i]);
    ExpectValidDesktopFiles(files);
}

TEST(DesktopEntry, ExecQuotingFormat)
{
    struct Case
    {
        QStringList args;
        const char16_t* exec;
        const char* line; // the Exec line as it stands in the file
    };
    // The second case shows both layers: the argument of one backslash is quoted as two in the
    // Exec string, and value escaping doubles these to four in the file. A dollar sign gets one
    // backslash from quoting, which value escaping turns into two.
    const Case cases[] = {
        {{u"a"_s, u"b c"_s}, u"a \"b c\"", "Exec=a \"b c\""},
        {{u"a"_s, u"\\"_s}, u"a \"\\\\\"", "Exec=a \"\\\\\\\\\""},
        {{u"a"_s, u"$x"_s}, u"a \"\\$x\"", "Exec=a \"\\\\$x\""},
        {{u"a"_s, u"5%"_s}, u"a 5%%", "Exec=a 5%%"},
        {{u"a"_s, u""_s}, u"a \"\"", "Exec=a \"\""},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString exec = DesktopExecFromArgs(c.args);
        EXPECT_EQ(exec, S(c.exec));
        // The same file is rewritten for each case, so a line can be found here just when the
        // write replaced the previous content.
        const QString file = dir.filePath(u"f.desktop"_s);
        ASSERT_EQ(WriteDesktopFile(file, u"Desktop Entry"_s, {{u"Exec"_s, exec}}), 0u);
        EXPECT_TRUE(ReadIfExists(file).split('\n').contains(QByteArray(c.line))) << c.line;
    }
}

// Exec lines written by hand or by other programs, as launchers read them.
TEST(DesktopEntry, ExecOfOtherWriters)
{
    struct Case
    {
        const char16_t* exec;
        QStringList args;
    };
    // In turn: single quotes protect everything between them and a lone %U vanishes without files;
    // a backslash keeps a blank while runs of blanks separate once; inside double quotes a
    // backslash before an ordinary letter stays. %i becomes two arguments, "--icon" and the icon
    // name, whereas %f inside a word leaves "--file=" and a lone %F leaves no argument. Quoted and
    // bare pieces that touch form one argument, and '' is an empty one.
    const Case cases[] = {
        {u"sh -c 'echo $HOME; ls \"x\"' %U", {u"sh"_s, u"-c"_s, u"echo $HOME; ls \"x\""_s}},
        {u"a\\ b  \t c", {u"a b"_s, u"c"_s}},
        {u"prog \"a\\xb\" \"q\\\"\"", {u"prog"_s, u"a\\xb"_s, u"q\""_s}},
        {u"prog --name=%c %i --file=%f %k %F",
         {u"prog"_s, u"--name=Editor"_s, u"--icon"_s, u"ed"_s, u"--file="_s,
          u"/apps/ed.desktop"_s}},
        {u"prog x\"y z\"w ''", {u"prog"_s, u"xy zw"_s, u""_s}},
    };
    for (const auto& c : cases) {
        QStringList args;
        ASSERT_TRUE(DesktopExecToArgs(S(c.exec), args)) << Str(S(c.exec));
        EXPECT_EQ(ExpandDesktopFieldCodes(args, u"Editor"_s, u"ed"_s, u"/apps/ed.desktop"_s),
                  c.args)
            << Str(S(c.exec));
    }
    // An unclosed quote or a backslash with nothing after it makes the split fail instead of
    // giving a partial list.
    for (const char16_t* bad : {u"prog \"open", u"prog 'open", u"prog end\\"}) {
        QStringList args;
        EXPECT_FALSE(DesktopExecToArgs(S(bad), args)) << Str(S(bad));
    }
}

TEST(DesktopEntry, ValueEscapes)
{
    struct Case
    {
        const char16_t* value;
        const char16_t* escaped;
    };
    // Blanks at either end become \s because the reader trims around a value; blanks inside stay
    // plain. A value of three blanks is all edge, so each one is escaped.
    const Case cases[] = {
        {u"plain text", u"plain text"},
        {u"  two lead, one trail ", u"\\s\\stwo lead, one trail\\s"},
        {u"tab\tnl\ncr\rbs\\", u"tab\\tnl\\ncr\\rbs\\\\"},
        {u"   ", u"\\s\\s\\s"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeDesktopValue(S(c.value)), S(c.escaped));
        EXPECT_EQ(UnescapeDesktopValue(S(c.escaped)), S(c.value));
    }
    // Unknown escapes stay as written.
    EXPECT_EQ(UnescapeDesktopValue(u"a\\$b\\;c\\"_s), u"a\\$b\\;c\\"_s);
}

TEST(DesktopEntry, ReadsTheNamedGroup)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"app.desktop"_s);
    WriteFile(file,
              "# written by hand\r\n"
              "Stray=before any group\n"
              "[Desktop Action new]\n"
              "Exec=other\n"
              "\n"
              "[Desktop Entry]\n"
              "Name = My App \n"
              "Name[de]=Meine App\n"
              "Comment=Line\\nbreak\\s\n"
              "  # indented comment\n"
              "Exec=first\n"
              "Exec=second\n"
              "Path=\n"
              "[Desktop Entry]\n"
              "Icon=from a repeated group\n");
    QMap<QString, QString> keys;
    ASSERT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), 0u);
    // The first Exec wins over the second, and the repeated group adds nothing, so Icon is
    // missing. Comment keeps its final blank because trimming comes before unescaping: "\s" is not
    // yet a blank when the ends are cut. An empty Path is still a key.
    const QMap<QString, QString> expected = {
        {u"Name"_s, u"My App"_s},
        {u"Name[de]"_s, u"Meine App"_s},
        {u"Comment"_s, u"Line\nbreak "_s},
        {u"Exec"_s, u"first"_s},
        {u"Path"_s, u""_s},
    };
    EXPECT_EQ(keys, expected);

    // The map still holds the keys of the successful read, so finding it empty proves that a
    // failed read clears it.
    WriteFile(file, "[Other]\nA=b\n");
    EXPECT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), quint32(ERROR_INVALID_DATA));
    EXPECT_TRUE(keys.isEmpty());
    // The bytes FF FE cannot occur in UTF-8, and the whole file is refused for them.
    WriteFile(file, "[Desktop Entry]\nName=\xff\xfe\n");
    EXPECT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), quint32(ERROR_INVALID_DATA));
    EXPECT_EQ(ReadDesktopFile(dir.filePath(u"none.desktop"_s), u"Desktop Entry"_s, keys),
              quint32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadDesktopFile(dir.filePath(u"no/none.desktop"_s), u"Desktop Entry"_s, keys),
              quint32(ERROR_PATH_NOT_FOUND));
}

// Only regular files of a sensible size are read: a pipe, a device (a link to /dev/zero) or a
// huge file must neither hang the reader nor fill its memory.
TEST(DesktopEntry, ReadsOnlySmallRegularFiles)
{
    QTemporaryDir dir;
    const QByteArray entry = "[Desktop Entry]\nName=x\n";
    // Pads the entry to an exact size with one long comment line, so the content stays valid and
    // size alone decides the result.
    auto sized = [&](const QString& name, qint64 size) {
        const QString file = dir.filePath(name);
        WriteFile(file, entry + QByteArray(size - entry.size(), '#'));
        return file;
    };
    const QString fifo = dir.filePath(u"fifo.desktop"_s);
    // Opening a pipe for reading normally blocks until a writer comes, and none comes here, so the
    // reader has to find out the file type without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(u"zero.desktop"_s), null = dir.filePath(u"null.desktop"_s);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    ASSERT_TRUE(QFile::link(u"/dev/null"_s, null));
    const QString folder = dir.filePath(u"folder.desktop"_s);
    ASSERT_TRUE(QDir().mkdir(folder));

    // The limit is inclusive: 1048576 bytes are read, one byte more is refused.
    const std::pair<QString, quint32> cases[] = {
        {fifo, ERROR_ACCESS_DENIED},
        {null, ERROR_ACCESS_DENIED},
        {zero, ERROR_ACCESS_DENIED},
        {folder, ERROR_ACCESS_DENIED},
        {sized(u"big.desktop"_s, 1024 * 1024 + 1), ERROR_FILE_TOO_LARGE},
        {sized(u"limit.desktop"_s, 1024 * 1024), ERROR_SUCCESS},
    };
    for (const auto& [file, code] : cases) {
        QMap<QString, QString> keys;
        EXPECT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), code) << Str(file);
        EXPECT_EQ(keys.value(u"Name"_s), code == ERROR_SUCCESS ? u"x"_s : QString()) << Str(file);
    }
}

// Spaces other than blanks are kept by the writer as they are, so the reader keeps them too.
TEST(DesktopEntry, OtherSpacesRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"spaces.desktop"_s);
    // QString::trimmed() would strip these characters too, so a reader built on it would lose
    // them.
    const QString values[] = {S(u"end\u00A0"),          S(u"\u2003lead"), S(u"\u3000"),
                              S(u"\u00A0 both \u00A0"), u"\ttab\t"_s,     u"\v\f"_s};
    TDesktopKeys written;
    for (const QString& v : values)
        written.append({u"K"_s + QString::number(written.size()), v});
    ASSERT_EQ(WriteDesktopFile(file, u"Desktop Entry"_s, written), 0u);
    QMap<QString, QString> keys;
    ASSERT_EQ(ReadDesktopFile(file, u"Desktop Entry"_s, keys), 0u);
    for (const auto& [key, value] : written)
        EXPECT_EQ(keys.value(key), value) << Str(key);
}

// A written file replaces the old one whole, is executable where the umask lets it be read, and
// leaves nothing behind when it cannot be written.
TEST(DesktopEntry, WritesWholeFilesOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"app.desktop"_s);
    WriteFile(file, "old");
    // The umask belongs to the whole process and is put back before the first ASSERT, which could
    // leave the test early. With 027 the full mode 0777 becomes the 0750 expected below.
    const mode_t old = ::umask(027);
    const quint32 code
        = WriteDesktopFile(file, u"Desktop Entry"_s, {{u"Name"_s, u"New"_s}, {u"Exec"_s, u"x"_s}});
    ::umask(old);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(ReadIfExists(file), "[Desktop Entry]\nName=New\nExec=x\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // Hidden entries are listed as well, so a leftover temporary file would show up beside the
    // target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {u"app.desktop"_s});

    // A file where the folder should be.
    WriteFile(dir.filePath(u"blocker"_s), "x");
    EXPECT_EQ(WriteDesktopFile(dir.filePath(u"blocker/app.desktop"_s), u"Desktop Entry"_s, {}),
              quint32(ERROR_DIRECTORY));
}
