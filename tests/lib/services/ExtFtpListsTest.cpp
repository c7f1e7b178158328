// The client's listings and remote file information against real servers on 127.0.0.1:
// pyftpdlib with MLSD and as a LIST-only server, and vsftpd (LIST only, a time set through
// "MDTM time name").
#include "services/ExtFtp.h"

#include "CertTestUtils.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "files/ExtFileTools.h"
#include "services/FtpListParse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

const QString Password = u"l1st-Pw!"_s;
// A moment with seconds, in the past, the same in every time zone.
const QDateTime Moment(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
// Half a second: what listings and MDTM replies keep of a time.
constexpr double HalfSecond = 0.5 / 86400.0;

void SetMtime(const QString& path, qint64 secs)
{
    const struct timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << Str(path);
}

qint64 Mtime(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mtime;
}

void MakeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// The pyftpdlib servers of these tests: with MLSD, and without MLST and MLSD.
struct TServerKind
{
    const char* Name;
    bool Mlsd;
};

const TServerKind ServerKinds[] = {{"Mlsd", true}, {"ListOnly", false}};

void PrintTo(const TServerKind& kind, std::ostream* os)
{
    *os << kind.Name;
}

class ExtFtpListsTest : public TPyFtpTest
{
protected:
    // Starts pyftpdlib, LIST-only without Mlsd, with the further switches Extra.
    int StartPy(bool mlsd, const QStringList& extra = {})
    {
        QStringList args = PyServerArgs(Password);
        if (!mlsd)
            args << u"--nomlsd"_s;
        return FServer.Start(Python, args + extra);
    }

    TFtpConnectParams Params(int port) const { return PyFtpParams(port, Password); }

    std::unique_ptr<TExtFtp> Connect(const TFtpConnectParams& p)
    {
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(p);
        EXPECT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        return ftp;
    }

    std::unique_ptr<TExtFtp> Connect(int port) { return Connect(Params(port)); }

    QString Commands() const { return QString::fromUtf8(ReadIfExists(FCmdLog)); }
    int CountCommands(const QString& verb) const
    {
        int n = 0;
        for (const QString& line : Commands().split(u'\n'))
            if (line.startsWith(verb + u' '))
                ++n;
        return n;
    }
    void ForgetCommands() const { QFile::remove(FCmdLog); }
    QString ProtocolLog() const { return QString::fromUtf8(ReadIfExists(FProtoLog)); }

    // Waits until the client sees its connection gone (the server closes it on its own time).
    // A server (LIST-only without Mlsd) with the file "a.txt" dated Moment, connected and listed.
    std::unique_ptr<TExtFtp> ServeOneDatedFile(bool mlsd)
    {
        WriteFile(FRoot + u"/a.txt"_s, "a");
        SetMtime(FRoot + u"/a.txt"_s, Moment.toSecsSinceEpoch());
        const int port = StartPy(mlsd);
        EXPECT_GT(port, 0);
        auto ftp = Connect(port);
        EXPECT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
        return ftp;
    }

    static void WaitUntilDisconnected(TExtFtp& ftp)
    {
        for (int i = 0; i < 500 && ftp.Connected(); ++i)
            QThread::msleep(10);
        ASSERT_FALSE(ftp.Connected());
    }

};

class ExtFtpListsKinds : public ExtFtpListsTest, public ::testing::WithParamInterface<TServerKind>
{
};

// ---- lists ----

TEST_P(ExtFtpListsKinds, FilesAndDirectoriesWithSizesAndExactNames)
{
    WriteFile(FRoot + u"/a.txt"_s, "hello");
    WriteFile(FRoot + u"/big.bin"_s, QByteArray(100000, 'x'));
    WriteFile(FRoot + u"/Case.txt"_s, "upper");
    WriteFile(FRoot + u"/case.txt"_s, "lower!!");
    QDir().mkpath(FRoot + u"/sub"_s);
    WriteFile(FRoot + u"/sub/inner.txt"_s, "inner");
    const int port = StartPy(GetParam().Mlsd);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);

    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    QStringList files = ftp->FileList().Names();
    files.sort();
    EXPECT_EQ(files, (QStringList {u"Case.txt"_s, u"a.txt"_s, u"big.bin"_s, u"case.txt"_s}));
    TDirectoryList dirs;
    ASSERT_TRUE(ftp->GetDirList(dirs));
    EXPECT_EQ(dirs.Names(), QStringList {u"sub"_s});

    EXPECT_EQ(ftp->GetSize(u"big.bin"_s), 100000);
    EXPECT_EQ(ftp->GetSize(u"missing.bin"_s), 0);
    EXPECT_FALSE(ftp->CheckSize(u"big.bin"_s, 100000));
    EXPECT_TRUE(ftp->CheckSize(u"big.bin"_s, 99999));
    // Names that differ only in case are two files; a look-up finds the exact spelling only.
    EXPECT_EQ(ftp->GetSize(u"Case.txt"_s), 5);
    EXPECT_EQ(ftp->GetSize(u"case.txt"_s), 7);
    EXPECT_EQ(ftp->GetSize(u"CASE.txt"_s), 0);
    EXPECT_EQ(ftp->GetTimeStamp(u"CASE.txt"_s, false), 0);
    EXPECT_TRUE(ftp->FtpFileExists(u"case.txt"_s));
    EXPECT_FALSE(ftp->FtpFileExists(u"CASE.txt"_s));
    EXPECT_FALSE(ftp->FtpFileExists(u"sub"_s));
    EXPECT_TRUE(ftp->FtpDirExists(u"sub"_s));
    EXPECT_FALSE(ftp->FtpDirExists(u"Sub"_s));
    EXPECT_FALSE(ftp->FtpDirExists(u"a.txt"_s));
    // A list the caller owns is filled the same way.
    TFileList own;
    ASSERT_TRUE(ftp->GetFileList(own));
    EXPECT_EQ(ftp->GetSize(own, u"a.txt"_s), 5);
    // One listing served all of these, in the form the server announced.
    EXPECT_EQ(CountCommands(u"MLSD"_s), GetParam().Mlsd ? 1 : 0);
    EXPECT_EQ(CountCommands(u"LIST"_s), GetParam().Mlsd ? 0 : 1);
}

