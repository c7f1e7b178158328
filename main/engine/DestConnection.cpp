/*
 * Prepares the destination of a backup run and logs and mails what was found. ConnectDestination
 * adds up the amount of work, goes through the FTP or the local branch, lets SetRunMode set the
 * archive flags and the cycle subfolder, and has WriteMethodLines report the outcome. The result
 * travels in one TDestConnection, while the task's mode flags and the run's TotalSize and BaseDir
 * are changed in place. The order counts: SetRunMode extends the BaseDir the branch delivered, and
 * WriteMethodLines reads the time stamp from the extended folder. A branch that fails ends the
 * sequence before either runs.
 */
#include "engine/DestConnection.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/NumberUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/RunFtp.h"
#include "engine/TimeStampFile.h"
#include "platform/Gettext.h"
#include "platform/NetShares.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;

// The replies of "STAT" that carry a status.
bool IsStatusReply(int code)
{
    // Any other reply, such as 502 from a server without the command, leaves the status block out
    // of the log.
    return code == 211 || code == 212 || code == 213;
}

// A folder of "backupdir:" that replaces the destination instead of extending it.
bool IsAbsoluteDir(const QString& dir)
{
    return dir.startsWith(PathDelim);
}

// The total is in bytes or in files, as ConnectDestination summed it, so both places must test the
// same SizeProgress setting.
QString TotalText(qint64 total)
{
    if (ProgramSettings.ViewSettings.SizeProgress)
        return SizeToStr(total, false);
    // The count is capped before the cast, as a larger one would not fit an int: 3,000,000,000
    // files are shown as 2,147,483,647.
    return FileCountText(int(qMin<qint64>(total, std::numeric_limits<int>::max())), false);
}

} // namespace

// The FTP client is not among the arguments. While FFtp is null, ConnectFtp reports a failed
// connection and SetRunMode cannot create a cycle subfolder.
TDestConnector::TDestConnector(TTaskData& task, TRunState& state, TRunLog& log,
                               TRunProgressView& progress, TRunMail& mail, TDestFileOps& fileOps,
                               TMainWindowServices& mainWindow)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FMail(mail)
    , FFileOps(fileOps)
    , FMainWindow(mainWindow)
{
}

// The mode applies to the log only; the mail gets the line whatever the mode is.
void TDestConnector::Both(int mode, const QString& line)
{
    FMail.AddToMail(line);
    FLog.WriteToLog(mode, line);
}

// Keeps the result, its exit status and the main window's exit code in step. ErrorText is left as
// it is, so the caller sets it.
void TDestConnector::Fail(TDestConnection& r, int nr)
{
    // A cancelled prompt keeps its own, clearer result over the plain "not available".
    if (r.Result == dcOK)
        r.Result = dcNotAvailable;
    r.ExitStatus = exDestNotAvailable;
    FMainWindow.SetExitCode(exDestNotAvailable, nr);
}

