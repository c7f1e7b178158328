/*
 * Connects SMB shares by running "gio mount", and translates between network paths and the local
 * folders where shares appear. AddConnection splits the remote name and account, lets RunGio type
 * the answers to gio's prompts, and records the account in FOwn; CancelConnection releases only
 * what is recorded there. FindMountDir is the common lookup behind AddConnection, GetUser and
 * LocalPath: it searches the GVfs folders first and the mount table after them. GetConnection goes
 * the other way, from a local path to its share. Prompt and implementation can be replaced through
 * the setters.
 */
#include "platform/NetShares.h"

#include "platform/MountTable.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace qv {

namespace {

// Not owned: whoever sets it must keep it alive until it is replaced. While it is null, ncPrompt
// requests end as cancelled.
TNetCredentialPrompt* GPrompt = nullptr;
// Not owned; null selects the built-in implementation in NetShares.
TNetShares* GShares = nullptr;

const QString GvfsSmbPrefix = QStringLiteral("smb-share:");

// Makes the keys of FOwn, so that "NAS" and "nas" name the same connection.
QString Fold(const QString& s)
{
    return s.toCaseFolded();
}

// A table that cannot be read counts as one without mounts.
QList<TMountEntry> ReadMounts()
{
    QList<TMountEntry> table;
    ReadMountTable(table);
    return table;
}

// A kernel or FUSE mount of a share; the GVfs mount itself is none (its folders are, by name).
bool IsShareMount(const TMountEntry& e)
{
    return IsNetworkFsType(e.FsType) && e.FsType != u"fuse.gvfsd-fuse";
}

bool IsSmbFsType(const QString& type)
{
    return type == u"cifs" || type == u"smb3" || type == u"smbfs";
}

// True when Path is Dir or lies below it (both absolute and clean).
bool IsBelow(const QString& dir, const QString& path)
{
    if (dir == u"/")
        return true;
    return path == dir || path.startsWith(dir + PathDelim);
}

QString JoinRest(const QString& dir, const QString& rest)
{
    return rest.isEmpty() ? dir : dir + PathDelim + rest;
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The user and domain of an account written "DOMAIN\user".
void SplitAccount(const QString& account, QString& user, QString& domain)
{
    // "WORK\alice" gives the domain "WORK" and the user "alice"; without a backslash the whole
    // text is the user and the domain is empty.
    const qsizetype p = account.indexOf(u'\\');
    if (p < 0) {
        user = account;
        domain.clear();
    } else {
        domain = account.left(p);
        user = account.mid(p + 1);
    }
}

// Whether a text can be typed at one of gio's prompts: one line of at most 254 bytes (its
// line buffer holds 255 with the line end).
bool TypableAnswer(const QString& s)
{
    // A line end inside an answer would finish it early, and the rest would be taken as the answer
    // to the next prompt.
    if (s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0)))
        return false;
    // Counts bytes, not characters: 127 times "ä" is 254 bytes and passes, 128 times is 256 and
    // does not.
    return s.toUtf8().size() <= 254;
}

struct TGioAnswers
{
    QString User;
    QString Domain;
    // No value means that the password prompt cannot be answered; an empty password is a value and
    // is typed as an empty line.
    std::optional<QString> Password;
};

// Succeeded needs a normal end with status 0. Otherwise the caller finds the reason in the flags
// and in Errors, which is gio's untranslated error output.
struct TGioResult
{
    bool Started = false;
    bool TimedOut = false;
    bool Succeeded = false;
    // A prompt for the account came that could not be answered (again).
    bool AccountRefused = false;
    QString Errors;
};