TEST_P(ExtFtpListsKinds, OnlyDotEntriesGiveAnEmptyDirectoryList)
{
    const int port = StartPy(GetParam().Mlsd, {u"--dots"_s});
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    TDirectoryList dirs;
    dirs.Add(u"stale"_s);
    ASSERT_TRUE(ftp->GetDirList(dirs)) << Str(ftp->IndyError());
    EXPECT_EQ(dirs.Count(), 0);
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_EQ(ftp->FileList().Count(), 0);
    // The server did list them.
    EXPECT_EQ(CountCommands(GetParam().Mlsd ? u"MLSD"_s : u"LIST"_s), 1);
}

TEST_P(ExtFtpListsKinds, ListingIsReusedUntilTheDirectoryChanges)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    WriteFile(FRoot + u"/sub/inner.txt"_s, "inner");
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const int port = StartPy(GetParam().Mlsd);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    const QString verb = GetParam().Mlsd ? u"MLSD"_s : u"LIST"_s;
    ASSERT_TRUE(ftp->GetFileList());
    TDirectoryList dirs;
    ASSERT_TRUE(ftp->GetDirList(dirs));
    EXPECT_TRUE(ftp->FtpFileExists(u"a.txt"_s));
    EXPECT_EQ(CountCommands(verb), 1);
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s));
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"inner.txt"_s});
    EXPECT_EQ(CountCommands(verb), 2);
    // The client's own changes go into the list without listing the folder again.
    ASSERT_EQ(ftp->CopyFile(FRoot + u"/a.txt"_s, u"up.txt"_s), 0) << Str(ftp->IndyError());
    EXPECT_TRUE(ftp->FtpFileExists(u"up.txt"_s));
    EXPECT_EQ(ftp->GetSize(u"up.txt"_s), 1);
    ASSERT_TRUE(ftp->RenameFile(u"up.txt"_s, u"inner.txt"_s, false));
    EXPECT_FALSE(ftp->FtpFileExists(u"up.txt"_s));
    EXPECT_EQ(ftp->GetSize(u"inner.txt"_s), 1);
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"inner.txt"_s});
    ASSERT_TRUE(ftp->SetTimeStamp(u"inner.txt"_s, DateTimeFromQDateTime(Moment), false));
    // The time the server keeps is asked for, not guessed.
    EXPECT_NEAR(ftp->GetTimeStamp(u"inner.txt"_s, false), DateTimeFromQDateTime(Moment),
                HalfSecond);
    ASSERT_EQ(ftp->CopyFile(FRoot + u"/a.txt"_s, u"gone.txt"_s), 0);
    ASSERT_TRUE(ftp->DeleteFile(u"gone.txt"_s, true));
    EXPECT_FALSE(ftp->FtpFileExists(u"gone.txt"_s));
    EXPECT_EQ(CountCommands(verb), 2);
    // The list is what the server has.
    ftp->ValidDirectoryListing = false;
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_EQ(CountCommands(verb), 3);
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"inner.txt"_s});
    EXPECT_EQ(ftp->GetSize(u"inner.txt"_s), 1);
    // A walk of the tree lists the folder as it is, not the list the client keeps.
    ASSERT_EQ(ftp->CopyFile(FRoot + u"/a.txt"_s, u"more.txt"_s), 0);
    EXPECT_EQ(ftp->DirFiles(QString()), 2);
    EXPECT_EQ(CountCommands(verb), 4);
}

