/*
 * Writes zip archives with the project's writer and has independent programs (unzip, Python's
 * zipfile, 7-Zip, bsdtar, zip) judge them, next to the project's own reader. A typical test
 * creates source files below "src" in a temporary directory, adds entries, calls WriteDirectory
 * and sometimes Verify, then destroys the writer before an outside tool opens the file. The
 * failure tests note the file position before an add that must throw, and compare the position,
 * the error flag and often the entry count afterwards. They then mostly finish the archive and
 * test it, which shows that the cut left it readable. Small part sizes and subclasses that
 * override a limit or the free space bring rare branches within reach.
 */
#include "files/ZipWrite.h"

#include "files/LongPaths.h"
#include "files/ZipRead.h"

#include "TestData.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "ZipTestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The buffer size given to the writers. It also serves as the memory limit of the staging test,
// whose "edge.bin" is made exactly this long so that it meets that limit without passing it.
constexpr int Buf = 65536;
// The base that is or-ed into the expected error codes. The codes used here are all smaller than
// 0x4000, so the "or" equals an addition: Zip | 270 is 16384 + 270 = 16654.
constexpr int Zip = 0x4000;
const QByteArray Password = "Pass-w0rd";

// The line number wraps at 23, so the text repeats itself every 23 lines and deflates to a small
// fraction of its size. A line has 38 or 39 bytes, which makes Text(400) about 15 KB and
// Text(20000) about 770 KB. The same argument gives the same bytes, so a test can compare what it
// reads back.
QByteArray Text(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i % 23) + " of a text that compresses well\n";
    return text;
}

// Wraps the bytes in a device that is ready to read from its start; the caller owns it. The data
// must be set before the open, because QBuffer ignores setData on an open buffer.
std::unique_ptr<QIODevice> Stream(const QByteArray& data)
{
    auto b = std::make_unique<QBuffer>();
    b->setData(data);
    b->open(QIODevice::ReadOnly);
    return b;
}

// The entries as python's zipfile sees them, and testzip's verdict (AES entries are listed
// but not read: python cannot decrypt them).
const char* const PyDump = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
out = {"entries": [], "bad": None}
for i in z.infolist():
    out["entries"].append({"name": i.filename, "flag": i.flag_bits, "method": i.compress_type,
                           "crc": i.CRC, "size": i.file_size, "csize": i.compress_size,
                           "extra": i.extra.hex(), "attr": i.external_attr})
if all(i.compress_type != 99 for i in z.infolist()):
    out["bad"] = z.testzip() or ""
    out["data"] = {i.filename: z.read(i).hex() for i in z.infolist() if i.file_size < 100000}
print(json.dumps(out))
)";

// Runs the script above with the archive as sys.argv[1] and parses the JSON it prints. "bad" is
// empty if testzip found nothing and otherwise names the first damaged entry; it stays null, and
// "data" is missing, as soon as one entry has method 99 (AES). Output that is not JSON yields an
// empty object, on which lookups return default values.
QJsonObject PyZip(const QString& archive)
{
    return QJsonDocument::fromJson(
               RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(PyDump), archive}))
        .object();
}

// Returns the first entry of that name. A missing one is recorded as a failure that does not stop
// the test, so the caller goes on with an empty object and its own comparisons run on default
// values.
QJsonObject PyEntry(const QJsonObject& dump, const QString& name)
{
    for (const auto& v : dump[QStringLiteral("entries")].toArray())
        if (v.toObject()[QStringLiteral("name")].toString() == name)
            return v.toObject();
    ADD_FAILURE() << "no entry " << Str(name);
    return {};
}

// The content travels as hex because JSON cannot carry raw bytes. An entry that is missing from
// "data", for instance one of 100000 bytes or more, gives the same empty array as an empty entry.
QByteArray PyData(const QJsonObject& dump, const QString& name)
{
    return QByteArray::fromHex(dump[QStringLiteral("data")].toObject()[name].toString().toLatin1());
}

// The "-slt" records of 7-Zip: one map of "Key = value" lines per entry.
QList<QMap<QString, QString>> SevenZipList(const QString& archive, const QByteArray& password)
{
    QStringList args {QStringLiteral("l"), QStringLiteral("-slt")};
    if (!password.isEmpty())
        args << QStringLiteral("-p") + QString::fromUtf8(password);
    args << archive;
    const QString out = QString::fromUtf8(RunTool(QStringLiteral("7zz"), args));
    QList<QMap<QString, QString>> entries;
    // 7-Zip prints the properties of the archive itself first, then a line of ten dashes, then the
    // entries. Starting ten characters after the match keeps the archive's own "Path" out of the
    // result; blank lines separate the entries.
    const qsizetype start = out.indexOf(QStringLiteral("----------"));
    for (const QString& block : out.mid(start + 10).split(QStringLiteral("\n\n"))) {
        QMap<QString, QString> e;
        for (const QString& line : block.split(u'\n')) {
            // "Size = 19" has its separator at 4, so the key is the first four characters and the
            // value starts at 7. A property without a value may end in " =" with nothing after it;
            // it is kept with an empty string, which lets a test tell an empty CRC from a filled
            // one.
            const qsizetype eq = line.indexOf(QStringLiteral(" = "));
            if (eq > 0)
                e[line.left(eq)] = line.mid(eq + 3);
            else if (line.endsWith(QStringLiteral(" =")))
                e[line.chopped(2)] = QString();
        }
        // The split also produces blocks that describe no entry, such as the empty rest at the end
        // of the output. They have no "Path" and are dropped.
        if (e.contains(QStringLiteral("Path")))
            entries << e;
    }
    return entries;
}

// Returns the exit code of 7-Zip's test command, which unpacks the entries and checks them without
// writing files. Zero means that they were intact and that the password fitted the encrypted ones.
int SevenZipTest(const QString& archive, const QByteArray& password = {})
{
    return ExitCode(
        QStringLiteral("7zz"),
        {QStringLiteral("t"), QStringLiteral("-p") + QString::fromUtf8(password), archive});
}

// The exit code of a quiet unzip test run; zero means that the entries unpacked with the right
// CRC. It is used on archives without encryption.
int UnzipTest(const QString& archive)
{
    return ExitCode(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
}

// The fixture behind the tests here. Sources live below "src", which is also the writer's base
// directory, so "src/sub/text.txt" is stored as "sub/text.txt". Archives and tool output go beside
// "src" and cannot slip into a source tree that a test adds.
class ZipWrite : public TZipFileTest
{
protected:
    // A failed assertion here keeps the test body from running, so no test works without its
    // temporary directory. The folders exist from the start because AddDir adds no entry for a
    // folder that is not there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("src/sub/deeper"));
        QDir(dir.path()).mkpath(QStringLiteral("src/empty"));
    }
    QString Src(const QString& name) const { return P(QStringLiteral("src/") + name); }
    QString File(const QString& name, const QByteArray& data) const
    {
        return Write(QStringLiteral("src/") + name, data);
    }
    // A maxSize of 0 writes one file; a larger value limits the size of a part. Key modes 1 to 3
    // stand for AES-128, AES-192 and AES-256. The temporary directory of the writer is the test's
    // own, so staging files end up where the fixture cleans up.
    std::unique_ptr<TZipWrite> Open(const QString& name, qint64 maxSize = 0,
                                    const QByteArray& password = {}, int keyMode = 3)
    {
        auto zip = std::make_unique<TZipWrite>(P(name), P(QStringLiteral("src")), maxSize, password,
                                               keyMode, Buf);
        zip->SetTempDir(dir.path());
        return zip;
    }
    // The parts of a split archive, then the archive itself.
    QStringList Parts(const QString& name, int count) const
    {
        // Segment names count from 0: index 0 of "new.zip" is "new.z01". The count covers the
        // numbered parts and not the archive file, which is appended last.
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << ZipSegmentName(P(name), i);
        return parts << P(name);
    }
    // Joins a split archive with the zip tool and tests the result with unzip.
    int JoinAndTest(const QString& name)
    {
        const QString joined = P(QStringLiteral("joined.zip"));
        // A result left by an earlier call must not be taken for the new one.
        QFile::remove(joined);
        const int rc = ExitCode(QStringLiteral("zip"),
                                {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("0"),
                                 P(name), QStringLiteral("--out"), joined});
        // Adding 1000 tells a failed join from a failed test: 1012 is exit code 12 of zip, while a
        // small number comes from unzip. On success "joined.zip" stays behind, and some callers
        // read it with Python afterwards.
        return rc != 0 ? 1000 + rc : UnzipTest(joined);
    }
};