TDestConnection TDestConnector::ConnectDestination(const TDestConnectionParams& params)
{
    TDestConnection r;
    // Fail replaces the result only while it is dcOK, so this start value is what lets the code of
    // a cancelled prompt survive.
    r.Result = dcOK;

    const bool bySize = ProgramSettings.ViewSettings.SizeProgress;
    FState.TotalSize = 0;
    for (const auto& dir : FTask.SourceDirs) {
        if (dir->Selected)
            FState.TotalSize += bySize ? dir->IBytes : dir->ICount;
    }
    FProgress.SetTotalAmount(TotalText(FState.TotalSize));

    // Only the FTP branch changes this text, by appending the backup folder, and it then becomes
    // BaseDir. A local run uses r.Path instead, which may differ from BaseDest after a share was
    // mapped to its mount folder.
    QString shownDest = params.BaseDest;
    const bool ok = FState.BuFtp ? ConnectFtp(params, r, shownDest) : ConnectLocal(params, r);

    if (!ok) {
        // ConnectFtp has already logged its cause and set ErrorText on each failing path, so only
        // the server line is added. ConnectLocal writes its cause to the log alone, so ErrorText
        // is set here.
        if (FState.BuFtp) {
            Both(1, u"  ==> "_s + SafeFormat(_("FTP server: %s"), {shownDest}));
        } else {
            const QString text
                = SafeFormat(_("Directory \"%s\" not available for backup!"), {r.Path});
            Both(1, u"  *** "_s + text);
            r.ErrorText = text;
        }
        Fail(r, params.Nr);
        // Takes back the status 1 that ConnectLocal sets; the early return needs this as much as
        // the normal path.
        FProgress.SetLockStatus(0);
        return r;
    }

    FState.BaseDir = FState.BuFtp ? shownDest : r.Path;
    // Starts as true because SetRunMode leaves it untouched when the run has no cycle subfolder.
    bool subDirOk = true;
    SetRunMode(params, r, subDirOk);
    WriteMethodLines(params, r);
    FProgress.SetLockStatus(0);

    // A missing cycle subfolder is an outcome of its own, with its own code and text; it does not
    // pass through Fail.
    if (!subDirOk) {
        Both(1,
             u"  *** "_s + SafeFormat(_("Could not create directory: \"%s\""), {FState.BaseDir}));
        r.ErrorText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {FState.BaseDir});
        r.Result = dcSubDirFailed;
    }
    return r;
}

// Asks for one password and changes pwd only when the dialog is confirmed. After a cancel the
// result already holds dcPasswordCancelled, which Fail keeps, and the caller has to stop before
// connecting.
bool TDestConnector::AskFtpPassword(const TDestConnectionParams& params, const QString& prompt,
                                    QString& pwd, TDestConnection& r, const QString& failText)
{
    QString typed;
    if (RunPasswordDialog(params.PromptPos, _("FTP connection"), prompt, false, typed) == mrOk) {
        pwd = typed;
        return true;
    }
    r.ErrorText = failText + u": "_s + _("password prompt canceled by user");
    r.Result = dcPasswordCancelled;
    Both(1, u"  *** "_s + r.ErrorText);
    return false;
}