// Runs gio and answers its prompts ("User [x]: ", "Domain [x]: ", "Password: ") from Answers,
// each once. Any other prompt, or one asked again after a refused account, ends its input, so
// gio gives up instead of waiting.
TGioResult RunGio(const QString& program, const QStringList& args, const TGioAnswers* answers,
                  int timeoutMs)
{
    TGioResult res;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Untranslated prompts and messages, which are what is recognised below.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return res;
    res.Started = true;

    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    qsizetype consumed = 0;
    bool userDone = false;
    bool domainDone = false;
    bool passwordDone = false;
    bool inputOpen = true;
    // The closed input makes gio read an end of file at its next prompt. Output is still collected
    // until it ends.
    auto endInput = [&] {
        if (inputOpen) {
            p.closeWriteChannel();
            inputOpen = false;
        }
    };
    auto answer = [&](const QString& s) { p.write(s.toUtf8() + '\n'); };

    while (p.state() != QProcess::NotRunning) {
        if (timer.hasExpired(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            res.TimedOut = true;
            break;
        }
        // Waits at most 100 ms, so the time limit is checked regularly even when gio prints
        // nothing.
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        // A prompt is the unfinished last line, but only the part not yet handled. After
        // "Password: " consumed is 10; as long as nothing new arrives the tail is empty, so the
        // same prompt is not answered twice.
        const qsizetype lineStart = qMax(consumed, out.lastIndexOf('\n') + 1);
        const QByteArray tail = out.mid(lineStart);
        if (!tail.endsWith(": "))
            continue;
        consumed = out.size();
        const bool userPrompt = tail.startsWith("User");
        const bool domainPrompt = tail.startsWith("Domain");
        const bool passwordPrompt = tail.startsWith("Password");
        if (!inputOpen)
            continue;
        // Without a user name there is nothing to type, so the prompt falls to the last branch and
        // counts as a refused account.
        if (answers && userPrompt && !userDone && !answers->User.isEmpty()) {
            userDone = true;
            answer(answers->User);
        } else if (answers && domainPrompt && !domainDone) {
            domainDone = true;
            answer(answers->Domain); // an empty line takes gio's default
        } else if (answers && passwordPrompt && !passwordDone && answers->Password) {
            passwordDone = true;
            answer(*answers->Password);
        } else {
            // Prompts other than these three also end the input but do not blame the account, so
            // AddConnection does not report them as a failed logon.
            if (userPrompt || domainPrompt || passwordPrompt)
                res.AccountRefused = true;
            endInput();
        }
    }
    if (!res.TimedOut)
        p.waitForFinished(5000);
    res.Errors = QString::fromUtf8(p.readAllStandardError());
    res.Succeeded = !res.TimedOut && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return res;
}

QString SmbUri(const TGvfsShare& share)
{
    // The domain goes before the user, divided by ";", as smb addresses have it. The password is
    // not part of the address, which appears on gio's command line; it is typed at the prompt
    // only.
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(share.Server);
    if (!share.User.isEmpty())
        url.setUserName(share.Domain.isEmpty() ? share.User : share.Domain + u';' + share.User);
    url.setPath(u'/' + share.Share + u'/');
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace

TNetCredentialPrompt* NetCredentialPrompt()
{
    return GPrompt;
}

void SetNetCredentialPrompt(TNetCredentialPrompt* prompt)
{
    GPrompt = prompt;
}

// Clears parts first, so they are empty after a failure. Server and share are required, the rest
// may be empty.
bool SplitNetPath(const QString& path, TNetPathParts& parts)
{
    parts = TNetPathParts();
    if (!path.startsWith(UncPrefix))
        return false;
    const QStringList items = path.mid(UncPrefix.size()).split(PathDelim);
    if (items.size() < 2 || items[0].isEmpty() || items[1].isEmpty())
        return false;
    parts.Server = items[0];
    parts.Share = items[1];
    QStringList rest = items.mid(2);
    // Delimiters at the end are dropped: the items "nas", "data", "dir" and an empty one give the
    // rest "dir".
    while (!rest.isEmpty() && rest.last().isEmpty())
        rest.removeLast();
    parts.Rest = rest.join(PathDelim);
    return true;
}

QString NetRemoteName(const QString& path)
{
    TNetPathParts parts;
    if (!SplitNetPath(path, parts))
        return QString();
    return UncPrefix + parts.Server + PathDelim + parts.Share;
}

bool ParseGvfsShareName(const QString& dirName, TGvfsShare& share)
{
    share = TGvfsShare();
    if (!dirName.startsWith(GvfsSmbPrefix))
        return false;
    // Splits at the commas before decoding, so an encoded comma (%2C) stays part of its value.
    // "smb-share:server=nas,share=my%20data" gives the server "nas" and the share "my data";
    // unknown keys are skipped.
    for (const QString& item : dirName.mid(GvfsSmbPrefix.size()).split(u',')) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = item.left(eq);
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
        if (key == u"server")
            share.Server = value;
        else if (key == u"share")
            share.Share = value;
        else if (key == u"user")
            share.User = value;
        else if (key == u"domain")
            share.Domain = value;
    }
    return !share.Server.isEmpty() && !share.Share.isEmpty();
}

TNetShares& NetShares()
{
    if (GShares)
        return *GShares;
    // Created at the first call that finds no replacement, so the default GVfs folder is taken
    // from the environment at that moment and kept from then on.
    static TGioNetShares gio;
    return gio;
}

void SetNetShares(TNetShares* shares)
{
    GShares = shares;
}

// --- GVfs

TGioNetShares::TGioNetShares(const QString& gvfsRoot)
    : FGvfsRoot(gvfsRoot.isEmpty() ? DefaultGvfsRoot() : gvfsRoot)
{
}

// Without XDG_RUNTIME_DIR the usual place is built from the user id: "/run/user/1000/gvfs" for
// 1000.
QString TGioNetShares::DefaultGvfsRoot()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    return runtime + QStringLiteral("/gvfs");
}