// A writer whose file system reports the free space the test gives it.
class TTightZipWrite : public TZipWrite
{
public:
    using TZipWrite::TZipWrite;
    // Public, so that a test can change the reported space between two adds on the same writer.
    qint64 Free = -1;

protected:
    qint64 SegmentDiskFree() const override { return Free; }
};

// ---- Plain archives ----

TEST_F(ZipWrite, PlainTreeIsReadByUnzipPythonAndBsdtar)
{
    // The sources cover the cases in which a header differs: no data, data that shrink, data that
    // do not, a name the OEM code page can hold and a name it cannot.
    const QByteArray text = Text(400);
    const QByteArray random = RandomBytes(3000, 7);
    File(QStringLiteral("empty.txt"), QByteArray());
    File(QStringLiteral("sub/text.txt"), text);
    File(QStringLiteral("sub/deeper/raw.bin"), random);
    File(QStringLiteral("Größe.txt"), "umlauts");
    File(QStringLiteral("日本.txt"), "not OEM");
    auto zip = Open(QStringLiteral("plain.zip"));
    int ratio = 0;
    zip->AddFile(Src(QStringLiteral("empty.txt")), ratio, true);
    // A ratio of -1 means that nothing was deflated, either because the file is empty, although
    // compression was asked for, or because the caller asked for plain storage as with "raw.bin"
    // below.
    EXPECT_EQ(ratio, -1);
    zip->AddDir(Src(QStringLiteral("sub")));
    zip->AddFile(Src(QStringLiteral("sub/text.txt")), ratio, true);
    EXPECT_GT(ratio, 0);
    EXPECT_LT(ratio, 200);
    zip->AddFile(Src(QStringLiteral("sub/deeper/raw.bin")), ratio, false);
    EXPECT_EQ(ratio, -1);
    zip->AddFile(Src(QStringLiteral("Größe.txt")), true);
    zip->AddFile(Src(QStringLiteral("日本.txt")), QStringLiteral("named/日本.txt"), true);
    zip->AddStream(Stream("the log of the run\n"), QStringLiteral("Run.log"), true);
    zip->AddStream(Stream(QByteArray()), QStringLiteral("Empty.log"), true);
    zip->WriteDirectory();
    zip->Verify();
    // Seven files and streams plus the folder "sub/". The folder "sub/deeper" was not added and
    // gets no entry just because a file below it is stored.
    EXPECT_EQ(zip->Entries().Count(), 8);
    // The writer goes first, so that the tools read the finished file and not one that is still
    // held open for writing.
    zip.reset();

    const QString arc = P(QStringLiteral("plain.zip"));
    EXPECT_EQ(UnzipTest(arc), 0);
    const QJsonObject dump = PyZip(arc);
    EXPECT_EQ(dump[QStringLiteral("bad")].toString(), QString());
    EXPECT_EQ(PyData(dump, QStringLiteral("sub/text.txt")), text);
    EXPECT_EQ(PyData(dump, QStringLiteral("sub/deeper/raw.bin")), random);
    EXPECT_EQ(PyData(dump, QStringLiteral("Run.log")), QByteArray("the log of the run\n"));
    EXPECT_EQ(PyData(dump, QStringLiteral("named/日本.txt")), QByteArray("not OEM"));
    EXPECT_EQ(PyData(dump, QStringLiteral("Größe.txt")), QByteArray("umlauts"));

    // Method 8 is deflate and 0 is stored; the two empty sources are stored although compression
    // was requested. Flag 2 marks the deflate level. Bit 0x800 says that the name is UTF-8 and is
    // expected just where the OEM code page lacks the characters, so "Größe.txt" has 2 and
    // "named/日本.txt" has 0x802.
    struct
    {
        const char* name;
        int flag, method, attrDir;
    } const expected[] = {
        {"empty.txt", 0, 0, 0},    {"sub/", 0, 0, 0x10},
        {"sub/text.txt", 2, 8, 0}, {"sub/deeper/raw.bin", 0, 0, 0},
        {"Größe.txt", 2, 8, 0},    {"named/日本.txt", 0x802, 8, 0},
        {"Run.log", 2, 8, 0},      {"Empty.log", 0, 0, 0},
    };
    for (const auto& e : expected) {
        const QJsonObject entry = PyEntry(dump, QString::fromUtf8(e.name));
        EXPECT_EQ(entry[QStringLiteral("flag")].toInt(), e.flag) << e.name;
        EXPECT_EQ(entry[QStringLiteral("method")].toInt(), e.method) << e.name;
        // Only the DOS directory bit is compared; the other attribute bits depend on the source
        // file.
        EXPECT_EQ(entry[QStringLiteral("attr")].toInt() & 0x10, e.attrDir) << e.name;
    }
    // The ASCII names alone are looked for, since the way the tool prints other characters depends
    // on its locale.
    const QByteArray listed = RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), arc});
    for (const char* name : {"empty.txt", "sub/text.txt", "Run.log", "Empty.log"})
        EXPECT_TRUE(listed.contains(name)) << name;
}

TEST_F(ZipWrite, AddedFilesFollowMasksAndKeepGoingPastFailures)
{
    // The mask must match without regard to case, as "b.BUJ" is expected for "*.buj". Masks are
    // separated by ";;", and one that matches nothing, such as "*.none", is no error.
    File(QStringLiteral("a.buj"), "task a");
    File(QStringLiteral("b.BUJ"), "task b");
    File(QStringLiteral("c.txt"), "not a task");
    auto zip = Open(QStringLiteral("tasks.zip"));
    int count = 0;
    QStringList errors;
    zip->AddFiles(Src(QString()), QStringLiteral("*.buj;;*.none"), QStringLiteral("Tasks"), count,
                  &errors);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(errors.isEmpty());
    QStringList names;
    for (int i = 0; i < zip->Entries().Count(); ++i)
        names << zip->Entries().Name(i);
    // The order in which a folder lists its files is not fixed, so the names are sorted before the
    // comparison.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("Tasks/a.buj"), QStringLiteral("Tasks/b.BUJ")}));
    zip->WriteDirectory();
    zip.reset();
    EXPECT_EQ(UnzipTest(P(QStringLiteral("tasks.zip"))), 0);
}

TEST_F(ZipWrite, FailedAddsLeaveTheArchiveAsItWas)
{
    File(QStringLiteral("one.txt"), Text(10));
    auto zip = Open(QStringLiteral("fail.zip"));
    zip->AddFile(Src(QStringLiteral("one.txt")), true);
    // The end of the last good entry. After each of the three failed adds below the writer must
    // stand here again, as the next header would otherwise follow the remains of a broken entry.
    const qint64 size = zip->FilePosition();

    // Set on purpose: an add that fails without harm to the archive is expected to clear the flag.
    // A fresh writer could not show the difference between "cleared" and "not touched".
    zip->SetErrorFlag(true);
    try {
        zip->AddFile(Src(QStringLiteral("missing.txt")), true);
        ADD_FAILURE() << "missing file added";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 270);
    }
    EXPECT_FALSE(zip->ErrorFlag());
    EXPECT_EQ(zip->FilePosition(), size);

    // Listed data that do not match the file: it changed since it was listed.
    TWin32FindData data;
    ASSERT_TRUE(XlGetFindData(Src(QStringLiteral("one.txt")), data));
    // The listing now claims five bytes more than the file holds, as if the file had shrunk after
    // it was listed. The add must notice that the data end early and report 260.
    data.FileSize += 5;
    int ratio = 0;
    try {
        zip->AddFile(Src(QStringLiteral("one.txt")), QStringLiteral("two.txt"), data, ratio, true);
        ADD_FAILURE() << "changed file added";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 260);
    }
    EXPECT_EQ(zip->FilePosition(), size);

    // An owner that gives up waiting on a stalled (here: paused) worker: 273, and the entry is
    // cut off.
    File(QStringLiteral("big.txt"), Text(20000));
    // The first progress call suspends the writer, so the add can make no headway until the
    // timeout callback is asked. Its true means "give up", which ends the add with 273. Both
    // callbacks are removed afterwards, or later progress would suspend the writer again.
    zip->SetOnProgress([&](TFileAction, qint64, bool) { zip->Suspend(); });
    zip->SetOnTimeout([] { return true; });
    try {
        zip->AddFile(Src(QStringLiteral("big.txt")), true);
        ADD_FAILURE() << "timed-out file added";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 273);
    }
    EXPECT_EQ(zip->FilePosition(), size);
    EXPECT_FALSE(zip->ErrorFlag());
    zip->SetOnTimeout({});
    zip->SetOnProgress({});

    EXPECT_EQ(zip->Entries().Count(), 1);
    zip->WriteDirectory();
    zip.reset();
    EXPECT_EQ(UnzipTest(P(QStringLiteral("fail.zip"))), 0);

    // A folder where the archive must go.
    Write(QStringLiteral("plainfile"), "x");
    try {
        // This fails in the constructor, before there is an object to ask, so the exception has to
        // carry both the code and the system's message. "plainfile" is a regular file, and no path
        // can lead through it.
        TZipWrite bad(P(QStringLiteral("plainfile/arc.zip")), dir.path(), QByteArray(), 0, Buf);
        ADD_FAILURE() << "archive created below a file";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 257);
        EXPECT_FALSE(e.SysErrorMsg().isEmpty());
    }
}

