// The start of the main program before its windows: the pre-scan of the command line into start
// flags, the elevated restart, and the protocol that keeps one interactive instance per user (a
// lock file and a local socket in the user's runtime folder; a later start hands its task file
// to the running instance and ends).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;

namespace qv {

// What the pre-scan of the command line found, combined with |.
enum TStartFlag : unsigned {
    sfBatch = 1,
    sfAuto = 2,
    sfIniGiven = 4,
    // Never set by the pre-scan: a later start whose start dialog answered "Start backup".
    sfRunHere = 8,
    sfEndAction = 16,
    sfEdit = 32,
    sfElevate = 64,
};
using TStartFlags = unsigned;

// The flags of this process, set once at start-up and read by the start timer and the windows.
extern TStartFlags StartFlags;
// The first task argument of a later instance (as handed over: a full name).
extern QString InstanceTaskFile;

// Whether Argument is a switch for the pre-scan: the switch rule of the command line
// (TCommandLineParser::IsSwitchArgument, so "/home/u/x.buj" is a file), and "/elevate", which
// only the pre-scan knows.
bool IsStartSwitch(const QString& argument);
// Sets the flags Argument stands for and gives it back to be passed on; empty for "/elevate",
// which a restarted program must not see again.
QString ClassifyStartArgument(const QString& argument, TStartFlags& flags);
// The flags of every argument in order, the lines of a response file "@name" each as one
// argument; PassedArguments receives what the classification gave back (response files read,
// "/elevate" left out), as a list, so that no name is split at its blanks.
TStartFlags PreScanCommandLine(const QStringList& arguments, QStringList& passedArguments);
// The first argument that is neither a switch nor a response file; empty when there is none.
QString FirstTaskArgument(const QStringList& arguments);
// The arguments of an elevated restart: every "/user:" keeps its name and loses its password,
// which goes into Input (one line) together with the password of the program's variable,
// since pkexec passes on no environment. No password reaches a command line.
QStringList ElevatedArguments(const QStringList& arguments, QByteArray& input);
// "<internal name> <version less its last group>", from the executable's version record:
// "Quillon 6.4" without one.
QString ShortVersionTitle();
// The same from a version record's internal name and version; Read false when there was none.
QString ShortVersionTitleOf(const QString& internalName, const QString& version, bool read);

// Requests of the protocol. The numbers of the task hand-over are its flag.
enum TInstanceRequest : quint32 {
    irOpenTask = 0, // open the task file by its type
    irSelectTask = 1, // select the task on the backup page
    irClose = 16, // the close request of a batch run with an end action (ignored)
    irShowWindow = 3011, // show the main window
};

// How a request to the running instance went.
enum TInstanceAnswer : int {
    anTaken = 0,
    // The running instance answered that it cannot take the request (Refusal says why).
    anRefused = 1,
    // No instance answered.
    anNoInstance = 2,
};

// The endpoint of one user's running instance (the first instance owns it for as long as its
// process lives) and the client side that later starts use.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    // Folder: where the lock file and the socket lie; empty: InstanceFolder().
    explicit TSingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // $XDG_RUNTIME_DIR when it is our own folder that no one else may write to, else the private
    // temporary folder; empty when neither is safe.
    static QString InstanceFolder();
    // "Quillon-<uid>" and "Quillon-<uid>.socket" in the folder.
    QString LockFileName() const;
    QString SocketName() const;

    // Takes the lock and opens the endpoint: true when this process is now the first instance.
    // A lock file whose owner is gone is taken over, and an old socket file is removed.
    bool BecomeFirst();
    bool IsFirst() const { return FServer != nullptr; }
    // Whether another process holds the lock.
    bool LockHeldElsewhere() const;
    // Releases the endpoint and the lock.
    void Done();

    // --- the first instance's side
    using TTaskReceiver = std::function<void(int flag, const QString& fileName)>;
    // Takes the handed-over task files; until one is set a hand-over is refused.
    void SetTaskReceiver(TTaskReceiver receiver) { FReceiver = std::move(receiver); }
    void SetShowHandler(std::function<void()> handler) { FShowHandler = std::move(handler); }

    // --- a later start's side
    // Sends a request to the running instance and waits for its answer (blocks; the running
    // instance answers from its event loop). Refusal receives the reason of a refusal.
    TInstanceAnswer Send(TInstanceRequest request, const QString& fileName,
                         QString* refusal = nullptr) const;

    // The serialised hand-over: a later start holds it from before its start dialog until the
    // task is handed over, so that a third start meanwhile waits. False when it was not got
    // within WaitMs.
    bool LockHandOver(int waitMs);
    void UnlockHandOver();

    // Why a name cannot be taken by a running instance; empty when it can.
    static QString CheckHandedName(const QString& fileName);

private:
    void NewConnection();
    void ReadRequest(QLocalSocket* socket);
    void Answer(QLocalSocket* socket, bool taken, const QString& text);
    bool ListenOnSocket();
    bool TakeOverStaleLock();

    QString FFolder;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLockFile> FHandOver;
    QLocalServer* FServer = nullptr;
    TTaskReceiver FReceiver;
    std::function<void()> FShowHandler;
};

// What the start-up decision takes from outside; tests give their own.
struct TStartUpEnvironment
{
    QStringList Arguments;
    // The start dialog of a later start for a backup task: 1 start, 6 edit, 2 cancel,
    // 7 main window. Empty: the task is handed over for opening.
    std::function<int(const QString& title, const QString& taskName)> StartDialog;
    // Starts the program again with root rights, Input on its standard input; true when it was
    // started. Empty: through pkexec (StartElevated).
    std::function<bool(const QStringList& arguments, const QByteArray& input)> StartElevated;
    // Shows an error of the start-up; empty: the error box.
    std::function<void(const QString& msg)> ShowError;
};

// The outcome of the start-up decision.
enum TStartDecision {
    // Go on with the start (as the first instance when Instance.IsFirst()).
    sdRun,
    // End now: the elevated program or the running instance took over, or the user cancelled.
    sdEnd,
};

// Pre-scan, elevated restart and the single-instance decision, in this order; sets StartFlags
// and InstanceTaskFile. PassedArguments receives the arguments the program goes on with.
// Never raises: when the protocol cannot be used the program simply runs.
TStartDecision InitSingleInstance(TSingleInstance& instance, const TStartUpEnvironment& env,
                                  QStringList& passedArguments);

} // namespace qv