// One share can have several folders, one for each account. They are sorted by name, so
// FindMountDir's choice is the same each time.
QList<TGioNetShares::TMount> TGioNetShares::GvfsMounts(const TNetPathParts& parts) const
{
    QList<TMount> list;
    const QStringList names
        = QDir(FGvfsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        TGvfsShare share;
        if (ParseGvfsShareName(name, share) && SameText(share.Server, parts.Server)
            && SameText(share.Share, parts.Share))
            list.append({FGvfsRoot + PathDelim + name, share});
    }
    return list;
}

// Tries, in this order, a GVfs folder of an account in FOwn, the first GVfs folder of the share,
// and a kernel mount of it. Empty when the share is not mounted.
QString TGioNetShares::FindMountDir(const TNetPathParts& parts) const
{
    const QList<TMount> mounts = GvfsMounts(parts);
    // A share connected more than once: the account this program connected it with first.
    const QString key = Fold(UncPrefix + parts.Server + PathDelim + parts.Share);
    for (const TGvfsShare& own : FOwn.value(key)) {
        for (const TMount& m : mounts) {
            if (SameText(m.Share.User, own.User) && SameText(m.Share.Domain, own.Domain))
                return m.Dir;
        }
    }
    if (!mounts.isEmpty())
        return mounts.first().Dir;
    const QString remote = UncPrefix + parts.Server + PathDelim + parts.Share;
    for (const TMountEntry& e : ReadMounts()) {
        // Mount sources may be written with backslashes. The whole source must equal the share, so
        // a mount of a folder inside the share is not found here.
        if (IsSmbFsType(e.FsType) && SameText(QString(e.Source).replace(u'\\', PathDelim), remote))
            return e.MountPoint;
    }
    return QString();
}

// Checks everything it can before gio starts. In the result, a share that was already mounted is
// told apart first, then a refused account, then the wording of the error output.
quint32 TGioNetShares::AddConnection(const QString& remoteName, const QString& user,
                                     const std::optional<QString>& password, quint32 flags)
{
    TNetPathParts parts;
    if (!SplitNetPath(remoteName, parts))
        return ERROR_BAD_NET_NAME;
    QString account = user;
    std::optional<QString> pwd = password;
    if (flags & ncPrompt) {
        // The dialog starts from the given account; what was typed replaces the password argument,
        // even when it is empty.
        QString typed;
        if (!GPrompt || !GPrompt->AskNetCredentials(NetRemoteName(remoteName), account, typed))
            return ERROR_CANCELLED;
        pwd = typed;
    }
    TGvfsShare share {parts.Server, parts.Share, QString(), QString()};
    SplitAccount(account, share.User, share.Domain);
    if (!TypableAnswer(share.User) || !TypableAnswer(share.Domain) || (pwd && !TypableAnswer(*pwd)))
        return ERROR_INVALID_PARAMETER;
    const QString uri = SmbUri(share);
    if (uri.isEmpty())
        return ERROR_BAD_NET_NAME;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return ERROR_BAD_NETPATH;

    const TGioAnswers answers {share.User, share.Domain, pwd};
    const TGioResult res = RunGio(gio, {QStringLiteral("mount"), uri}, &answers, TimeoutMs);
    if (!res.Started || res.TimedOut)
        return ERROR_BAD_NETPATH;
    if (!res.Succeeded) {
        // Not recorded in FOwn, so CancelConnection will not take away a mount that was made
        // elsewhere.
        if (res.Errors.contains(u"already mounted", Qt::CaseInsensitive))
            return ERROR_ALREADY_ASSIGNED;
        if (res.AccountRefused)
            return ERROR_LOGON_FAILURE;
        if (res.Errors.contains(u"permission denied", Qt::CaseInsensitive)
            || res.Errors.contains(u"access denied", Qt::CaseInsensitive))
            return ERROR_ACCESS_DENIED;
        return ERROR_BAD_NETPATH;
    }
    // Recorded before the check below, because CancelConnection releases only recorded accounts
    // and FindMountDir prefers them.
    FOwn[Fold(NetRemoteName(remoteName))].append(share);
    // Without its folder (no GVfs FUSE daemon) the share cannot be used by file operations.
    if (FindMountDir(parts).isEmpty()) {
        // The share is unusable either way; a failure to release it changes nothing here.
        (void)CancelConnection(remoteName, true);
        return ERROR_BAD_NETPATH;
    }
    return ERROR_SUCCESS;
}