// A Linux name that holds "\\" would be read back with a folder separator in its place: two
// files would restore to one, "..\\x" not at all. Such a file, folder or stream is refused
// alone, with the name in the message, and the archive goes on without it.
TEST_F(ZipWrite, NamesWithABackslashAreRefusedOneByOne)
{
    File(QStringLiteral("a.txt"), "plain");
    File(QStringLiteral("a\\b.txt"), "one content");
    QDir(Src(QString())).mkdir(QStringLiteral("a"));
    File(QStringLiteral("a/b.txt"), "another content");
    File(QStringLiteral("..\\up.txt"), "up");
    QDir(Src(QString())).mkdir(QStringLiteral("x\\y"));
    auto zip = Open(QStringLiteral("names.zip"));
    zip->AddFile(Src(QStringLiteral("a.txt")), true);
    const qint64 size = zip->FilePosition();
    // The adds are kept as functions so that each runs inside the try block of the loop and its
    // exception belongs to one name. The cases take different routes to the same check: a name
    // derived from the path, a name given by the caller, a folder and a stream.
    const struct
    {
        QString name;
        std::function<void()> add;
    } refused[] = {
        {QStringLiteral("a\\b.txt"), [&] { zip->AddFile(Src(QStringLiteral("a\\b.txt")), true); }},
        {QStringLiteral("..\\up.txt"),
         [&] { zip->AddFile(Src(QStringLiteral("a.txt")), QStringLiteral("..\\up.txt"), true); }},
        {QStringLiteral("x\\y"), [&] { zip->AddDir(Src(QStringLiteral("x\\y"))); }},
        {QStringLiteral("s\\t"),
         [&] { zip->AddStream(Stream("stream"), QStringLiteral("s\\t"), true); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(Str(c.name));
        // Set again for each case, so that clearing it is proved for each kind of add and not just
        // for the first.
        zip->SetErrorFlag(true);
        try {
            c.add();
            ADD_FAILURE() << "added";
        } catch (const EZipError& e) {
            EXPECT_EQ(e.ZipError(), Zip | ZipBackslashNameError);
            EXPECT_TRUE(e.SysErrorMsg().contains(c.name)) << Str(e.SysErrorMsg());
        }
        EXPECT_FALSE(zip->ErrorFlag());
        EXPECT_EQ(zip->FilePosition(), size);
    }
    zip->AddFile(Src(QStringLiteral("a/b.txt")), true);
    zip->WriteDirectory();
    zip.reset();

    TZipRead reader(P(QStringLiteral("names.zip")));
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().Count(), 2);
    EXPECT_EQ(reader.Filename(0), QStringLiteral("a.txt"));
    EXPECT_EQ(reader.Filename(1), QStringLiteral("a/b.txt"));
    // The content decides which file was stored: "a/b.txt" holds "another content", while
    // "a\b.txt" holds "one content" and would come out under the same name if it had been let in.
    reader.ExtractToFile(1, P(QStringLiteral("out.txt")), false);
    EXPECT_EQ(Read(QStringLiteral("out.txt")), "another content");
}

TEST_F(ZipWrite, EmptyDirectoriesAreTakenOutAgain)
{
    File(QStringLiteral("sub/a.txt"), "a");
    auto zip = Open(QStringLiteral("dirs.zip"), 0, Password);
    zip->SetEncryptNames(true);
    zip->AddDir(Src(QStringLiteral("sub")));
    zip->AddFile(Src(QStringLiteral("sub/a.txt")), true);
    // The last entry is a file, so there is no folder to take back; the empty result says that
    // nothing was removed.
    EXPECT_EQ(zip->RemLastDir(), QString());
    const qint64 size = zip->FilePosition();
    zip->AddDir(Src(QStringLiteral("empty/")));
    zip->AddDir(Src(QString())); // the base directory itself
    zip->AddDir(Src(QStringLiteral("nowhere")));
    // Of the three calls above one adds an entry: "empty/" joins "sub/" and "sub/a.txt". The base
    // directory has no name relative to itself, and "nowhere" does not exist; both are passed over
    // without an exception.
    EXPECT_EQ(zip->Entries().Count(), 3);
    // The folder is returned under its clear name although names are encrypted in this archive.
    // The position must fall back as well, because the header of the folder was already written.
    EXPECT_EQ(zip->RemLastDir(), QStringLiteral("empty/"));
    EXPECT_EQ(zip->FilePosition(), size);
    EXPECT_EQ(zip->Entries().Count(), 2);
    zip->WriteDirectory();
    zip.reset();
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("dirs.zip")), Password), 0);

    TZipWrite plain(P(QStringLiteral("plain.zip")), dir.path(), QByteArray(), 0, Buf);
    plain.SetEncryptNames(true);
    // Without a password there is no key for the names, so the request has no effect.
    EXPECT_FALSE(plain.EncryptNames());
}

// unzip and python's zipfile tell a folder by the "/" that ends its name: without it they
// extract the entry as an empty file. Archives of the older form, without it, still read as
// folders here, by their attribute, and lead to the same place.
TEST_F(ZipWrite, FolderEntriesAreFoldersToEveryReader)
{
    File(QStringLiteral("sub/deeper/raw.bin"), "raw");
    for (const bool encryptNames : {false, true}) {
        SCOPED_TRACE(encryptNames);
        const QString name
            = encryptNames ? QStringLiteral("named.zip") : QStringLiteral("dirs.zip");
        auto zip = Open(name, 0, encryptNames ? Password : QByteArray());
        zip->SetEncryptNames(encryptNames);
        zip->AddDir(Src(QStringLiteral("sub")));
        zip->AddDir(Src(QStringLiteral("sub/deeper/")));
        zip->AddFile(Src(QStringLiteral("sub/deeper/raw.bin")), true);
        zip->AddDir(Src(QStringLiteral("empty")));
        // The folder was passed once without and once with a closing slash; both forms must give a
        // name with exactly one.
        EXPECT_EQ(zip->Entries().Name(0), QStringLiteral("sub/"));
        EXPECT_EQ(zip->Entries().Name(1), QStringLiteral("sub/deeper/"));
        zip->WriteDirectory();
        zip.reset();
        const QString arc = P(name);
        QStringList dirs;
        for (const auto& v : PyZip(arc)[QStringLiteral("entries")].toArray())
            if (v.toObject()[QStringLiteral("attr")].toInt() & 0x10)
                dirs << v.toObject()[QStringLiteral("name")].toString();
        // The numbers follow the position in the archive and files take part in the count:
        // "raw.bin" is the third entry, hence the gap between 00000002 and 00000004. The slash
        // stays outside the number, so a reader still sees a folder.
        EXPECT_EQ(dirs,
                  encryptNames
                      ? QStringList({QStringLiteral("00000001/"), QStringLiteral("00000002/"),
                                     QStringLiteral("00000004/")})
                      : QStringList({QStringLiteral("sub/"), QStringLiteral("sub/deeper/"),
                                     QStringLiteral("empty/")}));
        // The encrypted archive ends here, as its file data are AES and neither unzip nor Python
        // can extract them.
        if (encryptNames) {
            EXPECT_EQ(SevenZipTest(arc, Password), 0);
            continue;
        }
        const QString byUnzip = P(QStringLiteral("unzip-out"));
        RunTool(QStringLiteral("unzip"),
                {QStringLiteral("-q"), arc, QStringLiteral("-d"), byUnzip});
        const QString byPython = P(QStringLiteral("py-out"));
        RunTool(Python,
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import sys,zipfile;zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"),
                 arc, byPython});
        // The folders are looked up on disk after a real extraction. "empty" matters most: no file
        // lies below it, so it can only have come from its own entry.
        for (const QString& out : {byUnzip, byPython}) {
            EXPECT_TRUE(QFileInfo(out + QStringLiteral("/empty")).isDir()) << Str(out);
            EXPECT_TRUE(QFileInfo(out + QStringLiteral("/sub/deeper")).isDir()) << Str(out);
            EXPECT_EQ(ReadIfExists(out + QStringLiteral("/sub/deeper/raw.bin")), "raw");
        }
    }

    // The older form: a folder entry named without "/", with the folder attribute.
    RunTool(Python,
            {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    d = zipfile.ZipInfo('sub')
    d.create_system = 0
    d.external_attr = 0x10
    z.writestr(d, b'')
    z.writestr('sub/a.txt', b'in sub')
)"),
             P(QStringLiteral("old.zip"))});
    // "old.zip" names the folder without a slash and marks it by attribute 0x10; create_system 0
    // says that the attributes are DOS ones. "dirs.zip" is the archive without encryption that the
    // loop above wrote. Both must restore to the same kind of tree.
    for (const QString& arc : {P(QStringLiteral("old.zip")), P(QStringLiteral("dirs.zip"))}) {
        SCOPED_TRACE(Str(arc));
        TZipRead reader(arc);
        reader.ReadDirectory();
        ASSERT_GE(reader.Directory().Count(), 2);
        const TPkHeader& folder = reader.Directory().Header(0);
        EXPECT_TRUE(folder.IsDir);
        EXPECT_TRUE(folder.Attr & faDirectory);
        // A restore makes folders by the attribute and extracts the rest.
        const QString out = P(QStringLiteral("restored-") + QFileInfo(arc).baseName());
        for (int i = 0; i < reader.Directory().Count(); ++i) {
            QString target;
            ASSERT_TRUE(ZipEntryTarget(out, reader.Filename(i), target));
            if (reader.Directory().Header(i).Attr & faDirectory) {
                QDir().mkpath(target);
            } else {
                // The parent is created here because an archive may hold a file without an entry
                // for its folder.
                QDir().mkpath(QFileInfo(target).path());
                reader.ExtractToFile(i, target, false);
            }
        }
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/sub")).isDir());
        if (arc.endsWith(QStringLiteral("old.zip")))
            EXPECT_EQ(ReadIfExists(out + QStringLiteral("/sub/a.txt")), "in sub");
        else
            EXPECT_EQ(ReadIfExists(out + QStringLiteral("/sub/deeper/raw.bin")), "raw");
    }
}

