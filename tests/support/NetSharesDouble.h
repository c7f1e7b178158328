#pragma once

#include "platform/NetShares.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::test {

// A scripted share layer that records what is asked of it.
class TRecordingNetShares : public TNetShares
{
public:
    // A share the scripted network offers.
    struct TShare
    {
        QString LocalDir; // where its files are
        // With a password the share takes only this account; without one any user (and no
        // password) is let in.
        QString User;
        QString Password;
    };
    struct TConnection
    {
        QString User;
        bool Ours = true; // made through this layer, so cancellable
    };

    // By remote name "//server/share"; names compare without case.
    QMap<QString, TShare> Shares;
    // Connected shares by folded remote name; tests may add those other programs made.
    QMap<QString, TConnection> Connections;
    // Local folders on network file systems and their remote names.
    QMap<QString, QString> NetworkMounts;
    // Results handed out by the next AddConnection calls before the shares are consulted.
    QList<quint32> AddResults;

    // "Add(remote|user|password or -|flags)", "Cancel(remote|force)", "GetConnection(path)",
    // "GetUser(remote)", "Sleep(ms)", "Prompt(remote)".
    QStringList Calls;

    // The folded form of a remote name.
    static QString Key(const QString& remoteName);
    void Connect(const QString& remoteName, const QString& user, bool ours);

    quint32 AddConnection(const QString& remoteName, const QString& user,
                          const std::optional<QString>& password, quint32 flags) override;
    quint32 CancelConnection(const QString& remoteName, bool force) override;
    quint32 GetConnection(const QString& localPath, QString& remoteName) override;
    quint32 GetUser(const QString& remoteName, QString& user) override;
    QString LocalPath(const QString& netPath) override;
    void Sleep(int ms) override;
};

} // namespace qv::test