// Releases the share for each account recorded in FOwn; mounts that others made are left alone and
// give ERROR_NOT_CONNECTED.
quint32 TGioNetShares::CancelConnection(const QString& remoteName, bool force)
{
    const QString key = Fold(NetRemoteName(remoteName));
    auto it = FOwn.find(key);
    if (key.isEmpty() || it == FOwn.end() || it->isEmpty())
        return ERROR_NOT_CONNECTED;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return ERROR_NOT_CONNECTED;
    quint32 result = ERROR_SUCCESS;
    QList<TGvfsShare> left;
    for (const TGvfsShare& share : std::as_const(*it)) {
        QStringList args = {QStringLiteral("mount"), QStringLiteral("-u")};
        if (force)
            args.append(QStringLiteral("-f"));
        args.append(SmbUri(share));
        const TGioResult res = RunGio(gio, args, nullptr, TimeoutMs);
        // A share that is no longer mounted counts as released, so its record does not linger.
        if (res.Succeeded || res.Errors.contains(u"not mounted", Qt::CaseInsensitive))
            continue;
        // Stays recorded so that a later call can try again. With two accounts of which one fails,
        // that one is kept and the result is ERROR_BUSY.
        left.append(share);
        result = ERROR_BUSY;
    }
    if (left.isEmpty())
        FOwn.erase(it);
    else
        *it = left;
    return result;
}

// A folder name below the GVfs root is decoded directly; other paths are judged by the mount that
// holds them. remoteName may be set even with ERROR_NOT_CONNECTED, when the GVfs folder names a
// share that is not mounted now.
quint32 TGioNetShares::GetConnection(const QString& localPath, QString& remoteName)
{
    remoteName.clear();
    const QString path = QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
    if (IsBelow(FGvfsRoot, path) && path != FGvfsRoot) {
        // The first component below the root, without the delimiter before it, is the folder that
        // describes the share.
        const QString name = path.mid(FGvfsRoot.size() + 1).section(PathDelim, 0, 0);
        TGvfsShare share;
        if (ParseGvfsShareName(name, share)) {
            remoteName = UncPrefix + share.Server + PathDelim + share.Share;
            // The folder is there only while GVfs has the share mounted; its name alone is
            // the share to connect.
            return QFileInfo(FGvfsRoot + PathDelim + name).isDir() ? ERROR_SUCCESS
                                                                   : ERROR_NOT_CONNECTED;
        }
    }
    const TMountEntry* best = nullptr;
    // Kept in a variable of its own because best points into it.
    const QList<TMountEntry> mounts = ReadMounts();
    for (const TMountEntry& e : mounts) {
        // The last of several mounts on one point is the visible one.
        if (IsBelow(e.MountPoint, path)
            && (!best || e.MountPoint.size() >= best->MountPoint.size()))
            best = &e;
    }
    // Only the innermost mount counts: a local file system mounted inside a share is not part of
    // that share.
    if (best && IsShareMount(*best)) {
        remoteName = IsSmbFsType(best->FsType) ? QString(best->Source).replace(u'\\', PathDelim)
                                               : best->Source;
        return ERROR_SUCCESS;
    }
    return ERROR_NOT_CONNECTED;
}

// Tells the account from the GVfs folder name, with the domain in front when there is one. A
// kernel mount or a folder without a user says nothing of it, and the current user's name is given
// instead.
quint32 TGioNetShares::GetUser(const QString& remoteName, QString& user)
{
    user.clear();
    TNetPathParts parts;
    if (!SplitNetPath(remoteName, parts))
        return ERROR_NOT_CONNECTED;
    const QString dir = FindMountDir(parts);
    if (dir.isEmpty())
        return ERROR_NOT_CONNECTED;
    TGvfsShare share;
    if (ParseGvfsShareName(QFileInfo(dir).fileName(), share) && !share.User.isEmpty())
        user = share.Domain.isEmpty() ? share.User : share.Domain + u'\\' + share.User;
    else
        user = GetCurrentUserName();
    return ERROR_SUCCESS;
}

// Looks the share up without connecting it; empty means that AddConnection is needed first. The
// rest of the path is appended without checking that it exists.
QString TGioNetShares::LocalPath(const QString& netPath)
{
    TNetPathParts parts;
    if (!SplitNetPath(netPath, parts))
        return QString();
    const QString dir = FindMountDir(parts);
    return dir.isEmpty() ? QString() : JoinRest(dir, parts.Rest);
}

void TGioNetShares::Sleep(int ms)
{
    QThread::msleep(ulong(ms));
}

} // namespace qv