// ---- Encryption ----

TEST_F(ZipWrite, AesArchivesOfEveryKeyModeAreReadBy7Zip)
{
    // 19 and 20 bytes lie on the two sides of the size at which the AES entries change from AE-2
    // to AE-1. The empty file is the extreme case, with nothing to encrypt.
    const QByteArray text = Text(300);
    File(QStringLiteral("nineteen.txt"), QByteArray(19, 'n'));
    File(QStringLiteral("twenty.txt"), QByteArray(20, 't'));
    File(QStringLiteral("empty.txt"), QByteArray());
    File(QStringLiteral("sub/text.txt"), text);
    // The first string is a filler, so that the key mode can be used as the index.
    const char* const strengths[] = {"", "AES-128", "AES-192", "AES-256"};
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const QString name = QStringLiteral("aes%1.zip").arg(mode);
        auto zip = Open(name, 0, Password, mode);
        for (const char* f : {"nineteen.txt", "twenty.txt", "empty.txt", "sub/text.txt"})
            zip->AddFile(Src(QString::fromLatin1(f)), false); // compression is forced
        zip->AddDir(Src(QStringLiteral("sub")));
        // The stream goes into the same archive as the encrypted files but stays readable without
        // the password; the checks below expect "Encrypted = -" and no AES field for it.
        zip->AddStream(Stream("log of the run"), QStringLiteral("Run.log"), true);
        zip->WriteDirectory();
        zip->Verify();
        zip.reset();

        const QString arc = P(name);
        EXPECT_EQ(SevenZipTest(arc, Password), 0);
        EXPECT_NE(SevenZipTest(arc, "wrong password"), 0);
        QMap<QString, QMap<QString, QString>> byName;
        for (const auto& e : SevenZipList(arc, Password))
            byName[e[QStringLiteral("Path")]] = e;
        for (const char* f : {"nineteen.txt", "twenty.txt", "empty.txt", "sub/text.txt"}) {
            const auto& e = byName[QString::fromLatin1(f)];
            EXPECT_EQ(e[QStringLiteral("Encrypted")], QStringLiteral("+")) << f;
            EXPECT_TRUE(
                e[QStringLiteral("Method")].startsWith(QString::fromLatin1(strengths[mode])))
                << f << " " << Str(e[QStringLiteral("Method")]);
        }
        // AE-2 below 20 bytes stores no CRC.
        EXPECT_EQ(byName[QStringLiteral("nineteen.txt")][QStringLiteral("CRC")], QString());
        EXPECT_EQ(byName[QStringLiteral("empty.txt")][QStringLiteral("CRC")], QString());
        EXPECT_FALSE(byName[QStringLiteral("twenty.txt")][QStringLiteral("CRC")].isEmpty());
        EXPECT_EQ(byName[QStringLiteral("Run.log")][QStringLiteral("Encrypted")],
                  QStringLiteral("-"));

        const QJsonObject dump = PyZip(arc);
        // Returns the AE version of an entry, or -1 if it has no AES field. The pattern is the
        // field's id 0x9901 and its length 7, both little-endian; the version follows these four
        // bytes. An extra of 01 99 07 00 02 00 and so on gives 2.
        const auto aesVersion = [&](const char* f) {
            const QByteArray extra
                = QByteArray::fromHex(PyEntry(dump, QString::fromLatin1(f))[QStringLiteral("extra")]
                                          .toString()
                                          .toLatin1());
            const qsizetype at = extra.indexOf(QByteArray::fromHex("01990700"));
            return at < 0 ? -1 : int(qFromLittleEndian<quint16>(extra.constData() + at + 4));
        };
        EXPECT_EQ(aesVersion("nineteen.txt"), 2);
        EXPECT_EQ(aesVersion("empty.txt"), 2);
        EXPECT_EQ(aesVersion("twenty.txt"), 1);
        EXPECT_EQ(aesVersion("sub/text.txt"), 1);
        EXPECT_EQ(aesVersion("Run.log"), -1);
        // An empty entry still carries its AES frame: the salt of 4 + 4 * mode bytes, 2 bytes that
        // check the password and a 10-byte authentication code. For mode 3 that makes 16 + 12 = 28
        // bytes.
        EXPECT_EQ(PyEntry(dump, QStringLiteral("empty.txt"))[QStringLiteral("csize")].toInt(),
                  4 + 4 * mode + 12);
    }
}

TEST_F(ZipWrite, ManyAesEntriesHaveSaltsOfTheirOwnAndLargeOnesDecrypt)
{
    // Many small entries take their keys from the threads that make them ahead; a large one
    // is deflated and encrypted in many blocks.
    const int count = 120;
    // The lengths repeat after 40 files, so files 0, 40 and 80 have the same content. Entries that
    // took over the salt of another one would show up below as equal lines.
    for (int i = 0; i < count; ++i)
        File(QStringLiteral("small%1.txt").arg(i), Text(1 + i % 40));
    File(QStringLiteral("large.bin"), Text(20000) + RandomBytes(300000, 5));
    for (const qint64 maxSize : {qint64(0), qint64(200000)}) {
        SCOPED_TRACE(maxSize);
        const QString name = QStringLiteral("many%1.zip").arg(maxSize);
        auto zip = Open(name, maxSize, Password, 3);
        for (int i = 0; i < count; ++i)
            zip->AddFile(Src(QStringLiteral("small%1.txt").arg(i)), true);
        zip->AddFile(Src(QStringLiteral("large.bin")), true);
        zip->WriteDirectory();
        zip->Verify();
        zip.reset();
        const QString arc = P(name);
        EXPECT_EQ(SevenZipTest(arc, Password), 0);
        // The script seeks by header offset within one file, which does not work for an archive in
        // parts.
        if (maxSize > 0)
            continue;
        // The salt opens each entry's data, after its local header.
        const char* const salts
            = "import sys, zipfile, struct\n"
              "f = open(sys.argv[1], 'rb'); z = zipfile.ZipFile(f)\n"
              "for i in z.infolist():\n"
              "  f.seek(i.header_offset); h = f.read(30)\n"
              "  n, e = struct.unpack('<HH', h[26:30])\n"
              "  f.seek(i.header_offset + 30 + n + e); print(f.read(16).hex())\n";
        const QStringList lines
            = QString::fromLatin1(
                  RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(salts), arc}))
                  .split(u'\n', Qt::SkipEmptyParts);
        // A line for each of the 120 small files and the large one. The set drops duplicates, so
        // equal sizes prove that no salt occurs twice. The script reads 16 bytes, the salt length
        // of AES-256.
        EXPECT_EQ(lines.size(), count + 1);
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
    }
}