TEST_F(ExtFtpListsTest, ServerThatRefusesListOptionsGetsThePlainList)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const int port = StartPy(false, {u"--nolistopts"_s});
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"a.txt"_s});
    ftp->ValidDirectoryListing = false;
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    // The refusal is remembered.
    EXPECT_EQ(Commands().count(u"LIST -a\n"_s), 1) << Str(Commands());
    EXPECT_EQ(Commands().count(u"LIST \n"_s), 2) << Str(Commands());
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Last FTP response: 226"_s));
}

TEST_F(ExtFtpListsTest, SymbolicLinkInAListIsNoDirectory)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    MakeLink(u"sub"_s, FRoot + u"/link"_s);
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"link"_s});
    TDirectoryList dirs;
    ASSERT_TRUE(ftp->GetDirList(dirs));
    EXPECT_EQ(dirs.Names(), QStringList {u"sub"_s});
    EXPECT_FALSE(ftp->FtpDirExists(u"link"_s));
}

// Uploaded names with replaced characters must be found again under the local name, or every run
// takes them for missing.
TEST_F(ExtFtpListsTest, NamesWithReplacedCharactersAreFoundAgain)
{
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    const QString local = FTmp.filePath(u"local.txt"_s);
    WriteFile(local, "twelve bytes");
    SetMtime(local, Moment.toSecsSinceEpoch());
    struct TCase
    {
        TTextChange CaseMode;
        QString Local;
        QString Remote;
    };
    const TCase cases[] = {{tcNone, u"a:b"_s, u"a%003Ab"_s},
                           {tcUpper, u"x:y"_s, u"X%003AY"_s},
                           {tcLower, u"P:Q"_s, u"p%003aq"_s}};
    for (const TCase& c : cases) {
        TFtpConnectParams p = Params(port);
        p.InvalidChars = u":"_s;
        p.CaseMode = c.CaseMode;
        auto ftp = Connect(p);
        ASSERT_EQ(ftp->CopyFile(local, c.Local), 0) << Str(ftp->IndyError());
        ASSERT_TRUE(ftp->SetTimeStampFromFile(local, c.Local, false)) << Str(ftp->IndyError());
        EXPECT_TRUE(QFile::exists(FRoot + u'/' + c.Remote)) << Str(c.Remote);
        EXPECT_TRUE(ftp->FtpFileExists(c.Local)) << Str(c.Local);
        EXPECT_EQ(ftp->GetSize(c.Local), 12) << Str(c.Local);
        EXPECT_NEAR(ftp->GetTimeStamp(c.Local, true), UtcDateTimeFromQDateTime(Moment), HalfSecond)
            << Str(c.Local);
        EXPECT_EQ(ftp->CheckTimeStamp(c.Local, DateTimeFromQDateTime(Moment), 2), 2);
    }
}

