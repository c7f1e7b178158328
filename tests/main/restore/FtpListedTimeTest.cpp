// The time of an FTP listing entry as the FTP runs compare it: the server's UTC time, else its
// local time through the zone, kept within the 32-bit range; and an FTP restore whose age filter
// meets a file from before 1970, against pyftpdlib on 127.0.0.1.
#include "restore/FtpRun.h"

#include "restore/ConfirmSelection.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreSetup.h"

#include "platform/DateTime.h"
#include "services/ExtFtp.h"
#include "services/FtpList.h"

#include "EngineDoubles.h"
#include "FtpRestoreFixtures.h"
#include "FtpServers.h"
#include "RestoreFixtures.h"
#include "TestUtils.h"
#include "ZoneScope.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// The wall-clock value of Seconds since 1970 read as UTC: what a listing holds as UTC time, or,
// for a local time, the clock showing those figures.
TDateTime Wall(qint64 seconds)
{
    return UnixDateDelta + double(seconds) / 86400.0;
}

constexpr qint64 Nov2023 = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr qint64 Jan1965 = -157766400; // 1965-01-01 00:00 UTC
constexpr qint64 Jan2107 = 4323283200; // 2107-01-01 00:00 UTC, beyond 32 bits
constexpr qint64 July2024Noon = 1719835200; // 2024-07-01 12:00 as figures
constexpr qint64 June1960Noon = -302443200; // 1960-06-01 12:00 as figures
constexpr quint32 Top = std::numeric_limits<quint32>::max();

TEST(FtpListedTimeTest, UtcTimeWinsAndStaysInTheRangeLocalTimeGoesThroughTheZone)
{
    struct TCase
    {
        const char* Name;
        const char* Zone;
        TDateTime Local;
        TDateTime Utc;
        quint32 Seconds;
    };
    const TCase cases[] {
        // The UTC time is taken as it is, whatever the local time and the zone say.
        {"utc in Berlin", "Europe/Berlin", Wall(Nov2023 + 7200), Wall(Nov2023), quint32(Nov2023)},
        {"utc in New York", "America/New_York", Wall(Nov2023), Wall(Nov2023), quint32(Nov2023)},
        // Before 1970 is the start of the range, never a wrap to the far future.
        {"utc before 1970", "UTC", Wall(Jan1965), Wall(Jan1965), 0},
        {"utc beyond the range", "UTC", Wall(Jan2107), Wall(Jan2107), Top},
        // Without a UTC time the local time is converted with the summer offset of its day.
        {"local in Berlin", "Europe/Berlin", Wall(July2024Noon), 0, quint32(July2024Noon - 7200)},
        {"local in New York", "America/New_York", Wall(July2024Noon), 0,
         quint32(July2024Noon + 4 * 3600)},
        {"local before 1970", "Europe/Berlin", Wall(June1960Noon), 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const test::TZoneScope zone(c.Zone);
        const TFtpFileInfo info(u"a.txt"_s, 1, c.Local, c.Utc);
        EXPECT_EQ(ListedUnixTime(&info), c.Seconds);
    }
    EXPECT_EQ(ListedUnixTime(nullptr), 0u);
    EXPECT_EQ(ListedLocalTime(nullptr), 0.0);
}

TEST(FtpListedTimeTest, LocalTimeShownIsTheUtcTimeInTheZoneOrTheListedLocalTime)
{
    const test::TZoneScope zone("Europe/Berlin");
    // 2023-11-14 is winter time: one hour ahead of UTC.
    const TFtpFileInfo utc(u"a.txt"_s, 1, Wall(Nov2023 - 5 * 3600), Wall(Nov2023));
    EXPECT_NEAR(ListedLocalTime(&utc), Wall(Nov2023 + 3600), 0.5 / 86400.0);
    const TFtpFileInfo local(u"b.txt"_s, 1, Wall(July2024Noon), 0);
    EXPECT_EQ(ListedLocalTime(&local), Wall(July2024Noon));
}

// ---- the age filter of an FTP restore

class FtpListedAgeTest : public test::TPyFtpTest
{
protected:
    void SetUp() override
    {
        test::TPyFtpTest::SetUp();
        if (IsSkipped())
            return;
        FBackup = FRoot + u"/backup"_s;
        QDir().mkpath(FBackup);
        FTarget = FTmp.filePath(u"target"_s);
        FSetup.SetHost(&FHost);
        FSetup.FileSystem = [](const QString&) { return fsExt4; };
        TRestoreOptions& o = FSetup.Options();
        o.RsFtp = true;
        o.FtpPar.Directory = u"/backup"_s;
        o.Origin = false;
        o.Dest = FTarget;
        o.Overwrite = orAll;
        o.ProtMode = 3;
        FSetup.Engine().SetLog(&FLog);
        FSetup.Engine().SetMail(&FMail);
        SetConfirmService(&FConfirm);
    }
    void TearDown() override
    {
        SetConfirmService(nullptr);
        FSetup.Engine().FTP = nullptr;
        FSetup.FTP.reset();
    }

    void Connect(int port)
    {
        FSetup.Options().FtpPar.Host = u"127.0.0.1"_s;
        FSetup.Options().FtpPar.Port = port;
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        TFtpConnectParams p = test::PyFtpParams(port, Password);
        p.CertVerify = pvNone;
        ftp->SetParams(p);
        ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        ASSERT_TRUE(ftp->SetRemoteDir(u"/backup"_s)) << Str(ftp->IndyError());
        FSetup.FTP = std::move(ftp);
        FSetup.Engine().FTP = FSetup.FTP.get();
    }

    const QString Password = u"s3cret-Pw!"_s;
    QString FBackup, FTarget;
    test::TRecordingRestoreHost FHost;
    TRestoreSetup FSetup;
    test::TRecordingLog FLog;
    test::TRecordingMailReport FMail;
    test::TTestConfirm FConfirm;
};

TEST_F(FtpListedAgeTest, FileFromBefore1970IsOlderThanAnyLimitAndNeverNewer)
{
    const int port = FServer.Start(test::Python, PyServerArgs(Password));
    ASSERT_GT(port, 0);
    // The listing gives the UTC time of 1965: taken as the far future, it would pass for new.
    test::WriteFixture(FBackup + u"/old.txt"_s, "old");
    test::SetUnixTime(FBackup + u"/old.txt"_s, Jan1965);
    test::WriteFixture(FBackup + u"/recent.txt"_s, "recent",
                       QDateTime::currentSecsSinceEpoch() - 3600);
    struct TCase
    {
        const char* Name;
        int AgeMode; // 3: older than Count days, 4: newer than Count days
        bool Old, Recent;
    };
    for (const TCase& c : {TCase {"older than 30 days", 3, true, false},
                           TCase {"newer than 30 days", 4, false, true}}) {
        SCOPED_TRACE(c.Name);
        QDir(FTarget).removeRecursively();
        FSetup.Options().AgeMode = c.AgeMode;
        FSetup.Options().TimeCount = 30;
        Connect(port);
        const TBuResult result = TFtpRestoreRun(FSetup).RunFtpRestore(false, true, 0);

        EXPECT_EQ(result, brOK) << Str(FLog.Lines().join(u'\n'));
        EXPECT_EQ(QFileInfo::exists(FTarget + u"/old.txt"_s), c.Old);
        EXPECT_EQ(QFileInfo::exists(FTarget + u"/recent.txt"_s), c.Recent);
        FSetup.Engine().FTP = nullptr;
        FSetup.FTP.reset();
    }
}

} // namespace
} // namespace qv
