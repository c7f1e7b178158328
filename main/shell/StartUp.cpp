#include "shell/StartUp.h"

#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "platform/WinApiUtils.h"
#include "shell/CommandLine.h"

#include <QDataStream>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

TStartFlags StartFlags = 0;
QString InstanceTaskFile;

namespace {

// A request or an answer is one frame: its length (4 bytes, big-endian), a number (4 bytes) and
// a UTF-8 text. Names are never cut; anything longer than this is no request of ours.
constexpr quint32 MaxFrame = 1 << 20;
// How long a later start waits for the running instance: it answers from its event loop, which
// a running backup keeps going.
constexpr int ConnectWaitMs = 5000;
constexpr int AnswerWaitMs = 30000;

QByteArray Frame(quint32 number, const QString& text)
{
    const QByteArray body = text.toUtf8();
    QByteArray frame(8, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 4), frame.data());
    qToBigEndian<quint32>(number, frame.data() + 4);
    return frame + body;
}

// A whole frame at the front of Buffer is removed from it into Number and Text. False while it
// is incomplete; Bad is set when the bytes are no frame.
bool TakeFrame(QByteArray& buffer, quint32& number, QString& text, bool& bad)
{
    bad = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length < 4 || length > MaxFrame) {
        bad = true;
        return false;
    }
    if (quint32(buffer.size()) < 4 + length)
        return false;
    number = qFromBigEndian<quint32>(buffer.constData() + 4);
    text = QString::fromUtf8(buffer.constData() + 8, length - 4);
    buffer.remove(0, 4 + length);
    return true;
}

// The folder is a directory of ours that no other user may write to.
bool IsPrivateFolder(const QString& folder)
{
    struct stat st
    {
    };
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Nobody holds the lock of the file (the owner of a lock file that stays behind is gone, even
// when its number now belongs to another process).
bool LockFileUnheld(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unheld;
}

// The peer of a local connection runs as our user.
bool PeerIsOurUser(QLocalSocket* socket)
{
    struct ucred cred
    {
    };
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0
        && cred.uid == ::geteuid();
}

void DefaultShowError(const QString& msg)
{
    ErrorDialog(msg);
}

bool DefaultStartElevated(const QStringList& arguments, const QByteArray& input)
{
    return StartElevated(PrgFileName(), arguments, input);
}

// Options of the pre-scan that take a value ("name:value" with a ":"; an empty value may mean
// something, as "end:" is "end:shutdown").
bool HasValue(const QString& word, const QString& option)
{
    QString v = word;
    return ReadOptionValue(v, option);
}

// "ini:" names a settings file only with a name.
bool NamesSettingsFile(const QString& word)
{
    QString v = word;
    return ReadOptionValue(v, u"ini"_s) && !v.isEmpty();
}

} // namespace

// --- pre-scan

bool IsStartSwitch(const QString& argument)
{
    if (TCommandLineParser::IsSwitchArgument(argument))
        return true;
    if (!argument.startsWith(u'/'))
        return false;
    const QString word = argument.mid(1).section(u':', 0, 0);
    return !word.contains(u'/') && MatchesOption(word, u"elevate"_s);
}

QString ClassifyStartArgument(const QString& argument, TStartFlags& flags)
{
    if (argument.isEmpty() || !IsStartSwitch(argument))
        return argument;
    const QString word = argument.mid(1);
    if (MatchesOption(word, u"force"_s) || MatchesOption(word, u"clean"_s)
        || MatchesOption(word, u"restore"_s) || MatchesOption(word, u"verify"_s)
        || MatchesOption(word, u"showlog"_s))
        flags |= sfBatch;
    if (MatchesOption(word, u"auto"_s))
        flags |= sfAuto;
    else if (MatchesOption(word, u"edit"_s))
        flags |= sfEdit;
    else if (NamesSettingsFile(word) || MatchesOption(word, u"portable"_s))
        flags |= sfIniGiven;
    else if (HasValue(word, u"end"_s))
        flags |= sfEndAction;
    else if (HasValue(word, u"directory"_s))
        flags |= sfBatch;
    else if (MatchesOption(word, u"elevate"_s)) {
        flags |= sfElevate;
        return QString();
    }
    return argument;
}

TStartFlags PreScanCommandLine(const QStringList& arguments, QStringList& passedArguments)
{
    TStartFlags flags = 0;
    passedArguments.clear();
    // Only the response-file reader of the parser is used; the record it would fill stays
    // unused, and the password variable is left for the real reading of the command line.
    TCommandLine unused;
    TCommandLineEnvironment env;
    env.ProgramDir = PrgPath;
    env.ProgramName = PrgName;
    env.Today = QDate::currentDate();
    const TCommandLineParser reader(unused, env);
    const auto classify = [&](const QString& argument) {
        const QString passed = ClassifyStartArgument(argument, flags);
        if (!passed.isEmpty())
            passedArguments << passed;
    };
    for (const QString& argument : arguments) {
        if (argument.startsWith(u'@')) {
            const QString lines = reader.ReadResponseFile(argument.mid(1));
            if (!lines.isEmpty())
                for (const QString& field : lines.split(u'|'))
                    classify(field);
        } else {
            classify(argument);
        }
    }
    return flags;
}

QStringList ElevatedArguments(const QStringList& arguments, QByteArray& input)
{
    input.clear();
    QString password = qEnvironmentVariable(CmdPasswordVariable.toLatin1().constData());
    QStringList passed;
    for (const QString& argument : arguments) {
        QString value = argument.mid(1);
        if (!TCommandLineParser::IsSwitchArgument(argument) || !ReadOptionValue(value, u"user"_s)
            || !value.contains(u':')) {
            passed << argument;
            continue;
        }
        // The last "/user:" decides, as in the reading of the command line.
        const qsizetype colon = value.indexOf(u':');
        password = value.mid(colon + 1);
        passed << argument.left(argument.size() - value.size() + colon);
    }
    if (!password.isEmpty())
        input = password.toUtf8() + '\n';
    return passed;
}

QString FirstTaskArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (!argument.isEmpty() && !argument.startsWith(u'@') && !IsStartSwitch(argument))
            return argument;
    return QString();
}