// ---- times ----

TEST_P(ExtFtpListsKinds, TimesComeFromTheListingOrFromMdtm)
{
    auto ftp = ServeOneDatedFile(GetParam().Mlsd);
    ASSERT_FALSE(HasFailure());
    ForgetCommands();
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, true), UtcDateTimeFromQDateTime(Moment), HalfSecond);
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, false), DateTimeFromQDateTime(Moment), HalfSecond);
    EXPECT_EQ(ftp->GetLocalFileTime(u"a.txt"_s), DateTimeToFileTime(DateTimeFromQDateTime(Moment)));
    EXPECT_EQ(ftp->GetLocalFileTime(u"missing.txt"_s), 0u);
    // The listed time of an MLSD server is exact; a LIST line is not, so every call asks.
    EXPECT_EQ(CountCommands(u"MDTM"_s), GetParam().Mlsd ? 0 : 3) << Str(Commands());
    EXPECT_EQ(ftp->GetTimeStamp(u"missing.txt"_s, false), 0);
    EXPECT_EQ(CountCommands(u"MDTM"_s), GetParam().Mlsd ? 0 : 3);
}

TEST_P(ExtFtpListsKinds, CheckTimeStampIncludesBothEndsOfTheTolerance)
{
    auto ftp = ServeOneDatedFile(GetParam().Mlsd);
    ASSERT_FALSE(HasFailure());
    const TDateTime remote = DateTimeFromQDateTime(Moment);
    struct TCase
    {
        const char* Name;
        QString File;
        int RemoteMinusLocal; // seconds
        int Expected;
    };
    const TCase cases[] = {
        {"exactly +2 s", u"a.txt"_s, 2, 2},  {"+3 s", u"a.txt"_s, 3, 3},
        {"exactly -2 s", u"a.txt"_s, -2, 2}, {"-3 s", u"a.txt"_s, -3, 1},
        {"same", u"a.txt"_s, 0, 2},          {"no remote time", u"missing.txt"_s, 0, 0},
    };
    for (const TCase& c : cases) {
        const TDateTime tm = remote - c.RemoteMinusLocal / 86400.0;
        TDateTime fdt = -1;
        EXPECT_EQ(ftp->CheckTimeStamp(c.File, tm, 2, fdt), c.Expected) << c.Name;
        if (c.Expected == 0) {
            EXPECT_EQ(fdt, 0) << c.Name;
        } else {
            EXPECT_NEAR(fdt, remote, HalfSecond) << c.Name;
        }
    }
    // In GMT as well.
    EXPECT_EQ(
        ftp->CheckTimeStamp(u"a.txt"_s, UtcDateTimeFromQDateTime(Moment.addSecs(-3)), 2, true), 3);
}

TEST_P(ExtFtpListsKinds, SetTimeStampIsReadBackAndOnTheServersDisk)
{
    auto ftp = ServeOneDatedFile(GetParam().Mlsd);
    ASSERT_FALSE(HasFailure());
    const QDateTime later = Moment.addDays(40).addSecs(77);
    ASSERT_TRUE(ftp->SetTimeStamp(u"a.txt"_s, DateTimeFromQDateTime(later), false))
        << Str(ftp->IndyError());
    EXPECT_EQ(Mtime(FRoot + u"/a.txt"_s), later.toSecsSinceEpoch());
    EXPECT_TRUE(Commands().contains(u"MFMT "_s + later.toString(u"yyyyMMddHHmmss"_s) + u" a.txt"_s))
        << Str(Commands());
    // The listing read before holds the old time: it is not used again.
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, false), DateTimeFromQDateTime(later), HalfSecond);
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, true), UtcDateTimeFromQDateTime(later), HalfSecond);
    // A file that is not there.
    EXPECT_FALSE(ftp->SetTimeStamp(u"missing.txt"_s, DateTimeFromQDateTime(later), false));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 550"_s));
}

