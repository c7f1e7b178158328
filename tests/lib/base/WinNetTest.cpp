#include "base/WinNet.h"

#include "platform/NetShares.h"
#include "platform/WinError.h"

#include "NetSharesDouble.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Answers the credential prompt from a script; an empty script cancels.
class TScriptedPrompt : public TNetCredentialPrompt
{
public:
    QList<std::pair<QString, QString>> Answers;
    int Asked = 0;
    bool AskNetCredentials(const QString&, QString& user, QString& password) override
    {
        ++Asked;
        if (Answers.isEmpty())
            return false;
        std::tie(user, password) = Answers.takeFirst();
        return true;
    }
};

class WinNetTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    TRecordingNetShares FNet;
    TScriptedPrompt FPrompt;

    void SetUp() override
    {
        SetNetShares(&FNet);
        QDir().mkpath(FDir.filePath(u"data"_s));
        QDir().mkpath(FDir.filePath(u"pub"_s));
        FNet.Shares.insert(u"//nas/data"_s, {FDir.filePath(u"data"_s), u"bob"_s, u"secret"_s});
        FNet.Shares.insert(u"//nas/pub"_s, {FDir.filePath(u"pub"_s), QString(), QString()});
    }
    void TearDown() override
    {
        (void)CancelNetConnection();
        SetNetShares(nullptr);
        SetNetCredentialPrompt(nullptr);
    }

    QStringList Calls(const QString& prefix) const
    {
        QStringList l;
        for (const QString& c : FNet.Calls) {
            if (c.startsWith(prefix))
                l.append(c);
        }
        return l;
    }
};

} // namespace

TEST_F(WinNetTest, AccountConnectionIsRememberedAndCancelledAtTheEnd)
{
    EXPECT_EQ(ConnectNetPath(u"//nas/data/backup"_s, u"me"_s,
                             MakeUserAccount(u"bob"_s, u"secret"_s), true, false),
              0);
    EXPECT_EQ(Calls(u"Add"_s), QStringList {u"Add(//nas/data|bob|secret|4)"_s});
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/data"_s);
    QString user;
    EXPECT_TRUE(GetConnectedUser(user));
    EXPECT_EQ(user, u"bob"_s);

    QString path;
    EXPECT_EQ(DisconnectNetPath(path, user), 0);
    EXPECT_EQ(path, u"//nas/data"_s);
    EXPECT_EQ(user, u"bob"_s);
    EXPECT_EQ(Calls(u"Cancel"_s), QStringList {u"Cancel(//nas/data|0)"_s});
    EXPECT_TRUE(FNet.Connections.isEmpty());
    EXPECT_TRUE(GetConnectedNetPath().isEmpty());
    EXPECT_EQ(DisconnectNetPath(path, user), -1);
    EXPECT_TRUE(path.isEmpty());

    // The end of the program ends such a connection too.
    ASSERT_EQ(ConnectNetPath(u"//nas/data"_s, u"me"_s, MakeUserAccount(u"bob"_s, u"secret"_s), true,
                             false),
              0);
    EXPECT_EQ(CancelNetConnection(), 0);
    EXPECT_TRUE(FNet.Connections.isEmpty());
}

TEST_F(WinNetTest, RefusedAccountLeavesNothingBehind)
{
    FNet.Connect(u"//nas/pub"_s, u"me"_s, false);
    ASSERT_EQ(ConnectNetPath(u"//nas/pub"_s, u"me"_s, TUserAccount(), true, false), 0);
    // A failed connection clears what the previous one left.
    EXPECT_EQ(ConnectNetPath(u"//nas/data"_s, u"me"_s, MakeUserAccount(u"bob"_s, u"wrong"_s), true,
                             false),
              int(ERROR_LOGON_FAILURE));
    EXPECT_TRUE(GetConnectedNetPath().isEmpty());
    QString user;
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_FALSE(FNet.Connections.contains(u"//nas/data"_s));
    EXPECT_TRUE(Calls(u"Prompt"_s).isEmpty());
}