TEST_F(ZipWrite, EncryptedNamesAreNumbered)
{
    File(QStringLiteral("secret plan.txt"), Text(20));
    File(QStringLiteral("sub/other.txt"), "x");
    auto zip = Open(QStringLiteral("names.zip"), 0, Password, 2);
    zip->SetEncryptNames(true);
    zip->AddFile(Src(QStringLiteral("secret plan.txt")), true);
    zip->AddDir(Src(QStringLiteral("sub")));
    zip->AddFile(Src(QStringLiteral("sub/other.txt")), true);
    // The writer's own list keeps the clear names; the numbers appear in what is written to the
    // archive.
    EXPECT_EQ(zip->Entries().Name(0), QStringLiteral("secret plan.txt"));
    zip->WriteDirectory();
    zip->Verify();
    zip.reset();
    const QString arc = P(QStringLiteral("names.zip"));
    EXPECT_EQ(SevenZipTest(arc, Password), 0);
    QStringList paths;
    for (const auto& e : SevenZipList(arc, Password))
        paths << e[QStringLiteral("Path")];
    // The folder "sub" is the second entry. 7-Zip lists it without the closing slash that Python
    // shows for such entries.
    EXPECT_EQ(paths,
              QStringList({QStringLiteral("00000001"), QStringLiteral("00000002"),
                           QStringLiteral("00000003")}));
    QFile f(arc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Searching the raw bytes covers the local headers, the directory and anything else the writer
    // put into the file.
    EXPECT_FALSE(f.readAll().contains("secret"));
    int keyMode = 0;
    // Whether names are encrypted, and with which key mode, can be told without the password; the
    // mode must be the 2 the archive was written with.
    EXPECT_TRUE(ZipHasEncryptedNames(arc, keyMode));
    EXPECT_EQ(keyMode, 2);
}

// ---- Verification ----

TEST_F(ZipWrite, VerifyFindsDamagedEntries)
{
    File(QStringLiteral("a.txt"), Text(200));
    File(QStringLiteral("b.bin"), RandomBytes(5000, 3));
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        const QString name = encrypted ? QStringLiteral("v2.zip") : QStringLiteral("v1.zip");
        auto zip = Open(name, 0, encrypted ? Password : QByteArray());
        zip->AddFile(Src(QStringLiteral("a.txt")), true);
        zip->AddFile(Src(QStringLiteral("b.bin")), false);
        zip->WriteDirectory();
        // One byte in the middle of the second entry's data.
        const TPkHeader& second = zip->Entries().Header(1);
        // A local header has 30 fixed bytes, then the name, then the data, so this is the middle
        // of the 5000 stored bytes. In the encrypted archive an extra field and the salt come
        // first; the offset then falls a little earlier in the data but still well inside them.
        const qint64 at = second.Offset + 30 + second.FName.size() + 2500;
        {
            // The writer still has the archive open, so the byte is changed through a second
            // handle, which does not truncate the file. The block closes that handle, and so
            // flushes the change, before Verify reads.
            QFile f(P(name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(at);
            const char c = f.read(1)[0];
            f.seek(at);
            // An exclusive or with a value other than zero changes any byte, so the damage is real
            // whatever the random data hold.
            f.write(QByteArray(1, char(c ^ 0x5A)));
        }
        try {
            zip->Verify();
            ADD_FAILURE() << "damage not found";
        } catch (const EZipError& e) {
            EXPECT_EQ(e.ZipError(), Zip | 268);
            EXPECT_TRUE(e.Message().contains(QStringLiteral("b.bin"))) << Str(e.Message());
        }
    }
}

TEST_F(ZipWrite, VerifyWithoutDataReportsEveryEntry)
{
    File(QStringLiteral("empty.txt"), QByteArray());
    auto zip = Open(QStringLiteral("nodata.zip"));
    zip->AddDir(Src(QStringLiteral("sub")));
    zip->AddFile(Src(QStringLiteral("empty.txt")), true);
    zip->WriteDirectory();
    QList<qint64> counts;
    zip->SetOnVerifyProgress([&](TFileAction a, qint64 n, bool) {
        EXPECT_EQ(a, acZipVerify);
        counts << n;
    });
    zip->Verify();
    // Neither entry has data, yet progress must be reported: first minus the number of entries,
    // then 0 and 1 for the two entries.
    EXPECT_EQ(counts, QList<qint64>({-2, 0, 1}));
}

// ---- Split archives ----

TEST_F(ZipWrite, SplitArchivesAreReadByZipAnd7Zip)
{
    // Small enough that the files cross several parts. The loop runs once without and once with
    // encryption, since the data are then laid out differently.
    constexpr qint64 MaxSize = 4096;
    for (const QByteArray& password : {QByteArray(), Password}) {
        SCOPED_TRACE(password.toStdString());
        const QByteArray text = Text(600);
        File(QStringLiteral("text.txt"), text);
        File(QStringLiteral("random.bin"), RandomBytes(11000, 5));
        File(QStringLiteral("small.txt"), "small");
        const QString name
            = password.isEmpty() ? QStringLiteral("split.zip") : QStringLiteral("splitaes.zip");
        auto zip = Open(name, MaxSize, password);
        zip->AddFile(Src(QStringLiteral("text.txt")), true);
        zip->AddFile(Src(QStringLiteral("random.bin")), false);
        zip->AddDir(Src(QStringLiteral("sub")));
        zip->AddFile(Src(QStringLiteral("small.txt")), true);
        zip->AddFile(Src(QStringLiteral("random.bin")), QStringLiteral("again.bin"), true);
        zip->WriteDirectory();
        zip->Verify();
        const int parts = zip->NumberOfSegments();
        // "random.bin" goes in twice and does not shrink: 2 * 11000 bytes fill more than five
        // parts of 4096 bytes (20480), even before the headers and the other files.
        EXPECT_GE(parts, 5);
        zip.reset();

        const QString arc = P(name);
        EXPECT_EQ(GetZipSegmentCount(arc), parts);
        // The last file may pass the limit by 22 bytes, the length of the end record without a
        // comment. The numbered parts may not pass it at all.
        for (const QString& part : Parts(name, parts))
            EXPECT_LE(QFileInfo(part).size(), part == arc ? MaxSize + 22 : MaxSize) << Str(part);
        QFile first(ZipSegmentName(arc, 0));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        // The signature of a spanned archive, which opens the first part and takes four bytes
        // there. The tests with exact part sizes count on these four bytes.
        EXPECT_EQ(first.read(4), QByteArray::fromHex("504b0708"));
        EXPECT_EQ(SevenZipTest(arc, password), 0);
        // The join is tested with unzip, which cannot read AES entries, so the encrypted archive
        // is left to 7-Zip.
        if (password.isEmpty()) {
            EXPECT_EQ(JoinAndTest(name), 0);
            const QJsonObject dump = PyZip(P(QStringLiteral("joined.zip")));
            EXPECT_EQ(PyData(dump, QStringLiteral("text.txt")), text);
        }
    }
}

// A writer that stages at most 64 KiB of a split archive's data in memory.
class TSmallStageZipWrite : public TZipWrite
{
public:
    using TZipWrite::TZipWrite;

protected:
    qint64 MemoryStageLimit() const override { return Buf; }
};

// The stage is chosen by what is read, not by the size the caller listed: a file listed far
// smaller than it is moves to a staging file once its data pass the memory limit (and then fails
// the add, as its headers were chosen by the listed size), and data that pass the limit only
// while being compressed are stored intact from the file.
TEST_F(ZipWrite, SplitStagingMovesToAFilePastTheMemoryLimit)
{
    // 1 MiB is sixteen times the memory limit of this writer, so staging it in memory to the end
    // would be wrong by a wide margin.
    const QString big = File(QStringLiteral("big.bin"), RandomBytes(1 << 20, 9));
    // Random data deflate to a little more than they are.
    const QByteArray edge = RandomBytes(Buf, 10);
    File(QStringLiteral("edge.bin"), edge);
    auto zip = std::make_unique<TSmallStageZipWrite>(
        P(QStringLiteral("stage.zip")), P(QStringLiteral("src")), 100000, QByteArray(), 3, Buf);
    zip->SetTempDir(dir.path());
    // Looks for staging files in the directory that was just given to the writer as its temporary
    // one.
    const auto stagingFiles
        = [&] { return QDir(dir.path()).entryList({QStringLiteral("zip-*.tmp")}, QDir::Files); };
    qint64 stagedAt = -1; // the bytes read when a staging file was first seen
    // Notes the first moment a staging file exists. While the source is being compressed this is
    // the number of bytes read so far; in a later action it is 0. A value of -1 means that no such
    // file was seen.
    zip->SetOnProgress([&](TFileAction a, qint64 n, bool) {
        if (stagedAt < 0 && n > 0 && !stagingFiles().isEmpty())
            stagedAt = a == acCompress ? n : 0;
    });

    TWin32FindData listed;
    ASSERT_TRUE(XlGetFindData(big, listed));
    // The listing says ten bytes, which would suit memory. The move to a file must therefore come
    // from counting the data as they arrive.
    listed.FileSize = 10;
    const qint64 before = zip->FilePosition();
    int ratio = 0;
    try {
        zip->AddFile(big, QStringLiteral("big.bin"), listed, ratio, true);
        ADD_FAILURE() << "a file larger than listed was stored";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 260);
    }
    EXPECT_GT(stagedAt, 0);
    // The switch must come soon after the limit of 65536 bytes: at most 393216 bytes have been
    // read by then, well below the 1048576 of the file.
    EXPECT_LE(stagedAt, 6 * Buf);
    EXPECT_EQ(zip->FilePosition(), before);
    EXPECT_TRUE(stagingFiles().isEmpty());

    stagedAt = -1;
    zip->AddFile(Src(QStringLiteral("edge.bin")), true);
    // The 65536 bytes read just meet the limit and pass it only in their deflated form. So no
    // staging file may be seen while compressing reports its progress, but one must be there in a
    // later action.
    EXPECT_EQ(stagedAt, 0);
    zip->SetOnProgress({});
    zip->WriteDirectory();
    zip->Verify();
    zip.reset();
    EXPECT_TRUE(stagingFiles().isEmpty());
    EXPECT_EQ(JoinAndTest(QStringLiteral("stage.zip")), 0);
    EXPECT_EQ(PyData(PyZip(P(QStringLiteral("joined.zip"))), QStringLiteral("edge.bin")), edge);
}

TEST_F(ZipWrite, PartsFillUpExactly)
{
    // Stored data: the sizes in the parts are the file sizes.
    constexpr qint64 MaxSize = 1000;
    // 30 fixed bytes and the five letters of the name. With the signature of four bytes, 39 bytes
    // of the first part are taken before any data.
    const int h = 30 + 5; // local header of "x.bin"
    struct
    {
        qint64 size;
        QList<qint64> parts; // sizes of the parts, the archive file last (before its directory)
    } const cases[] = {
        {MaxSize - 4 - h, {}}, // fits exactly behind the spanning signature
        {MaxSize - 4 - h + 1, {MaxSize}}, // one byte more: the last byte starts a new part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        File(QStringLiteral("x.bin"), RandomBytes(c.size, 9));
        auto zip = Open(QStringLiteral("exact.zip"), MaxSize);
        zip->AddFile(Src(QStringLiteral("x.bin")), false);
        // The count is 1 both when no numbered part exists yet and when there is exactly one, so
        // the file sizes and the position below have to tell the two cases apart.
        EXPECT_EQ(zip->NumberOfSegments(), c.parts.isEmpty() ? 1 : c.parts.size());
        for (int i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(QFileInfo(ZipSegmentName(P(QStringLiteral("exact.zip")), i)).size(),
                      c.parts[i]);
        // With 961 bytes of data, 4 + 35 + 961 fills the part to 1000 and no new one is begun.
        // With 962 bytes the last one goes to the next file, where the position is then 1.
        EXPECT_EQ(zip->FilePosition(), c.parts.isEmpty() ? MaxSize : 1);
        zip->WriteDirectory();
        zip.reset();
        EXPECT_EQ(SevenZipTest(P(QStringLiteral("exact.zip"))), 0);
    }

    // 2.5 parts whose header starts a new part: two full parts and half a part plus the header.
    File(QStringLiteral("pad.bin"), RandomBytes(MaxSize - 4 - (h + 2) - 10, 1));
    File(QStringLiteral("x.bin"), RandomBytes(MaxSize * 5 / 2, 2));
    auto zip = Open(QStringLiteral("big.zip"), MaxSize);
    zip->AddFile(Src(QStringLiteral("pad.bin")), false);
    // The header of "pad.bin" is two bytes longer, 37, and its data have 949 bytes: 4 + 37 + 949 =
    // 990. Ten bytes stay free, too few for the next header of 35.
    EXPECT_EQ(zip->FilePosition(), MaxSize - 10);
    zip->AddFile(Src(QStringLiteral("x.bin")), false);
    EXPECT_EQ(zip->Entries().Header(1).Segment, 1);
    EXPECT_EQ(zip->Entries().Header(1).Offset, 0);
    // A header is not divided between parts, so the first part stays ten bytes short.
    EXPECT_EQ(QFileInfo(ZipSegmentName(P(QStringLiteral("big.zip")), 0)).size(), MaxSize - 10);
    EXPECT_EQ(QFileInfo(ZipSegmentName(P(QStringLiteral("big.zip")), 1)).size(), MaxSize);
    EXPECT_EQ(QFileInfo(ZipSegmentName(P(QStringLiteral("big.zip")), 2)).size(), MaxSize);
    // The second part holds the header and 965 bytes, the third 1000 bytes; of the 2500 bytes 535
    // are left, which is half a part plus the length of the header.
    EXPECT_EQ(zip->FilePosition(), MaxSize / 2 + h);
    zip->WriteDirectory();
    zip->Verify();
    zip.reset();
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("big.zip"))), 0);
    EXPECT_EQ(JoinAndTest(QStringLiteral("big.zip")), 0);
}