// The time offset corrects servers that keep the time they get as their own local time; without
// MLST the server gets the local time plus the offset, even when a UTC time was meant.
TEST_P(ExtFtpListsKinds, TimeOffsetAndUtcTimesByServerKind)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const int port = StartPy(GetParam().Mlsd);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port);
    p.TimeOffset = 60;
    auto ftp = Connect(p);
    const TDateTime utc = UtcDateTimeFromQDateTime(Moment);
    ASSERT_TRUE(ftp->SetTimeStamp(u"a.txt"_s, utc, true)) << Str(ftp->IndyError());
    const qint64 expected = GetParam().Mlsd
        ? Moment.toSecsSinceEpoch()
        : QDateTimeFromDateTime(utc + 60.0 / 1440.0).toSecsSinceEpoch();
    EXPECT_EQ(Mtime(FRoot + u"/a.txt"_s), expected);
    EXPECT_TRUE(Commands().contains(u"MFMT "_s + FtpSetTimeArgument(utc, GetParam().Mlsd, 60)));
    // A local time always gets the offset.
    const TDateTime local = DateTimeFromQDateTime(Moment);
    ASSERT_TRUE(ftp->SetTimeStamp(u"a.txt"_s, local, false));
    EXPECT_EQ(Mtime(FRoot + u"/a.txt"_s), Moment.addSecs(3600).toSecsSinceEpoch());
    // Times read from the server are never shifted by it.
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, true), UtcDateTimeFromQDateTime(Moment.addSecs(3600)),
                HalfSecond);
}

TEST_F(ExtFtpListsTest, SetTimeStampFromFileKeepsFutureTimesOut)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const QString local = FTmp.filePath(u"next-week.txt"_s);
    WriteFile(local, "future");
    const qint64 nextWeek = QDateTime::currentSecsSinceEpoch() + 7 * 86400;
    SetMtime(local, nextWeek);
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(ftp->SetTimeStampFromFile(local, u"a.txt"_s, true)) << Str(ftp->IndyError());
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const qint64 set = Mtime(FRoot + u"/a.txt"_s);
    EXPECT_GE(set, before);
    EXPECT_LE(set, after);
    // Without the check the file's own time goes over.
    ASSERT_TRUE(ftp->SetTimeStampFromFile(local, u"a.txt"_s, false));
    EXPECT_EQ(Mtime(FRoot + u"/a.txt"_s), nextWeek);
    // A local file that is not there sets nothing.
    ForgetCommands();
    EXPECT_FALSE(ftp->SetTimeStampFromFile(FTmp.filePath(u"none.txt"_s), u"a.txt"_s, false));
    EXPECT_EQ(CountCommands(u"MFMT"_s), 0);
    EXPECT_EQ(Mtime(FRoot + u"/a.txt"_s), nextWeek);
}

// ---- lost connections ----

TEST_F(ExtFtpListsTest, DroppedConnectionDuringAListingIsRetriedAfterAReconnect)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    WriteFile(FRoot + u"/sub/inner.txt"_s, "inner");
    WriteFile(FRoot + u"/top.txt"_s, "top");
    const int port = StartPy(true, {u"--fault"_s, u"droplist"_s});
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s));
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    // The listing after the reconnect is of the directory the client was in.
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"inner.txt"_s});
    EXPECT_EQ(ftp->CurrentDir(), u"/sub"_s);
    EXPECT_EQ(CountCommands(u"MLSD"_s), 2);
    EXPECT_EQ(CountCommands(u"USER"_s), 2);
    EXPECT_TRUE(ProtocolLog().contains(u"Err : Trying to reconnect - "_s)) << Str(ProtocolLog());
}