TEST_F(WinNetTest, ConnectionsWithoutAccountStay)
{
    // Reachable already: nothing is added.
    FNet.Connect(u"//NAS/Data"_s, u"alice"_s, false);
    EXPECT_EQ(ConnectNetPath(u"//nas/data/dir"_s, u"me"_s, TUserAccount(), true, false), 0);
    EXPECT_TRUE(Calls(u"Add"_s).isEmpty());
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/data"_s);
    QString path, user;
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_EQ(DisconnectNetPath(path, user), -1);
    EXPECT_EQ(path, u"//nas/data"_s);
    EXPECT_TRUE(GetConnectedNetPath().isEmpty());
    EXPECT_TRUE(FNet.Connections.contains(u"//nas/data"_s));

    // With the current user's name and no password.
    EXPECT_EQ(ConnectNetPath(u"//nas/pub/x"_s, u"me"_s, TUserAccount(), true, false), 0);
    EXPECT_EQ(Calls(u"Add"_s), QStringList {u"Add(//nas/pub|me|-|0)"_s});
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_EQ(CancelNetConnection(), -1);
    EXPECT_TRUE(Calls(u"Cancel"_s).isEmpty());

    // A local path on a network file system is connected at once.
    FNet.NetworkMounts.insert(u"/mnt/nas"_s, u"//nas/data"_s);
    FNet.Calls.clear();
    EXPECT_EQ(ConnectNetPath(u"/mnt/nas/backup"_s, u"me"_s, TUserAccount(), false, true), 0);
    EXPECT_EQ(FNet.Calls, QStringList {u"GetConnection(/mnt/nas/backup)"_s});
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/data"_s);
}

TEST_F(WinNetTest, FailuresWithoutPrompt)
{
    SetNetCredentialPrompt(&FPrompt);
    // No account, no default user: a logon failure without any attempt.
    EXPECT_EQ(ConnectNetPath(u"//nas/data"_s, QString(), TUserAccount(), true, false),
              int(ERROR_LOGON_FAILURE));
    EXPECT_TRUE(Calls(u"Add"_s).isEmpty());
    // An unknown server never opens the prompt, interactive or not.
    EXPECT_EQ(
        ConnectNetPath(u"//nohost/data"_s, u"me"_s, MakeUserAccount(u"bob"_s, u"x"_s), true, true),
        int(ERROR_BAD_NETPATH));
    EXPECT_EQ(FPrompt.Asked, 0);
}

TEST_F(WinNetTest, LostNetworkNameIsTriedThreeTimes)
{
    FNet.AddResults = {ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED, ERROR_SUCCESS};
    EXPECT_EQ(ConnectNetPath(u"//nas/data"_s, u"me"_s, MakeUserAccount(u"bob"_s, u"secret"_s), true,
                             false),
              0);
    EXPECT_EQ(Calls(u"Add"_s).size(), 3);
    EXPECT_EQ(Calls(u"Sleep"_s), (QStringList {u"Sleep(1000)"_s, u"Sleep(1000)"_s}));

    FNet.Calls.clear();
    FNet.AddResults
        = {ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED, ERROR_NETNAME_DELETED, ERROR_SUCCESS};
    EXPECT_EQ(ConnectNetPath(u"//nas/pub"_s, u"me"_s, TUserAccount(), true, false),
              int(ERROR_NETNAME_DELETED));
    EXPECT_EQ(Calls(u"Add"_s).size(), 3);
    EXPECT_EQ(Calls(u"Sleep"_s).size(), 2);
}

TEST_F(WinNetTest, InteractiveConnectionAsksUntilAcceptedOrCancelled)
{
    SetNetCredentialPrompt(&FPrompt);
    FPrompt.Answers = {{u"bob"_s, u"typo"_s}, {u"bob"_s, u"secret"_s}};
    EXPECT_EQ(ConnectNetPath(u"//nas/data/dir"_s, QString(), TUserAccount(), false, true), 0);
    EXPECT_EQ(FPrompt.Asked, 2);
    EXPECT_EQ(Calls(u"Cancel"_s).size(), 2);
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/data"_s);
    // Made through the prompt, the connection stays at the end.
    QString user;
    EXPECT_FALSE(GetConnectedUser(user));
    EXPECT_EQ(CancelNetConnection(), -1);

    // Cancelling the prompt ends it.
    FNet.Connections.clear();
    FPrompt.Asked = 0;
    EXPECT_EQ(ConnectNetPath(u"//nas/data"_s, QString(), TUserAccount(), true, true),
              int(ERROR_CANCELLED));
    EXPECT_EQ(FPrompt.Asked, 1);
    EXPECT_TRUE(GetConnectedNetPath().isEmpty());

    // Without a prompt (no display) it counts as cancelled.
    SetNetCredentialPrompt(nullptr);
    EXPECT_EQ(ConnectNetPath(u"//nas/data"_s, QString(), TUserAccount(), true, true),
              int(ERROR_CANCELLED));

    // A result that new credentials cannot change ends the loop.
    FNet.Calls.clear();
    FNet.AddResults = {ERROR_LOGON_FAILURE, ERROR_BAD_NET_NAME};
    EXPECT_EQ(
        ConnectNetPath(u"//nas/data"_s, u"me"_s, MakeUserAccount(u"bob"_s, u"x"_s), true, true),
        int(ERROR_BAD_NET_NAME));
    EXPECT_EQ(Calls(u"Add"_s).size(), 2);
}