QString ShortVersionTitleOf(const QString& internalName, const QString& version, bool read)
{
    QString name = read ? internalName : u"Quillon"_s;
    QString vers = read ? version : u"6.4.0"_s;
    if (name.isEmpty())
        name = u"Quillon"_s;
    const qsizetype dot = vers.lastIndexOf(u'.');
    if (dot >= 0)
        vers.truncate(dot);
    return name + u' ' + vers;
}

QString ShortVersionTitle()
{
    TFileVersionInfo info;
    const bool read = ReadFileVersionInfo(PrgFileName(), info);
    return ShortVersionTitleOf(info.InternalName, info.Version, read);
}

// --- the endpoint

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , FFolder(folder.isEmpty() ? InstanceFolder() : folder)
{
}

TSingleInstance::~TSingleInstance()
{
    Done();
}

QString TSingleInstance::InstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    const QString temp = GetTempDir();
    if (!temp.isEmpty() && IsPrivateFolder(temp))
        return QDir::cleanPath(temp);
    return QString();
}

QString TSingleInstance::LockFileName() const
{
    return FFolder + u"/Quillon-"_s + QString::number(::geteuid());
}

QString TSingleInstance::SocketName() const
{
    return LockFileName() + u".socket"_s;
}

bool TSingleInstance::BecomeFirst()
{
    if (IsFirst())
        return true;
    if (FFolder.isEmpty() || !IsPrivateFolder(FFolder))
        return false;
    auto lock = std::make_unique<QLockFile>(LockFileName());
    // Only a gone owner makes a lock stale, never its age: the first instance runs for days.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // The owner's number may since belong to another process: the lock itself tells
        // whether the owner still lives, together with a socket that no one answers on.
        if (lock->error() != QLockFile::LockFailedError || !TakeOverStaleLock()
            || !lock->tryLock(0))
            return false;
    }
    ::chmod(QFile::encodeName(LockFileName()).constData(), S_IRUSR | S_IWUSR);
    FLock = std::move(lock);
    if (!ListenOnSocket()) {
        // Without an endpoint the lock would keep later starts from finding anyone.
        FLock.reset();
        return false;
    }
    return true;
}