TEST_F(ExtFtpListsTest, LostConnectionIsNoticedBeforeTheListing)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    EXPECT_EQ(ftp->SendCmd(u"QUIT"_s), 221);
    ASSERT_NO_FATAL_FAILURE(WaitUntilDisconnected(*ftp));
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"a.txt"_s});
    EXPECT_TRUE(ProtocolLog().contains(u"Err : Trying to reconnect - FTP connection lost!"_s))
        << Str(ProtocolLog());
}

TEST_F(ExtFtpListsTest, ListingThatCannotBeHadLeavesTheListAlone)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->GetFileList());
    FServer.Stop();
    ASSERT_NO_FATAL_FAILURE(WaitUntilDisconnected(*ftp));
    ftp->ValidDirectoryListing = false;
    EXPECT_FALSE(ftp->GetFileList());
    EXPECT_FALSE(ftp->ValidDirectoryListing);
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"a.txt"_s});
    EXPECT_FALSE(ftp->FtpFileExists(u"a.txt"_s));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: "_s));
    EXPECT_TRUE(ProtocolLog().contains(u"Err : Trying to reconnect - FTP connection lost!"_s));
}

TEST_F(ExtFtpListsTest, ReconnectWithUpdateListRefreshesTheOwnList)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    WriteFile(FRoot + u"/sub/inner.txt"_s, "inner");
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s));
    ASSERT_TRUE(ftp->ReConnect(ftp->CurrentDir(), false, false));
    EXPECT_EQ(ftp->FileList().Count(), 0);
    EXPECT_EQ(CountCommands(u"MLSD"_s), 0);
    ASSERT_TRUE(ftp->ReConnect(ftp->CurrentDir(), false, true));
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"inner.txt"_s});
    // With the connected test a standing connection is kept as it is.
    ASSERT_TRUE(ftp->ReConnect(ftp->CurrentDir(), true, true));
    EXPECT_EQ(CountCommands(u"USER"_s), 3);
}