// Runs in a fixed order: missing passwords, login, server details for the log, remote directory.
// Each failing path leaves ErrorText set, on which ConnectDestination relies.
bool TDestConnector::ConnectFtp(const TDestConnectionParams& params, TDestConnection& r,
                                QString& shownDest)
{
    if (!FFtp) {
        r.ErrorText = _("Connection to FTP server failed");
        Both(1, u"  *** "_s + r.ErrorText);
        return false;
    }
    TRunFtp& ftp = *FFtp;
    // The connection gets the passwords; the task keeps what it had stored.
    TFtpParams par = FTask.FtpPar;
    ftp.SetTempDir(ForcedDirOrDefault(ActiveTempDir, DefaultTempDir));

    // The first placeholder is the separator between the two halves: a space for the log, a line
    // break for the mail, which is then split there.
    const QString tlsMissing
        = _("Requested secure connection is not available%son connection with \"%s\"!");
    // Needed before the login, when TLS is not available at all, and after it, when the session
    // did not become secure. The later test asks TlsAvailable again so that one run does not
    // report both.
    const auto logTlsMissing = [&] {
        FLog.WriteToLog(1, u"  *** "_s + SafeFormat(tlsMissing, {u" "_s, par.Host}));
        // Two lines in the mail: a mail line shows every control character escaped.
        const QStringList mail
            = SafeFormat(tlsMissing, {u"\n"_s, EscapeControlChars(par.Host)}).split(u'\n');
        // The host is escaped before the split, so a line break in it cannot produce a third part,
        // which would be dropped. A part that is missing comes out of value() as an empty string.
        FMail.AddToMail(u"  *** "_s + mail.value(0));
        FMail.AddToMail(mail.value(1));
    };
    if (par.SecureMode >= 1) {
        if (ftp.TlsAvailable()) {
            FLog.WriteToLog(2, u"   => "_s + _("Using secure connection (TLS)"));
            // Trusting any server is the user's choice, but never a silent one.
            if (par.CertVerify == pvNone)
                FLog.WriteToLog(2 + LogWarningFlag,
                                u"   => "_s
                                    + _("Warning: the certificate of the FTP server is not "
                                        "checked"));
        } else {
            logTlsMissing();
        }
    }
    ftp.SetLogName(AddPath(GetLogDir(), u"QvFtp.log"_s));

    bool ok = true;
    // A password is asked for only when a user name is set; without one the login is anonymous and
    // needs no prompt.
    if (!par.Username.isEmpty() && par.Password.isEmpty()) {
        const QString prompt = SafeFormat(
            _("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
            {par.Host, par.Port, par.Username});
        ok = AskFtpPassword(params, prompt, par.Password, r, _("Connection to FTP server failed"));
    }
    // Skipped when the first prompt was cancelled, so that the user is not asked twice for a
    // connection that will not be made.
    if (ok && par.Proxy.Mode != 0 && !par.Proxy.Username.isEmpty()
        && par.Proxy.Password.isEmpty()) {
        const QString prompt = SafeFormat(
            _("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
            {par.Proxy.Server, par.Proxy.Port, par.Proxy.Username});
        ok = AskFtpPassword(params, prompt, par.Proxy.Password, r,
                            _("Connection to FTP proxy server failed"));
    }

    FProgress.SetDestination(shownDest);
    FProgress.SetPrompt(_("Trying to connect to FTP server"));
    FProgress.Refresh();
    if (!ok)
        return false;

    // Has to follow the prompts, which test for an empty user name: filled in earlier, an
    // anonymous login would ask for a password.
    if (par.Username.isEmpty())
        par.Username = u"anonymous"_s;
    ftp.SetParams(par);
    // The address is built from the stored parameters and not from par, so a password typed into a
    // prompt cannot be part of it.
    FLog.WriteToLog(
        2, u"   => "_s + _("Trying to connect to FTP server") + u": "_s + FtpUrl(FTask.FtpPar));
    // At least one attempt is made, even when the setting is 0 or negative.
    if (!ftp.DoConnect(std::max(1, par.ConnAttempts))) {
        r.ExitStatus = exDestNotAvailable;
        FMainWindow.SetExitCode(exDestNotAvailable, params.Nr);
        FProgress.SetPrompt(_("Connection to FTP server failed"));
        FMail.AddToMail(u"  *** "_s + _("Connection to FTP server failed"));
        FLog.WriteToLog(1,
                        u"  *** "_s + _("Connection to FTP server failed") + u" ("_s
                            + ftp.LastErrorText() + u')');
        r.ErrorText = _("Connection to FTP server failed");
        return false;
    }

    // A server that declined TLS where it was only asked for leaves the session in clear.
    if (par.SecureMode >= 1 && ftp.TlsAvailable() && !ftp.IsSecure())
        logTlsMissing();
    FProgress.SetPrompt(_("Connection to FTP server established"));
    FLog.WriteToLog(2, u"   => "_s + _("Connection to FTP server established"));
    FLog.WriteToLog(2, u"   => "_s + _("User name: ") + par.Username);
    // The reply to STAT serves nothing but the log, so the command is sent only when the log is
    // detailed enough to show it.
    if (FLog.CurrentLogMode() >= 3) {
        if (ftp.GreetingCode() == 220) {
            FLog.WriteToLog(3, u"   => "_s + _("FTP welcome message:"));
            for (const QString& line : ftp.GreetingText())
                FLog.WriteToLog(3, Blanks6 + line);
        }
        QStringList reply;
        const int code = ftp.SendCmd(u"STAT"_s, reply);
        if (IsStatusReply(code)) {
            FLog.WriteToLog(3, u"   => "_s + _("FTP status query:"));
            FLog.WriteToLog(3, Blanks6 + _("Response code: ") + QString::number(code));
            for (const QString& line : reply)
                FLog.WriteToLog(3, Blanks6 + line);
        }
        FLog.WriteToLog(3, u"   => "_s + _("Supported features: ") + ftp.Capabilities());
    }
    FProgress.Refresh();

    QString dir = ExpandPlaceholders(par.Directory, params.FirstSourceLabel, FTask.BackupCount);
    // Reports the last reply code of the server, so it must be called before another command
    // replaces that code.
    const auto dirError = [&](const QString& failed) {
        FLog.WriteErrorToLog(
            1, u"B"_s, SafeFormat(_("Could not create directory: \"%s\""), {failed}),
            _("Response code: ") + QString::number(ftp.LastReplyCode()), QString());
        r.ErrorText = SafeFormat(_("Could not create directory:\r\n\"%s\""), {failed});
    };
    if (!ftp.SetRemoteDir(dir)) {
        FMail.AddToMail(u"  *** "_s + SafeFormat(_("Could not create directory: \"%s\""), {dir}));
        dirError(dir);
        return false;
    }
    if (params.BuDir.isEmpty()) {
        FLog.WriteToLog(3, Blanks6 + u"=> "_s + _("Directory") + u": "_s + dir);
    } else {
        if (IsAbsoluteDir(params.BuDir)) {
            // The folder is only reported: dir and shownDest stay as they are, and the run goes on
            // with the base directory.
            FLog.WriteToLog(1,
                            u"  *** "_s + _("Invalid FTP destination directory: ") + params.BuDir);
        } else {
            dir = dir + u'/' + params.BuDir;
            // Keeps one slash between the parts: a text ending in "x/" and one ending in "x" both
            // become "x/set1" for the folder "set1".
            shownDest = (shownDest.endsWith(u'/') ? shownDest : shownDest + u'/') + params.BuDir;
        }
        if (!ftp.ForceDir(dir)) {
            dirError(dir);
            return false;
        }
        FLog.WriteToLog(3, u"   => "_s + _("Directory") + u": "_s + dir);
    }
    // Taken from the client after the change of directory, not from the text that was asked for.
    // SetRunMode reads it again when it goes down into a cycle subfolder.
    r.FtpDir = ftp.CurrentDir();
    return true;
}

// GetDriveLabel serves as the readiness test; the label itself is not used. With prompting the
// loop runs until the drive is ready or the user gives up, and stepError is written only in the
// latter case or without prompting.
bool TDestConnector::WaitForMedium(const QString& path, bool mediaPrompting, QString& stepError)
{
    QString label;
    bool ready = GetDriveLabel(path, label);
    if (!ready && mediaPrompting) {
        const QString msg
            = SafeFormat(_("Drive \"%s\" not ready!\r\nPlease insert medium!"), {path});
        while (!ready && RetryDialog(msg))
            ready = GetDriveLabel(path, label);
    }
    if (!ready)
        stepError = SafeFormat(_("Drive \"%s\" not ready!"), {path});
    return ready;
}

// ResolveVolumePath decides the way: 1 has the path tested directly, 0 has it handled by its kind.
// Any other value leaves ok false and stepError empty, so that only the general message of
// ConnectDestination appears.
bool TDestConnector::ConnectLocal(const TDestConnectionParams& params, TDestConnection& r)
{
    QString path = params.BaseDest;
    if (!params.BuDir.isEmpty())
        path = IsAbsoluteDir(params.BuDir) ? params.BuDir
                                           : AddTrailingDelimiter(path) + params.BuDir;
    FProgress.SetLockStatus(1);
    const QString firstSource = FTask.SourceDirs.empty() ? QString() : FTask.SourceDirs[0]->SPath;
    QString stepError;
    const QString cannotWrite = _("Could not write to path \"%s\"!");
    bool ok = false;
    bool shareWithAccount = false;

    QString volume;
    const int resolved = ResolveVolumePath(path, volume, params.MediaPrompting);
    if (resolved == 1) {
        ok = TestDestWritable(path, firstSource, FTask.DestMode, FTask.DriveId);
        if (!ok)
            stepError = SafeFormat(cannotWrite, {path});
        r.PathKind = GetPathKind(path);
    } else if (resolved == 0) {
        int kind = GetPathKind(path);
        bool reconnected = false;
        if (kind == pkNotAvailable) {
            reconnected = ReconnectNetPath(path);
            ok = reconnected;
            // The kind is read again, as a path that was reconnected may now be a network path and
            // then has to go through the account handling below.
            kind = GetPathKind(path);
        }
        switch (kind) {
        case pkNetwork: {
            // Account and password are chosen by the same test, so that the name of one account is
            // never paired with the password of the other.
            const QString user = FTask.CmdAccount.isEmpty() ? FTask.UserAccount : FTask.CmdAccount;
            QString pwd = FTask.CmdAccount.isEmpty() ? FTask.UserPwd : FTask.CmdPassword;
            ok = true;
            // A WaitValue other than 0 rules out the prompt; ConnectNetPath then gets the empty
            // password and false as its last argument.
            if (!user.isEmpty() && pwd.isEmpty() && params.WaitValue == 0) {
                const QString prompt = SafeFormat(
                    _("Network connection to \"%s\" for user \"%s\" requires a password!"),
                    {path, user});
                ok = AskUnicodePassword(CenterOnMainForm, params.Title, prompt, pwd);
                if (!ok) {
                    stepError = SafeFormat(
                        _("Network connection to \"%s\": password prompt canceled by user"),
                        {path});
                    r.Result = dcPasswordCancelled;
                }
            }
            if (ok) {
                const int rc = ConnectNetPath(path, CurrentUserName, MakeUserAccount(user, pwd),
                                              false, params.WaitValue == 0);
                // Only the low 16 bits decide: 0x10000 counts as connected, 0x10005 as failed.
                ok = (rc & 0xFFFF) == 0;
                if (ok && path.startsWith(UncPrefix)) {
                    // A share is written through the folder where it is mounted, never as a
                    // local path of that name.
                    const QString local = NetShares().LocalPath(path);
                    // A share that connected but has no local folder counts as a failure, although
                    // rc may be 0.
                    ok = !local.isEmpty();
                    if (ok)
                        path = local;
                }
                // When rc is 0, the share had no local folder, and the bad network path error
                // supplies the text in place of the missing code.
                if (!ok)
                    stepError = _("Error connecting to network resource: ")
                        + SystemErrorText(quint32(rc != 0 ? rc : int(ERROR_BAD_NETPATH)));
                QString connectedUser;
                shareWithAccount = ok && GetConnectedUser(connectedUser);
            }
            break;
        }
        case pkNotAvailable:
            // After a reconnection that left the path unavailable, a prompt for a medium would not
            // help. stepError stays empty here, so the log gets no separate cause.
            if (reconnected || !params.MediaPrompting) {
                ok = false;
            } else {
                ok = WaitForMedium(path, true, stepError);
            }
            break;
        case pkNoDrive:
            // A path without a drive is taken relative to the current directory, and it is the
            // joined path that is tested and returned.
            path = AddPath(QDir::currentPath(), path);
            ok = TestDestWritable(path, firstSource, FTask.DestMode, FTask.DriveId);
            if (!ok)
                stepError = SafeFormat(cannotWrite, {path});
            break;
        case pkRemovable:
            // Only readiness is checked here; whether the folder can be written to shows in
            // CreateDestDir below.
            ok = WaitForMedium(path, params.MediaPrompting, stepError);
            break;
        default:
            ok = TestDestWritable(path, firstSource, FTask.DestMode, FTask.DriveId);
            if (!ok)
                stepError = SafeFormat(cannotWrite, {path});
            break;
        }
        // Read again because path may by now be a mount folder or a joined path. WriteVolumeLines
        // picks the volume name by this kind.
        r.PathKind = GetPathKind(path);
    }
    // Set on failure too, as ConnectDestination names this path in its message.
    r.Path = path;

    // Runs only for a destination that passed its checks so far, and can still turn the success
    // into a failure.
    if (ok && !FFileOps.CreateDestDir(path, false)) {
        ok = false;
        stepError = SafeFormat(cannotWrite, {path});
    }
    if (!stepError.isEmpty())
        FLog.WriteToLog(1, u"  *** "_s + stepError);
    if (ok) {
        // Must precede WriteVolumeLines, which logs this file system.
        FTask.TargetType = GetFileSystem(path);
        WriteVolumeLines(r, shareWithAccount);
    }
    return ok;
}

void TDestConnector::WriteVolumeLines(const TDestConnection& r, bool shareWithAccount)
{
    QString volume;
    if (r.PathKind == pkNetwork) {
        // The connected share is the better name; without one the drive part of the path takes its
        // place.
        volume = GetConnectedNetPath();
        if (volume.isEmpty())
            volume = ExtractFileDrive(r.Path);
    } else {
        volume = GetVolumeLabel(r.Path);
    }
    // The separator follows a name only, so the line for an unnamed volume begins with the free
    // space.
    if (!volume.isEmpty())
        volume += u" - "_s;
    volume += SizeToStr(PathDiskFree(r.Path), false) + _(" free of ")
        + SizeToStr(PathDiskSize(r.Path), false);
    Both(1, u"  "_s + _("Destination volume: ") + volume);
    FLog.WriteToLog(2, u"  "_s + _("File system: ") + FileSystemLogName(r.Path, FTask.TargetType));
    QString user;
    // The flag alone is not enough, as the name is asked for again here. If none comes back, the
    // line for the local user is written.
    if (shareWithAccount && GetConnectedUser(user))
        FLog.WriteToLog(1, u"  ==> "_s + SafeFormat(_("Connected as \"%s\""), {user}));
    else
        FLog.WriteToLog(2, u"  "_s + UserNameText());
}

// A run with Nr below 1 follows SpecMode and gets no cycle subfolder; any other run gets one when
// StepMode is 1 or more. The parameter ok is written only when a subfolder is created, so the
// caller must preset it to true.
void TDestConnector::SetRunMode(const TDestConnectionParams& params, TDestConnection& r, bool& ok)
{
    const TSchedule& s = params.Schedule;
    if (params.Nr < 1) {
        if (params.SpecMode >= 1) {
            // SpecMode 1 only resets the archive bit, 2 only selects by it, and 3 does both. From
            // 2 on ClearDest is set as well when DestMode is below 4; otherwise it keeps the
            // task's value.
            FTask.UseArch = params.SpecMode == 2 || params.SpecMode == 3;
            FTask.ArchBit = params.SpecMode == 1 || params.SpecMode == 3;
            if (params.SpecMode >= 2 && FTask.DestMode < 4)
                FTask.ClearDest = true;
        }
        return;
    }
    if (s.StepMode < 1)
        return;
    // With "BD03" as the base name, a full run gets "BD03F" and the others "BD03D" or "BD03I", so
    // the kinds of run never share a folder.
    QString sub = CycleSubFolder(s);
    if (s.SchedMode != smNormal) {
        if (params.FullRun) {
            // Must look at UseArch before the next line clears it: ClearDest is dropped only for a
            // task that selected by archive bit.
            if (FTask.UseArch)
                FTask.ClearDest = false;
            FTask.UseArch = false;
            FTask.ArchBit = true;
            sub += u'F';
        } else {
            FTask.ClearDest = FTask.DestMode < 4;
            FTask.UseArch = true;
            // A differential run leaves the archive bits set, so the files changed since the last
            // full run are selected again next time. The other kind resets them and next time
            // finds only newer changes.
            FTask.ArchBit = !params.DiffCycle;
            sub += params.DiffCycle ? u'D' : u'I';
        }
    }
    if (FState.BuFtp) {
        // The bare name is resolved from the directory in which ConnectFtp left the session.
        // Without a client the step fails.
        ok = FFtp && FFtp->ForceDir(sub);
        if (ok) {
            r.FtpDir = FFtp->CurrentDir();
            FState.BaseDir
                = (FState.BaseDir.endsWith(u'/') ? FState.BaseDir : FState.BaseDir + u'/') + sub;
        }
    } else {
        // BaseDir is extended before the attempt, so the message for a failure names the folder
        // that could not be created.
        FState.BaseDir = AddTrailingDelimiter(FState.BaseDir) + sub;
        ok = FFileOps.CreateDestDir(FState.BaseDir, false);
    }
    r.CycleText = u" ("_s + CyclePositionText(s) + u')';
}

void TDestConnector::WriteMethodLines(const TDestConnectionParams& params, TDestConnection& r)
{
    const QString caption = _("Backup mode");
    QString text = caption + u": "_s;
    if (FTask.DestMode < 4)
        text += params.ModeText + _(" to ") + u'"' + FState.BaseDir + u'"';
    else
        text += _("Create new zip archives");
    // The old time stamp is wanted only when ClearDest is set. BaseDir already includes the cycle
    // subfolder, so the stamp comes from the folder of this very cycle position; without an FTP
    // client it is 0.
    if (FTask.ClearDest)
        r.PrevTimeStamp
            = FState.BuFtp ? (FFtp ? ReadFtpTimeStamp(*FFtp) : 0) : ReadTimeStamp(FState.BaseDir);
    Both(1, u"  "_s + text);

    // The second line appears only from log mode 3 on, although it is written with mode 1. A run
    // with ClearDest set has none, nor has one with a BackupMode other than 0 while DestMode is
    // below 4.
    if (FLog.CurrentLogMode() < 3 || FTask.ClearDest
        || (params.BackupMode != 0 && FTask.DestMode < 4))
        return;
    QString line;
    if (FTask.UseArch) {
        line = _("Archive bit:") + u' ' + _("Use");
        if (FTask.ArchBit)
            line += u" + "_s + _("Reset");
        if (FTask.OnlyArch)
            line += u" ("_s + _("Only files with archive bit set") + u')';
    } else if (FTask.DestMode < 4) {
        line = _("Compare timestamps");
        if (FTask.ArchBit)
            line += u" ("_s + _("Archive bit:") + u' ' + _("Reset") + u')';
    }
    // The line stays empty for new zip archives without archive bit selection. The indent puts it
    // under the text above: two blanks, 11 letters of "Backup mode" and ": " make 15 columns,
    // which is the caption's size plus 4.
    if (!line.isEmpty())
        FLog.WriteToLog(1, QString(caption.size() + 4, u' ') + line);
}

// The folder tested depends on the mode. For a first source with the relative path "home/docs",
// modes 1 and 7 test that path below base, mode 3 only its last folder below base, and modes 2, 4
// and 5 base itself. Other modes test the folder named after the drive.
bool TestDestWritable(const QString& base, const QString& firstSource, int destMode,
                      const QString& driveId)
{
    QString drive;
    QString rel;
    // A source that cannot be split leaves no relative path, which makes modes 1 and 7 fall back
    // to base.
    if (!SplitDrivePath(firstSource, drive, rel))
        rel.clear();
    QString dir;
    if (destMode == 2 || destMode == 4 || destMode == 5
        || ((destMode == 1 || destMode == 7) && rel.isEmpty()))
        dir = base;
    else if (destMode == 3)
        dir = AddPath(base, ExtractLastDir(rel));
    else if (destMode == 1 || destMode == 7)
        dir = AddPath(base, rel);
    else
        dir = AddTrailingDelimiter(base) + DriveDirName(driveId, drive);
    return CanWriteToDirectory(dir);
}

// The width follows the length of the cycle, so the names of one cycle sort in order: position 3
// of 14 gives "BD03", position 3 of 100 gives "BD003".
QString CycleSubFolder(const TSchedule& schedule)
{
    return (schedule.StepMode == 1 ? u"BD"_s : u"BW"_s)
        + IntToStrZero(schedule.AktZyk, schedule.NumZyk >= 100 ? 3 : 2);
}

QString CyclePositionText(const TSchedule& schedule)
{
    if (schedule.StepMode != 1)
        return _("week") + u' ' + QString::number(schedule.AktZyk);
    // Weekday names fit only a cycle of whole weeks; a cycle of 10 days just shows the number of
    // the day.
    if (schedule.NumZyk % 7 != 0)
        return _("day") + u' ' + QString::number(schedule.AktZyk);
    // AktZyk counts from 1. Position 10 of 14 gives 9 % 7 + 1 = 3, the third day name, and below 9
    // / 7 + 1 = 2, so the text is "2. " and that name.
    const QString day = GetLongDayName((schedule.AktZyk - 1) % 7 + 1);
    if (schedule.NumZyk == 7)
        return day;
    return QString::number((schedule.AktZyk - 1) / 7 + 1) + u". "_s + day;
}

} // namespace qv