TEST_F(WinNetTest, InteractiveConnectionThatCannotBeWrittenIsAccessDenied)
{
    SetNetCredentialPrompt(&FPrompt);
    // The share's folder is a file: nothing can be created in it.
    const QString file = FDir.filePath(u"file"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    FNet.Shares.insert(u"//nas/ro"_s, {file, QString(), QString()});
    FPrompt.Answers = {{u"bob"_s, u"pw"_s}, {u"bob"_s, u"pw"_s}};
    EXPECT_EQ(ConnectNetPath(u"//nas/ro"_s, QString(), TUserAccount(), false, true),
              int(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetConnectedNetPath(), u"//nas/ro"_s);
    // Read-only use does not ask for writing.
    FNet.Connections.clear();
    EXPECT_EQ(ConnectNetPath(u"//nas/ro"_s, QString(), TUserAccount(), true, true), 0);
}

TEST_F(WinNetTest, Reconnect)
{
    EXPECT_TRUE(ReconnectNetPath(u"//nas/pub/dir/"_s));
    EXPECT_EQ(Calls(u"Add"_s), QStringList {u"Add(//nas/pub/dir||-|0)"_s});
    EXPECT_FALSE(ReconnectNetPath(u"//nas/data"_s));

    // Local paths: connected when on a network file system, never an attempt.
    FNet.NetworkMounts.insert(u"/mnt/nas"_s, u"//nas/data"_s);
    FNet.Calls.clear();
    EXPECT_TRUE(ReconnectNetPath(u"/mnt/nas/x"_s));
    EXPECT_FALSE(ReconnectNetPath(u"/srv/local"_s));
    EXPECT_TRUE(Calls(u"Add"_s).isEmpty());
}

TEST_F(WinNetTest, AccessibleAndWritable)
{
    EXPECT_TRUE(IsPathAccessible(FDir.path()));
    EXPECT_FALSE(IsPathAccessible(FDir.filePath(u"missing"_s)));
    EXPECT_FALSE(IsPathAccessible(u"//nas/pub"_s));
    FNet.Connect(u"//nas/pub"_s, u"me"_s, false);
    EXPECT_TRUE(IsPathAccessible(u"//nas/pub"_s));

    // A missing folder on the share is created for the test and removed again.
    EXPECT_TRUE(CanWriteToDirectory(u"//nas/pub/new"_s));
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(u"pub/new"_s)));
    EXPECT_TRUE(QDir(FDir.filePath(u"pub"_s)).isEmpty());
    // Not connected: nothing to write to.
    EXPECT_FALSE(CanWriteToDirectory(u"//nas/data"_s));
    // Below a file: the folder cannot be made.
    const QString file = FDir.filePath(u"pub/file"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(CanWriteToDirectory(file + u"/sub"_s));
}

TEST_F(WinNetTest, WriteTestNeverTouchesFilesOfItsNames)
{
    const QString dir = FDir.filePath(u"busy"_s);
    ASSERT_TRUE(QDir().mkpath(dir));
    auto name
        = [&](int n) { return dir + QStringLiteral("/test-%1.tmp").arg(n, 3, 10, QChar(u'0')); };
    for (int n = 0; n < 1000; ++n) {
        if (n == 537)
            continue;
        QFile f(name(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("user data");
    }
    auto intact = [&] {
        for (int n = 0; n < 1000; ++n) {
            if (n == 537)
                continue;
            QFile f(name(n));
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != "user data")
                return false;
        }
        return true;
    };
    // One free name among a thousand is found; every other file keeps its content.
    EXPECT_TRUE(CanWriteToDirectory(dir));
    EXPECT_TRUE(intact());
    EXPECT_FALSE(QFile::exists(name(537)));

    // All names taken: the test fails rather than replace one.
    QFile f(name(537));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("user data");
    f.close();
    EXPECT_FALSE(CanWriteToDirectory(dir));
    EXPECT_TRUE(intact());
    QFile g(name(537));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), "user data");
}

// A destination given by the GVfs folder of a share that is not mounted is not reached: a run
// must not take the missing folder for the share and write into the runtime folder.
TEST(WinNetGvfs, FolderOfAShareNotMountedIsNotReached)
{
    QTemporaryDir root;
    TGioNetShares gio(root.path());
    SetNetShares(&gio);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", root.filePath(u"no-gio"_s).toUtf8());
    const QString dest = root.path() + u"/smb-share:server=nas,share=data/Backup"_s;
    EXPECT_NE(ConnectNetPath(dest, QString(), TUserAccount(), true, false), 0);
    EXPECT_EQ(GetConnectedNetPath(), QString());
    EXPECT_NE(ConnectNetPath(dest, u"bob"_s, TUserAccount(), true, false), 0);
    EXPECT_FALSE(ReconnectNetPath(dest));
    qputenv("PATH", oldPath);
    SetNetShares(nullptr);
}