TEST_F(ExtFtpListsTest, ReconnectFailsWhenTheFolderCannotBeEnteredAgain)
{
    QDir().mkpath(FRoot + u"/sub"_s);
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    auto ftp = Connect(port);
    ASSERT_TRUE(ftp->ChangeToDir(u"sub"_s));
    ASSERT_TRUE(QDir(FRoot + u"/sub"_s).removeRecursively());
    // Connected, but in the base folder: what came next would land in the wrong place.
    EXPECT_FALSE(ftp->ReConnect(ftp->CurrentDir(), false, true));
    // It did log in again: the folder failed, not the connection. (A loaded machine may see
    // the client's bounded retry of a slow reply log in once more.)
    EXPECT_GE(CountCommands(u"USER"_s), 2);
    EXPECT_FALSE(ftp->IndyError().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ExtFtpListsKinds, ::testing::ValuesIn(ServerKinds),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- vsftpd: LIST only, a time set through "MDTM time name" ----

class ExtFtpListsVsftpd : public ExtFtpListsTest
{
protected:
    void SetUp() override
    {
        if (TVsftpd::Program().isEmpty())
            GTEST_SKIP() << "vsftpd is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"anon"_s);
        FUp = FRoot + u"/up"_s;
        QDir().mkpath(FUp);
        // The anonymous root must not be writable; uploads go into a writable folder in it.
        ::chmod(QFile::encodeName(FRoot).constData(), 0555);
        ::chmod(QFile::encodeName(FUp).constData(), 0777);
        ::chmod(QFile::encodeName(FTmp.path()).constData(), 0755);
        FProtoLog = FTmp.filePath(u"QvFtp.log"_s);
    }

    std::unique_ptr<TExtFtp> ConnectVs()
    {
        const int port = FVs.Start(FTmp.path(), FRoot, false);
        EXPECT_GT(port, 0);
        TFtpConnectParams p = Params(port);
        p.SecureMode = 2;
        p.CertVerify = pvFingerprint;
        p.Fingerprint = FVs.Cert.Md5();
        p.Username = u"anonymous"_s;
        auto ftp = Connect(p);
        EXPECT_TRUE(ftp->ChangeToDir(u"up"_s)) << Str(ftp->IndyError());
        return ftp;
    }

    int SentCount(const QString& verb) const
    {
        int n = 0;
        for (const QString& line : ProtocolLog().split(u'\n')) {
            const QString sent = line.section(u"Sent: "_s, 1);
            if (sent == verb || sent.startsWith(verb + u' '))
                ++n;
        }
        return n;
    }

    QString FUp;
    TVsftpd FVs;
};

TEST_F(ExtFtpListsVsftpd, ListsSizesAndTimes)
{
    QDir().mkpath(FUp + u"/sub"_s);
    MakeLink(u"sub"_s, FUp + u"/link"_s);
    WriteFile(FUp + u"/Case.txt"_s, "upper");
    WriteFile(FUp + u"/case.txt"_s, "lower!!");
    // A plain LIST of this server leaves dot files out; backups have them.
    WriteFile(FUp + u"/.profile"_s, "dot");
    SetMtime(FUp + u"/case.txt"_s, Moment.toSecsSinceEpoch());
    auto ftp = ConnectVs();
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    QStringList files = ftp->FileList().Names();
    files.sort();
    EXPECT_EQ(files, (QStringList {u".profile"_s, u"Case.txt"_s, u"case.txt"_s, u"link"_s}));
    EXPECT_TRUE(ftp->FtpFileExists(u".profile"_s));
    TDirectoryList dirs;
    ASSERT_TRUE(ftp->GetDirList(dirs));
    EXPECT_EQ(dirs.Names(), QStringList {u"sub"_s});
    EXPECT_EQ(SentCount(u"LIST"_s), 1);
    EXPECT_EQ(SentCount(u"MLSD"_s), 0);
    EXPECT_EQ(ftp->GetSize(u"case.txt"_s), 7);
    EXPECT_EQ(ftp->GetSize(u"CASE.txt"_s), 0);
    // A LIST line is read again through MDTM, on every call.
    EXPECT_NEAR(ftp->GetTimeStamp(u"case.txt"_s, true), UtcDateTimeFromQDateTime(Moment),
                HalfSecond);
    EXPECT_EQ(
        ftp->CheckTimeStamp(u"case.txt"_s, UtcDateTimeFromQDateTime(Moment.addSecs(-2)), 2, true),
        2);
    EXPECT_EQ(SentCount(u"MDTM"_s), 2);
}

TEST_F(ExtFtpListsVsftpd, SetTimeStampThroughMdtmIsReadBack)
{
    const QString local = FTmp.filePath(u"local.txt"_s);
    WriteFile(local, "payload");
    auto ftp = ConnectVs();
    // The server may change the times of its own files only.
    ASSERT_EQ(ftp->CopyFile(local, u"a.txt"_s), 0) << Str(ftp->IndyError());
    const QDateTime when = Moment.addDays(3);
    ASSERT_TRUE(ftp->SetTimeStamp(u"a.txt"_s, DateTimeFromQDateTime(when), false))
        << Str(ftp->IndyError()) << Str(ProtocolLog());
    EXPECT_TRUE(ProtocolLog().contains(u"Sent: MDTM "_s + when.toString(u"yyyyMMddHHmmss"_s)
                                       + u" a.txt"_s));
    EXPECT_FALSE(ProtocolLog().contains(u"Sent: MFMT"_s));
    EXPECT_EQ(Mtime(FUp + u"/a.txt"_s), when.toSecsSinceEpoch());
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_NEAR(ftp->GetTimeStamp(u"a.txt"_s, true), UtcDateTimeFromQDateTime(when), HalfSecond);
    EXPECT_EQ(ftp->GetSize(u"a.txt"_s), 7);
}

} // namespace