bool TSingleInstance::TakeOverStaleLock()
{
    QLocalSocket probe;
    probe.connectToServer(SocketName());
    if (probe.waitForConnected(ConnectWaitMs)) {
        probe.abort();
        return false;
    }
    if (!LockFileUnheld(LockFileName()))
        return false;
    return QFile::remove(LockFileName());
}

bool TSingleInstance::LockHeldElsewhere() const
{
    return !IsFirst() && QFile::exists(LockFileName()) && !LockFileUnheld(LockFileName());
}

bool TSingleInstance::ListenOnSocket()
{
    // We hold the lock: a socket file still there is the one of an instance that is gone.
    QLocalServer::removeServer(SocketName());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(SocketName())) {
        delete server;
        return false;
    }
    // Only this user may connect; each connection is checked again in NewConnection.
    if (::chmod(QFile::encodeName(SocketName()).constData(), S_IRUSR | S_IWUSR) != 0) {
        server->close();
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &TSingleInstance::NewConnection);
    FServer = server;
    return true;
}

void TSingleInstance::Done()
{
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
    FHandOver.reset();
    FLock.reset();
}

void TSingleInstance::NewConnection()
{
    while (QLocalSocket* socket = FServer ? FServer->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsOurUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("qvBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        if (socket->bytesAvailable() > 0)
            ReadRequest(socket);
    }
}

void TSingleInstance::ReadRequest(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("qvBuffer").toByteArray() + socket->readAll();
    QList<std::pair<quint32, QString>> requests;
    quint32 number = 0;
    QString text;
    bool bad = false;
    while (TakeFrame(buffer, number, text, bad))
        requests.append({number, text});
    if (bad) {
        socket->abort();
        return;
    }
    socket->setProperty("qvBuffer", buffer);
    // Each request is answered before it is acted on: the receiver may open a window and wait
    // for the user, and the later start must not wait for that.
    const QPointer<QLocalSocket> alive(socket);
    for (const auto& [request, name] : requests) {
        if (!alive)
            return;
        switch (request) {
        case irOpenTask:
        case irSelectTask:
            if (const QString why = CheckHandedName(name); !why.isEmpty())
                Answer(socket, false, why);
            else if (!FReceiver)
                Answer(socket, false, u"The running program is still starting."_s);
            else {
                Answer(socket, true, QString());
                FReceiver(int(request), name);
            }
            break;
        case irShowWindow:
            Answer(socket, true, QString());
            if (FShowHandler)
                FShowHandler();
            break;
        case irClose:
            // The instance belongs to the user's session, not to a batch run that ends the
            // session after its backups: it stays, and so does its endpoint.
            Answer(socket, true, QString());
            break;
        default:
            Answer(socket, false, u"Unknown request."_s);
            break;
        }
    }
}

void TSingleInstance::Answer(QLocalSocket* socket, bool taken, const QString& text)
{
    socket->write(Frame(taken ? 1 : 0, text));
    socket->flush();
}

QString TSingleInstance::CheckHandedName(const QString& fileName)
{
    if (fileName.isEmpty())
        return u"No task file was named."_s;
    if (fileName.contains(QChar(0)))
        return u"The name of the task file holds a null character."_s;
    // The other process has a current folder of its own.
    if (!fileName.startsWith(u'/'))
        return u"The task file is not named with its full path."_s;
    const QByteArray encoded = QFile::encodeName(fileName);
    if (encoded.size() >= PATH_MAX)
        return u"The name of the task file is too long."_s;
    for (const QByteArray& part : encoded.split('/'))
        if (part.size() > NAME_MAX)
            return u"The name of the task file is too long."_s;
    return QString();
}

TInstanceAnswer TSingleInstance::Send(TInstanceRequest request, const QString& fileName,
                                      QString* refusal) const
{
    if (FFolder.isEmpty())
        return anNoInstance;
    QLocalSocket socket;
    socket.connectToServer(SocketName());
    if (!socket.waitForConnected(ConnectWaitMs))
        return anNoInstance;
    socket.write(Frame(request, fileName));
    if (!socket.waitForBytesWritten(AnswerWaitMs))
        return anNoInstance;
    QByteArray buffer;
    quint32 number = 0;
    QString text;
    bool bad = false;
    while (!TakeFrame(buffer, number, text, bad)) {
        if (bad || !socket.waitForReadyRead(AnswerWaitMs))
            return anNoInstance;
        buffer += socket.readAll();
    }
    socket.disconnectFromServer();
    if (number == 1)
        return anTaken;
    if (refusal)
        *refusal = text;
    return anRefused;
}

bool TSingleInstance::LockHandOver(int waitMs)
{
    if (FFolder.isEmpty())
        return false;
    auto lock = std::make_unique<QLockFile>(LockFileName() + u".handover"_s);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(waitMs))
        return false;
    FHandOver = std::move(lock);
    return true;
}