TEST_F(ZipWrite, DirectoryIsNeverSplit)
{
    constexpr qint64 MaxSize = 2000;
    File(QStringLiteral("f.bin"), RandomBytes(500, 1));
    auto zip = Open(QStringLiteral("dir.zip"), MaxSize);
    // Entries until the part has less room left than the directory will need.
    for (int i = 0; i < 100 && MaxSize - zip->FilePosition() > 150; ++i)
        zip->AddFile(Src(QStringLiteral("f.bin")), QStringLiteral("f%1").arg(i), false);
    const int parts = zip->NumberOfSegments();
    // A directory record has 46 bytes plus the name, here two or three letters. At 48 bytes each
    // the records surely exceed the room left in this part, and at 50 each they surely fit into an
    // empty one. The two assertions make sure that the test meets the case it is meant for.
    ASSERT_GT(zip->Entries().Count() * 48, MaxSize - zip->FilePosition());
    ASSERT_LT(zip->Entries().Count() * 50, MaxSize);
    zip->WriteDirectory();
    EXPECT_EQ(zip->NumberOfSegments(), parts + 1);
    zip.reset();

    const QString arc = P(QStringLiteral("dir.zip"));
    TExtFileStream last(arc, fmOpenRead);
    TZipDirInfo info;
    ASSERT_EQ(ReadZipDirInfo(&last, info), rcOK);
    // The directory must begin at the very start of the last file, and that file must hold the
    // records of all entries.
    EXPECT_EQ(info.DirDisk, info.LastDisk);
    EXPECT_EQ(info.DirOffset, 0);
    EXPECT_EQ(info.DiskEntries, info.EntryCount);
    EXPECT_EQ(SevenZipTest(arc), 0);
    EXPECT_EQ(JoinAndTest(QStringLiteral("dir.zip")), 0);
}

TEST_F(ZipWrite, FileChangedBetweenThePassesIsNotStored)
{
    File(QStringLiteral("keep.txt"), "kept");
    // With 3000 bytes and parts of 1024 the entry cannot stay in one file. Its header may already
    // lie in a finished part when the data end, so the CRC has to be known before the copy starts.
    const QString changing = File(QStringLiteral("changing.bin"), RandomBytes(3000, 4));
    auto zip = Open(QStringLiteral("change.zip"), 1024);
    zip->AddFile(Src(QStringLiteral("keep.txt")), false);
    const qint64 size = zip->FilePosition();
    // Same size, other bytes, between the CRC pass and the copy pass.
    zip->SetOnProgress([&](TFileAction a, qint64 n, bool) {
        // A negative count announces the start of the copy, when the first pass is over. Seven
        // bytes are replaced inside the 3000, so the size stays right and just the CRC can give
        // the change away.
        if (a == acZipCopy && n < 0) {
            QFile f(changing);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(2000);
            f.write("changed");
        }
    });
    try {
        zip->AddFile(changing, false);
        ADD_FAILURE() << "changed file stored";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 260);
    }
    EXPECT_FALSE(zip->ErrorFlag());
    EXPECT_EQ(zip->NumberOfSegments(), 1);
    EXPECT_EQ(zip->FilePosition(), size);
    // The entry had begun a further part. Taking it back must also remove the numbered file this
    // created, or a reader would find a part that belongs to nothing.
    EXPECT_FALSE(QFileInfo::exists(ZipSegmentName(P(QStringLiteral("change.zip")), 0)));
    zip->SetOnProgress({});
    zip->WriteDirectory();
    zip.reset();
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("change.zip"))), 0);
    EXPECT_EQ(JoinAndTest(QStringLiteral("change.zip")), 0);
}

