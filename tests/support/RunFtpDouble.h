// A double of the run's FTP client: a remote tree held in memory, scripted answers for the
// connection and the commands, and a record of what the run asked. Header-only: link qv_engine.
#pragma once

#include "engine/RunFtp.h"
#include "files/FileErrors.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace qv::test {

class TFakeRunFtp : public TRunFtp
{
public:
    // Script
    bool Tls = true;
    bool ConnectAnswer = true;
    int Greeting = 220;
    QStringList Welcome {QStringLiteral("Welcome to the test server")};
    // Reply of "STAT" and its lines.
    int StatCode = 211;
    QStringList StatLines {QStringLiteral("Status line")};
    QString Features = QStringLiteral("EPSV MDTM SIZE UTF8");
    QString ErrorText = QStringLiteral("Connection refused");
    int ReplyCode = 550;
    // Remote folders that SetRemoteDir may enter, and whether ForceDir creates new ones.
    QStringList Dirs {QStringLiteral("/")};
    bool ForceDirAnswer = true;
    // The result of Flush and Fill; rcOK lets them work on Files.
    int FlushResult = rcOK;
    int FillResult = rcOK;
    // Files by full remote name.
    QMap<QString, QByteArray> Files;
    // The answers of DeleteTree and ReConnect.
    bool DeleteTreeAnswer = true;
    bool ReConnectAnswer = true;

    // Record
    QStringList Calls;
    TFtpParams Params;
    int Attempts = 0;
    QString TempDir;
    QString LogName;
    QString Current = QStringLiteral("/");
    bool Connected = true;

    bool TlsAvailable() const override { return Tls; }
    void SetTempDir(const QString& dir) override { TempDir = dir; }
    void SetLogName(const QString& fileName) override { LogName = fileName; }
    void SetParams(const TFtpParams& params) override
    {
        Calls << QStringLiteral("params");
        Params = params;
    }
    bool DoConnect(int attempts) override
    {
        Calls << QStringLiteral("connect %1").arg(attempts);
        Attempts = attempts;
        return ConnectAnswer;
    }
    int GreetingCode() const override { return Greeting; }
    QStringList GreetingText() const override { return Welcome; }
    int SendCmd(const QString& command, QStringList& reply) override
    {
        Calls << QStringLiteral("cmd ") + command;
        if (command == QStringLiteral("STAT")) {
            reply = StatLines;
            return StatCode;
        }
        reply.clear();
        return 500;
    }
    QString Capabilities() const override { return Features; }
    bool SetRemoteDir(const QString& dir) override
    {
        Calls << QStringLiteral("cd ") + dir;
        const QString target = Absolute(dir);
        if (!Dirs.contains(target))
            return false;
        Current = target;
        return true;
    }
    bool ForceDir(const QString& dir) override
    {
        Calls << QStringLiteral("force ") + dir;
        if (!ForceDirAnswer)
            return false;
        Current = Absolute(dir);
        if (!Dirs.contains(Current))
            Dirs << Current;
        return true;
    }
    QString CurrentDir() const override { return Current; }
    int LastReplyCode() const override { return ReplyCode; }
    QString LastErrorText() const override { return ErrorText; }
    int Flush(const QByteArray& data, const QString& name, bool append) override
    {
        Calls << QStringLiteral("put ") + name + (append ? QStringLiteral(" append") : QString());
        if (FlushResult != rcOK)
            return FlushResult;
        QByteArray& file = Files[Absolute(name)];
        file = append ? file + data : data;
        return rcOK;
    }
    bool FtpFileExists(const QString& name) override { return Files.contains(Absolute(name)); }
    int Fill(const QString& name, QByteArray& data) override
    {
        Calls << QStringLiteral("get ") + name;
        data.clear();
        if (FillResult != rcOK)
            return FillResult;
        data = Files.value(Absolute(name));
        return rcOK;
    }

    bool DeleteTree(const QString& dir, bool recursive, int& count) override
    {
        Calls << QStringLiteral("deltree ") + dir + (recursive ? QStringLiteral(" -r") : QString());
        count = 0;
        if (!DeleteTreeAnswer)
            return false;
        const QString prefix = Below(dir);
        for (auto it = Files.begin(); it != Files.end();) {
            const QString rest
                = it.key().startsWith(prefix) ? it.key().mid(prefix.size()) : QString();
            if (!rest.isEmpty() && (recursive || !rest.contains(u'/'))) {
                it = Files.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
        if (recursive)
            Dirs.removeIf([&](const QString& d) { return d.startsWith(prefix); });
        return true;
    }
    int DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled) override
    {
        Calls << QStringLiteral("delempty ") + dir;
        int count = 0;
        // Deepest first, so that a parent emptied meanwhile goes too.
        QStringList below;
        for (const QString& d : Dirs)
            if (d.startsWith(Below(dir)))
                below << d;
        std::sort(below.begin(), below.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : below) {
            if (cancelled && cancelled())
                break;
            bool empty = true;
            for (auto it = Files.cbegin(); it != Files.cend() && empty; ++it)
                empty = !it.key().startsWith(Below(d));
            for (const QString& other : Dirs)
                empty = empty && !other.startsWith(Below(d));
            if (empty) {
                Dirs.removeAll(d);
                ++count;
            }
        }
        return count;
    }
    bool ReConnect(const QString& dir) override
    {
        Calls << QStringLiteral("reconnect ") + dir;
        if (!ReConnectAnswer)
            return false;
        Connected = true;
        Current = Absolute(dir);
        return true;
    }
    void Disconnect() override
    {
        Calls << QStringLiteral("disconnect");
        Connected = false;
    }

    // Dir with one trailing "/": the prefix of what lies below it.
    static QString Below(const QString& dir) { return dir.endsWith(u'/') ? dir : dir + u'/'; }

    QString Absolute(const QString& name) const
    {
        if (name.startsWith(u'/'))
            return name;
        return (Current.endsWith(u'/') ? Current : Current + u'/') + name;
    }
};

} // namespace qv::test