void TSingleInstance::UnlockHandOver()
{
    FHandOver.reset();
}

// --- the decision

TStartDecision InitSingleInstance(TSingleInstance& instance, const TStartUpEnvironment& env,
                                  QStringList& passedArguments)
{
    const auto showError = env.ShowError ? env.ShowError : DefaultShowError;
    ReportMissingResponseFile = true;
    InstanceTaskFile.clear();
    StartFlags = PreScanCommandLine(env.Arguments, passedArguments);

    if (StartFlags & sfElevate) {
        const auto elevate = env.StartElevated ? env.StartElevated : DefaultStartElevated;
        QByteArray input;
        const QStringList elevated = ElevatedArguments(passedArguments, input);
        const bool started = elevate(elevated, input);
        input.fill('\0');
        if (started)
            return sdEnd;
    }

    if (StartFlags & (sfBatch | sfEdit | sfEndAction | sfIniGiven)) {
        if (StartFlags & sfEndAction)
            instance.Send(irClose, QString());
        return sdRun;
    }

    if (instance.BecomeFirst())
        return sdRun;
    if (!instance.LockHeldElsewhere()) {
        // No instance runs, and none could be made (no safe folder, no socket): this one runs
        // on its own.
        return sdRun;
    }

    const QString task = FirstTaskArgument(env.Arguments);
    if (!task.isEmpty())
        InstanceTaskFile = QFileInfo(task).absoluteFilePath();
    if (!InstanceTaskFile.isEmpty() && QFileInfo(InstanceTaskFile).isFile()
        && instance.LockHandOver(ConnectWaitMs)) {
        const QString ext = GetExt(InstanceTaskFile).toLower();
        int choice = 6;
        if (ext != u"rsj"_s && ext != u"cuj"_s && ext != u"vfj"_s) {
            InstanceTaskFile = NewExt(InstanceTaskFile, u"buj"_s);
            if (env.StartDialog)
                choice = env.StartDialog(ShortVersionTitle(), InstanceTaskFile);
        }
        if (choice == 6 || choice == 7) {
            QString refusal;
            const TInstanceAnswer answer = instance.Send(choice == 7 ? irSelectTask : irOpenTask,
                                                         InstanceTaskFile, &refusal);
            instance.UnlockHandOver();
            if (answer == anRefused)
                showError(u"The task could not be handed over to the running program:\n"_s
                          + InstanceTaskFile + u"\n"_s + refusal);
        } else {
            instance.UnlockHandOver();
            if (choice == 2)
                return sdEnd;
            StartFlags = sfRunHere;
            return sdRun;
        }
    }
    // A running instance that does not answer cannot show itself: this start then runs on its
    // own rather than end with nothing to show.
    if (StartFlags == 0 && instance.Send(irShowWindow, QString()) == anNoInstance)
        return sdRun;
    return sdEnd;
}

} // namespace qv