TEST_F(ZipWrite, CancelDuringAPartCopyCutsTheEntryOff)
{
    constexpr qint64 MaxSize = 1000;
    File(QStringLiteral("keep.txt"), "kept");
    File(QStringLiteral("big.bin"), RandomBytes(MaxSize * 4, 6));
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        auto zip = Open(QStringLiteral("cancel.zip"), MaxSize);
        zip->AddFile(Src(QStringLiteral("keep.txt")), false);
        const qint64 size = zip->FilePosition();
        int segmentCopies = 0;
        zip->SetOnProgress([&](TFileAction a, qint64 n, bool) {
            // Cancels at the start of the first copy of a part but goes on counting, so that a
            // second copy, made in spite of the cancel, would be noticed.
            if (a == acSegmentCopy && n < 0 && ++segmentCopies == 1)
                zip->Cancel();
        });
        try {
            zip->AddFile(Src(QStringLiteral("big.bin")), compress);
            ADD_FAILURE() << "cancelled file added";
        } catch (const EZipError& e) {
            EXPECT_EQ(e.ZipError(), Zip | 384);
        }
        EXPECT_EQ(segmentCopies, 1);
        EXPECT_FALSE(zip->ErrorFlag());
        // The part the cancelled entry started is gone; its header's part is the last again.
        EXPECT_EQ(zip->NumberOfSegments(), 1);
        EXPECT_EQ(zip->FilePosition(), size);
        EXPECT_FALSE(QFileInfo::exists(ZipSegmentName(P(QStringLiteral("cancel.zip")), 0)));
        zip->SetOnProgress({});
        zip->WriteDirectory();
        zip.reset();
        EXPECT_EQ(UnzipTest(P(QStringLiteral("cancel.zip"))), 0);
        EXPECT_EQ(SevenZipTest(P(QStringLiteral("cancel.zip"))), 0);
    }
}

TEST_F(ZipWrite, FullDiskIsAskedAboutBeforeANewPart)
{
    constexpr qint64 MaxSize = 1000;
    File(QStringLiteral("big.bin"), RandomBytes(MaxSize * 2, 8));
    for (const bool decline : {false, true}) {
        SCOPED_TRACE(decline);
        const QString name = P(decline ? QStringLiteral("full.zip") : QStringLiteral("room.zip"));
        TTightZipWrite zip(name, Src(QString()), MaxSize, QByteArray(), 0, Buf);
        int asked = 0;
        // Returning true gives up and returning false carries on. The loop uses both answers under
        // the same shortage of space.
        zip.SetOnFullDisk([&] {
            ++asked;
            return decline;
        });
        // A new part is started without a question if more than MaxSize bytes are free. One byte
        // less, as set further down, is enough for the callback to be asked.
        zip.Free = MaxSize + 1;
        zip.AddFile(Src(QStringLiteral("big.bin")), QStringLiteral("first.bin"), false);
        EXPECT_EQ(asked, 0);
        zip.Free = MaxSize;
        if (!decline) {
            zip.AddFile(Src(QStringLiteral("big.bin")), QStringLiteral("second.bin"), false);
            // The reported space stays low, but the answer was to go on, so the add and the
            // directory must still succeed.
            EXPECT_GT(asked, 0);
            zip.WriteDirectory();
            zip.Verify();
            continue;
        }
        try {
            zip.AddFile(Src(QStringLiteral("big.bin")), QStringLiteral("second.bin"), false);
            ADD_FAILURE() << "declined part started";
        } catch (const EZipError& e) {
            EXPECT_EQ(e.ZipError(), Zip | 263);
        }
        // Unlike a cancelled add, a declined part ends the archive: the error flag stays set, the
        // position is -1 and WriteDirectory throws. It is asked once and not again after the
        // refusal.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(zip.ErrorFlag());
        EXPECT_EQ(zip.FilePosition(), -1);
        EXPECT_THROW(zip.WriteDirectory(), EZipError);
    }
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("room.zip"))), 0);

    // A directory entry that needs a new part.
    File(QStringLiteral("small.bin"), RandomBytes(60, 8));
    // The signature, the header with its name of nine letters and the 60 bytes of data take 4 + 39
    // + 60 = 103 of 120 bytes, so the file needs no new part and no question. The folder's header
    // of 30 + 4 bytes does not fit into the remaining 17.
    TTightZipWrite zip(P(QStringLiteral("dir.zip")), Src(QString()), 120, QByteArray(), 0, Buf);
    zip.SetOnFullDisk([] { return true; });
    zip.Free = 0;
    zip.AddFile(Src(QStringLiteral("small.bin")), false);
    try {
        zip.AddDir(Src(QStringLiteral("sub")));
        ADD_FAILURE() << "declined part started";
    } catch (const EZipError& e) {
        EXPECT_EQ(e.ZipError(), Zip | 263);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("directory"))) << Str(e.Message());
    }
    EXPECT_TRUE(zip.ErrorFlag());
    EXPECT_EQ(zip.Entries().Count(), 1);
}

// A file size limit stands in for a full file system; writes past it fail with EFBIG.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t limit)
    {
        // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error that
        // the writer can handle. The signal stays ignored after the object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit l = FOld;
        // Just the soft limit is lowered. The hard limit stays, so that the destructor may raise
        // the soft one again without privileges.
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // The limit holds for the whole process and for any file it writes, so the object should live
    // no longer than the add under test. WriteDirectory and the outside tools run after its scope.
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    rlimit FOld {};
};

TEST_F(ZipWrite, WriteFailureCutsTheEntryOff)
{
    File(QStringLiteral("keep.txt"), "kept");
    File(QStringLiteral("big.bin"), RandomBytes(300000, 8));
    for (const qint64 maxSize : {qint64(0), qint64(100000)}) {
        SCOPED_TRACE(maxSize);
        auto zip = Open(QStringLiteral("limit.zip"), maxSize);
        zip->AddFile(Src(QStringLiteral("keep.txt")), false);
        const qint64 size = zip->FilePosition();
        {
            // 50000 bytes lie below both the 300000 bytes of the file and the part size of 100000,
            // so the limit strikes in the single file as well as in the split archive.
            TFileSizeLimit limit(50000);
            try {
                zip->AddFile(Src(QStringLiteral("big.bin")), false);
                ADD_FAILURE() << "written past the limit";
            } catch (const EZipError& e) {
                // A refused write, or a short one (the part's copy).
                EXPECT_TRUE(e.ZipError() == (Zip | 261) || e.ZipError() == (Zip | 263))
                    << e.ZipError() << " " << Str(e.SysErrorMsg());
            }
        }
        // The entry is cut off as after a failed read, but the flag stays set: the medium failed
        // and the archive does not count as good. The directory can still be written for the
        // entries that are complete.
        EXPECT_TRUE(zip->ErrorFlag());
        EXPECT_EQ(zip->FilePosition(), size);
        zip->WriteDirectory();
        zip.reset();
        EXPECT_EQ(UnzipTest(P(QStringLiteral("limit.zip"))), 0);
    }
}

TEST_F(ZipWrite, AesEntryFailingToBeWrittenIsCutOff)
{
    File(QStringLiteral("keep.txt"), "kept");
    File(QStringLiteral("big.bin"), RandomBytes(300000, 9));
    auto zip = Open(QStringLiteral("aeslimit.zip"), 0, Password, 3);
    zip->AddFile(Src(QStringLiteral("keep.txt")), true);
    const qint64 size = zip->FilePosition();
    {
        TFileSizeLimit limit(50000);
        try {
            // Random data do not shrink, so the entry passes the limit of 50000 bytes although it
            // is deflated first.
            zip->AddFile(Src(QStringLiteral("big.bin")), true);
            ADD_FAILURE() << "written past the limit";
        } catch (const EZipError& e) {
            // The medium refused the write: no encryption failed.
            EXPECT_EQ(e.ZipError(), Zip | 261) << Str(e.SysErrorMsg());
        }
    }
    // As after any refused write, the archive is not finished as a good one.
    EXPECT_TRUE(zip->ErrorFlag());
    EXPECT_EQ(zip->FilePosition(), size);
    EXPECT_EQ(zip->Directory().Count(), 1);
    zip->WriteDirectory();
    zip.reset();
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("aeslimit.zip")), Password), 0);
}

