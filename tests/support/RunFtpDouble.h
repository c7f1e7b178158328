// A double of the run's FTP client: a remote tree held in memory, scripted answers for the
// connection and the commands, and a record of what the run asked. Header-only: link qv_engine.
#pragma once

#include "engine/RunFtp.h"
#include "files/FileErrors.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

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

    // Record
    QStringList Calls;
    TFtpParams Params;
    int Attempts = 0;
    QString TempDir;
    QString LogName;
    QString Current = QStringLiteral("/");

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
    void Disconnect() override { Calls << QStringLiteral("disconnect"); }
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

    QString Absolute(const QString& name) const
    {
        if (name.startsWith(u'/'))
            return name;
        return (Current.endsWith(u'/') ? Current : Current + u'/') + name;
    }
};

} // namespace qv::test
