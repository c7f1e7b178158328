/*
 * Exercises reading, writing and copying of a file's user extended attributes against a real file
 * system. The fixture sets attributes with setfattr and reads them back with getfattr, so the
 * results are judged independently of the functions under test. Each test gets its own temporary
 * folder, and is skipped when a first attribute cannot be set there.
 */
#include "files/FileSummary.h"

#include "platform/WinError.h"

#include "TestUtils.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>

using namespace qv;
using namespace qv::test;

namespace {

class FileSummaryTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;

    // Leaves an empty file, closed when f goes out of scope. The check is an EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value.
    QString MakeFile(const char* name) const
    {
        QFile f(tmp.path() + u'/' + QString::fromLatin1(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }
    // Value is given in setfattr's notation ("text" in quotes, or 0x... hex).
    static bool SetFattr(const QString& path, const char* name, const char* value)
    {
        QProcess p;
        p.start(QStringLiteral("setfattr"),
                {QStringLiteral("-n"), QString::fromLatin1(name), QStringLiteral("-v"),
                 QString::fromLatin1(value), path});
        // A setfattr that is not installed never finishes, so this gives false just as a refused
        // attribute does.
        return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Every user xattr of the file, its value in hex, as getfattr reads them.
    static QMap<QByteArray, QByteArray> UserXAttrs(const QString& path)
    {
        QMap<QByteArray, QByteArray> attrs;
        const QByteArray out
            = RunTool(QStringLiteral("getfattr"),
                      {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("^user\\."),
                       QStringLiteral("-e"), QStringLiteral("hex"), path});
        for (const QByteArray& line : out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            // Skips getfattr's "# file:" header and blank lines. The split is at the first "=",
            // and a hex value holds none itself.
            if (eq > 0 && !line.startsWith('#'))
                attrs.insert(line.left(eq), line.mid(eq + 1));
        }
        return attrs;
    }
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (!SetFattr(MakeFile("probe"), "user.probe", "1"))
            GTEST_SKIP() << "the file system keeps no user xattrs";
    }
};

} // namespace

TEST_F(FileSummaryTest, UserXAttrsTravelExceptTheArchiveRecord)
{
    const QString source = MakeFile("source.odt");
    const QString dest = MakeFile("dest.odt");
    ASSERT_TRUE(SetFattr(source, "user.title", "\"Quarterly report\""));
    // The value holds zero bytes, so code that treated it as a C string would cut it short.
    ASSERT_TRUE(SetFattr(source, "user.blob", "0x00ff0010"));
    // The inner quotes make this the three characters 0x4. Without them setfattr would read the
    // value as hex.
    ASSERT_TRUE(SetFattr(source, "user.qv.attr", "\"0x4\""));
    ASSERT_TRUE(SetFattr(source, "user.qv.archive", "\"1700000000.000000000 0\""));
    ASSERT_TRUE(SetFattr(dest, "user.kept", "\"x\""));

    TFileSummary summary;
    ASSERT_EQ(ReadFileSummary(source, summary), 0);
    // Four attributes were set on the source, and user.qv.archive is the one left out.
    EXPECT_EQ(summary.size(), 3);
    ASSERT_EQ(CopyFileSummary(source, dest), 0);
    const QMap<QByteArray, QByteArray> expected {
        {"user.title", "0x" + QByteArray("Quarterly report").toHex()},
        {"user.blob", "0x00ff0010"},
        {"user.qv.attr", "0x" + QByteArray("0x4").toHex()},
        {"user.kept", "0x78"},
    };
    EXPECT_EQ(UserXAttrs(dest), expected);
}

TEST_F(FileSummaryTest, NoPropertiesLeaveTheDestinationAlone)
{
    const QString source = MakeFile("plain.txt");
    const QString dest = MakeFile("dest.txt");
    ASSERT_TRUE(SetFattr(dest, "user.kept", "\"x\""));
    // The stale entry shows that reading replaces the summary's old content instead of adding to
    // it.
    TFileSummary summary {{"user.stale", "y"}};
    EXPECT_EQ(ReadFileSummary(source, summary), 0);
    EXPECT_TRUE(summary.isEmpty());
    EXPECT_EQ(CopyFileSummary(source, dest), 0);
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(UserXAttrs(dest), (QMap<QByteArray, QByteArray> {{"user.kept", "0x78"}}));
}

TEST_F(FileSummaryTest, FailuresAreWin32ComResults)
{
    const QString source = MakeFile("source");
    ASSERT_TRUE(SetFattr(source, "user.title", "\"t\""));
    const QString missing = tmp.path() + QStringLiteral("/missing");
    // 0x8007 marks a Win32 error carried in a COM result, and the low word is its code: 2 for a
    // missing file, 3 for a missing folder on the path. The cast is needed because such results
    // are negative as signed numbers.
    EXPECT_EQ(quint32(CopyFileSummary(missing, source)), 0x80070002u);
    EXPECT_EQ(quint32(CopyFileSummary(source, missing)), 0x80070002u);
    EXPECT_EQ(quint32(CopyFileSummary(source, tmp.path() + QStringLiteral("/no/such"))),
              0x80070003u);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(FileSummaryTest, APropertyThatCannotBeWrittenIsPassedOver)
{
    const QString dest = MakeFile("dest");
    const QByteArray tooLong = "user." + QByteArray(300, 'n'); // beyond the name limit
    const TFileSummary summary {
        {"user.first", "1"}, {tooLong, "x"}, {"nonamespace.y", "y"}, {"user.last", "2"}};
    // The expected code is that of the overlong name, for which Linux reports ERANGE. Both valid
    // entries must still arrive, with "1" and "2" stored as 0x31 and 0x32.
    EXPECT_EQ(quint32(WriteFileSummary(dest, summary)), 0x80070000u | WinErrorFromErrno(ERANGE));
    EXPECT_EQ(UserXAttrs(dest),
              (QMap<QByteArray, QByteArray> {{"user.first", "0x31"}, {"user.last", "0x32"}}));
}