// A full file system, whatever the entry's form and wherever the data go (the archive file
// itself, or the parts through a staging stream or a second reading of the source), is a full
// disk: the add fails with that code and the archive cannot be finished.
TEST_F(ZipWrite, FullFileSystemIsAFullDiskInEveryForm)
{
    // Mounting takes rights that a normal process lacks. If the helper reports that the test ran
    // in a mount namespace, nothing is left to do here.
    if (RanInMountNamespace())
        return;
    const QString full = P(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // A file system of 131072 bytes, so the 400000 random bytes cannot fit in any form. The
    // sources and the staging files lie outside the mount and do not use up its space.
    if (::mount("qvtest", QFile::encodeName(full).constData(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    File(QStringLiteral("keep.txt"), "kept");
    File(QStringLiteral("big.bin"), RandomBytes(400000, 11));
    struct TCase
    {
        const char* Name;
        qint64 MaxSize;
        QByteArray Password;
        bool Compress;
    };
    // A part size of 65536 lets the split cases finish parts before the space runs out, so the
    // failure comes in the middle of an archive and not in its first file.
    const TCase cases[] = {
        {"stored", 0, {}, false},
        {"deflated", 0, {}, true},
        {"aes", 0, Password, true},
        {"split stored", 65536, {}, false},
        {"split deflated", 65536, {}, true},
        {"split aes", 65536, Password, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = full + QStringLiteral("/arc.zip");
        {
            TZipWrite zip(name, Src(QString()), c.MaxSize, c.Password, 3, Buf);
            zip.SetTempDir(dir.path());
            zip.AddFile(Src(QStringLiteral("keep.txt")), c.Compress);
            try {
                zip.AddFile(Src(QStringLiteral("big.bin")), c.Compress);
                ADD_FAILURE() << "written past the end of the file system";
            } catch (const EZipError& e) {
                EXPECT_EQ(e.ZipError(), Zip | 263) << Str(e.Message()) << Str(e.SysErrorMsg());
            }
            EXPECT_TRUE(zip.ErrorFlag());
            // Deleting must work after the failure too. It also empties the small file system,
            // which the next case needs in full.
            zip.DeleteZipFile();
        }
        EXPECT_EQ(QDir(full).entryList(QDir::Files), QStringList());
    }
    // A detached unmount succeeds even if something still uses the mount, so the temporary
    // directory can be removed afterwards.
    ASSERT_EQ(::umount2(QFile::encodeName(full).constData(), MNT_DETACH), 0);
}

TEST_F(ZipWrite, SplitArchivesAreRenamedAndDeletedWhole)
{
    File(QStringLiteral("big.bin"), RandomBytes(5000, 8));
    auto zip = Open(QStringLiteral("old.zip"), 2000);
    zip->AddFile(Src(QStringLiteral("big.bin")), false);
    zip->WriteDirectory();
    // The signature, the header of 37 bytes and the data make 5041 bytes: two full parts of 2000,
    // and the remaining 1041 bytes with the directory in the archive file.
    ASSERT_EQ(zip->NumberOfSegments(), 2);
    zip->RenameZipFile(P(QStringLiteral("new.zip")));
    zip.reset();
    EXPECT_EQ(Files(),
              QStringList({QStringLiteral("new.z01"), QStringLiteral("new.z02"),
                           QStringLiteral("new.zip")}));
    EXPECT_EQ(SevenZipTest(P(QStringLiteral("new.zip"))), 0);

    zip = Open(QStringLiteral("gone.zip"), 2000);
    zip->AddFile(Src(QStringLiteral("big.bin")), false);
    // WriteDirectory was not called, so this deletes an unfinished archive; its numbered parts
    // must go along with the archive file.
    zip->DeleteZipFile();
    zip.reset();
    EXPECT_EQ(Files().filter(QStringLiteral("gone")), QStringList());
}

// ---- Zip64 ----

TEST_F(ZipWrite, SixtyFiveThousandEntriesGetZip64EndRecords)
{
    // 65535 is 0xFFFF, the value that marks a 16-bit count as "see zip64". So this exact number
    // already needs the larger records, though it would fit into the field.
    constexpr int Count = 65535;
    auto zip = Open(QStringLiteral("many.zip"));
    // The folders must exist on disk before they are added, since AddDir passes over a missing
    // one.
    for (int i = 0; i < Count; ++i)
        QDir().mkdir(Src(QStringLiteral("empty/d%1").arg(i)));
    for (int i = 0; i < Count; ++i)
        zip->AddDir(Src(QStringLiteral("empty/d%1").arg(i)));
    zip->WriteDirectory();
    zip.reset();

    const QString arc = P(QStringLiteral("many.zip"));
    QFile f(arc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The three closing records from front to back: the zip64 end record of 56 bytes, its locator
    // of 20 and the classic end record of 22.
    const QByteArray tail = f.readAll().right(22 + 20 + 56);
    EXPECT_EQ(tail.left(4), QByteArray::fromHex("504b0606"));
    EXPECT_EQ(tail.mid(56, 4), QByteArray::fromHex("504b0607"));
    const QByteArray end = tail.right(22);
    EXPECT_EQ(end.left(4), QByteArray::fromHex("504b0506"));
    EXPECT_EQ(end.mid(8, 4), QByteArray::fromHex("ffffffff")); // both entry counts
    EXPECT_EQ(end.mid(16, 4), QByteArray::fromHex("ffffffff")); // offset: see zip64
    const QByteArray count = RunTool(
        Python,
        {QStringLiteral("-c"),
         QStringLiteral("import sys,zipfile;print(len(zipfile.ZipFile(sys.argv[1]).infolist()))"),
         arc});
    EXPECT_EQ(count.trimmed(), QByteArray::number(Count));
    // Our own reader finds the directory through the zip64 records as well.
    TZipRead reader(arc);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().Count(), Count);
    EXPECT_EQ(reader.Directory().Name(Count - 1), QStringLiteral("empty/d%1/").arg(Count - 1));
}

// Run with QV_SLOW_TESTS=1: a sparse source of 4 GiB less one byte (about a minute).
TEST_F(ZipWrite, SourceOfFourGigabytesGetsItsZip64Field)
{
    if (qEnvironmentVariableIntValue("QV_SLOW_TESTS") != 1)
        GTEST_SKIP() << "QV_SLOW_TESTS=1 runs it";
    // 4294967295, the largest 32-bit value, which marks a size field as "see zip64". A file of
    // exactly this size therefore needs the zip64 field although the number itself would fit.
    constexpr qint64 Size = 0xFFFFFFFF;
    {
        QFile f(Src(QStringLiteral("huge.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing creates a file of zeros without writing them, so the source takes hardly any
        // disk space and deflates to very little.
        ASSERT_TRUE(f.resize(Size));
    }
    File(QStringLiteral("after.txt"), "after the big one");
    auto zip = Open(QStringLiteral("huge.zip"));
    zip->AddFile(Src(QStringLiteral("huge.bin")), true);
    zip->AddFile(Src(QStringLiteral("after.txt")), false);
    EXPECT_TRUE(zip->Entries().Header(0).Zip64);
    EXPECT_EQ(zip->Entries().Header(0).USize, Size);
    zip->WriteDirectory();
    zip.reset();
    const QString arc = P(QStringLiteral("huge.zip"));
    QFile f(arc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The fixed header, the eight letters of "huge.bin" and the extra field: four bytes for id and
    // length, then two sizes of eight bytes.
    const QByteArray local = f.read(30 + 8 + 20);
    // The version needed to extract; 45 stands for 4.5, the first one with zip64.
    EXPECT_EQ(qFromLittleEndian<quint16>(local.constData() + 4), 45);
    // The compressed and the uncompressed size lie next to each other from offset 18. Both are
    // filled with the marker, although the compressed size would fit.
    EXPECT_EQ(local.mid(18, 8), QByteArray::fromHex("ffffffffffffffff"));
    EXPECT_EQ(local.mid(38, 4), QByteArray::fromHex("01001000"));
    // The field starts at 30 + 8 = 38, and after its id and length the uncompressed size comes
    // first, at 42.
    EXPECT_EQ(qFromLittleEndian<quint64>(local.constData() + 42), quint64(Size));
    const QByteArray out
        = RunTool(Python,
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
                                  "print(z.testzip(), z.getinfo('huge.bin').file_size)"),
                   arc});
    // "None" is testzip's answer for an archive without a damaged entry; the size must come from
    // the zip64 field of the directory.
    EXPECT_EQ(out.trimmed(), "None " + QByteArray::number(Size));
    EXPECT_EQ(SevenZipTest(arc), 0);
}

} // namespace
