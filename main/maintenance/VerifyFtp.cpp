#include "maintenance/VerifyFtp.h"

#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyRuns.h"
#include "maintenance/VerifySettings.h"
#include "restore/FtpPass.h"
#include "restore/FtpRun.h"
#include "restore/RestoreSetup.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "services/ExtFtp.h"
#include "services/FtpPaths.h"
#include "services/FtpThreads.h"
#include "task/FtpParams.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"V"_s;
const QString Stars = u"  *** "_s;
const QString Arrow = u"      => "_s;
// A server can list a folder that holds itself ("loop -> ."): the walk goes no deeper.
constexpr int MaxFtpDepth = 256;

bool EndsWith(const QString& name, QStringView ext)
{
    return name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive);
}

// How a listed file is compared: the name of its reference file and how the stored form is
// read. With "Examine compressed single files" a ".gz", ".gze" or ".zip" is unpacked (".gze"
// also decrypted); an ".enc" is always decrypted, whatever the local switch for ".enc" says.
struct TFtpForm
{
    QString RefName;
    bool Compressed = false;
    bool Zipped = false;
    bool Encrypted = false;
};

TFtpForm FormOf(const QString& name, bool unpack)
{
    TFtpForm f;
    if (unpack && (EndsWith(name, u".gz") || EndsWith(name, u".gze") || EndsWith(name, u".zip"))) {
        f.Compressed = true;
        f.Zipped = EndsWith(name, u".zip");
        f.Encrypted = EndsWith(name, u".gze");
        f.RefName = DelExt(name);
    } else {
        f.Encrypted = EndsWith(name, u".enc");
        f.RefName = f.Encrypted ? DelExt(name) : name;
    }
    return f;
}

// Time stamps and link descriptions of the backup are no backed-up files.
bool IsBackupHousekeeping(const QString& name, const QString& refName)
{
    return name.compare(u"$TimeStamp.qvu"_s, Qt::CaseInsensitive) == 0
        || GetExt(refName).compare(u"qvlink"_s, Qt::CaseInsensitive) == 0;
}

// The file takes part in the run: age, the user's filter on the reference name.
bool Passes(TVerifyEngine& engine, const QString& name, const TFtpForm& form,
            const TFtpFileInfo& info, int ageKind, quint32 ageLimit)
{
    return !IsBackupHousekeeping(name, form.RefName)
        && TVerifyEngine::MatchesAge(ageKind, ListedUnixTime(&info), ageLimit)
        && engine.RFilter.MatchesFilter(form.RefName);
}

int Depth(const QString& subRemote)
{
    return subRemote.isEmpty() ? 0 : int(subRemote.count(u'/')) + 1;
}

// The connection stands (again) in Dir; a reconnect shows the certificate of the run or fails
// in the handshake.
bool ConnectionHolds(TExtFtp& ftp, const QString& dir)
{
    return ftp.ReConnect(dir, true, true);
}

void LogConnectionLost(TVerifyEngine& engine, TVerifyCounters& counters)
{
    engine.Progress().WriteStatus(2, _("FTP connection lost!"));
    engine.Log().WriteErrorToLog(1, GroupCode, _("FTP connection lost!"), engine.FTP->IndyError(),
                                 QString());
    // Files were left unverified: the run failed, whoever stopped it.
    ++counters.ErrorCount;
}

// Back in Parent after a level below it, also when the server's CDUP went elsewhere; false when
// the client stands elsewhere all the same.
bool ReturnTo(TExtFtp& ftp, const QString& parent)
{
    (void)ftp.ChangeOneDirUp();
    if (!parent.isEmpty() && ftp.CurrentDir() != parent)
        (void)ftp.ChangeToDir(parent);
    return parent.isEmpty() || ftp.CurrentDir() == parent;
}

// The client did not come back to Dir after a level below it: what is left of Dir cannot be
// verified from where it stands.
void LogNotBack(TVerifyEngine& engine, TVerifyCounters& counters, const QString& dir)
{
    engine.Log().WriteErrorToLog(
        1, GroupCode,
        SafeFormat(_("Could not change to FTP directory: \"%s\""), {EscapeControlChars(dir)}),
        engine.FTP ? engine.FTP->IndyError() : QString(), QString());
    ++counters.ErrorCount;
}

// The counting pass of a comparison that starts where the client stands; false (one error)
// when the client could not come back there afterwards, so that nothing is compared from
// elsewhere.
bool CountHere(TVerifyEngine& engine, TVerifyCounters& counters, int ageKind, quint32 ageLimit)
{
    TExtFtp& ftp = *engine.FTP;
    const QString here = ftp.CurrentDir();
    engine.TotalFiles = CountFtpFiles(engine, QString(), ageKind, ageLimit);
    if (ftp.CurrentDir() == here || (ftp.ChangeToDir(here) && ftp.CurrentDir() == here))
        return true;
    LogNotBack(engine, counters, here);
    return false;
}

QString DecryptionFailedPrompt()
{
    return _("The password entered for\r\n%s\r\nis invalid! Please try again!");
}

// Compares one listed file that passed the selection; the hint of its outcome. Lost: the
// connection was gone before the comparison (the run is stopped).
QString VerifyFtpFile(TVerifyEngine& engine, const QString& name, const TFtpForm& form, qint64 size,
                      const QString& remoteDir, const QString& localDir, const QString& relName,
                      TVerifyCounters& counters, bool& lost)
{
    TExtFtp& ftp = *engine.FTP;
    const TVerifyOptions& o = engine.Options();
    const QString refFile = AddTrailingDelimiter(localDir) + form.RefName;
    const TVerifyFileKind kind = form.Compressed ? vkCompressed
        : form.Encrypted                         ? vkEncrypted
                                                 : vkPlain;
    QString prompt = _("To verify encrypted file:\r\n%s\r\nrequires a password!");
    const int bufSize = std::max(ProgramSettings.CopySettings.FTPBufferSize,
                                 ProgramSettings.CopySettings.BufferSize);
    // A file whose name does not say it is encrypted (a ".gz" holding encrypted data) needs the
    // password once its decryption failed without one.
    bool needPassword = false;
    for (;;) {
        if (!XlFileExists(refFile)) {
            engine.LogReferenceMissing(counters, kind, 6, relName, refFile);
            return _("not verified - reference file not found");
        }
        // Once a zip archive of the run proved encrypted, the later ones are tried with the
        // password first.
        const bool withPassword = form.Encrypted || needPassword || (form.Zipped && engine.ZipEnc);
        if (withPassword) {
            const TPasswordAnswer answer = engine.FilePassword(prompt, relName);
            if (answer != pwCompare) {
                engine.LogSkipped(counters, relName, answer == pwSkip);
                return _("was skipped");
            }
            if (!engine.Decryption)
                engine.MakeDecryption(0);
        }
        if (!ConnectionHolds(ftp, remoteDir)) {
            LogConnectionLost(engine, counters);
            engine.Progress().SetStopped(true);
            lost = true;
            return QString();
        }
        const auto compare = [&](bool decrypt, QString& errText) {
            engine.Progress().UpdatePrompt(ssFile, QString(), name, size);
            auto worker = std::make_unique<TCompareFtpThread>(
                &ftp, name, refFile, size, decrypt ? engine.Decryption.get() : nullptr,
                form.Compressed, form.Zipped, true, bufSize, QThread::NormalPriority);
            return engine.RunFtpCompareThread(std::move(worker), errText);
        };
        const bool decrypt = withPassword && engine.Decryption;
        QString errText;
        int code = compare(decrypt, errText);
        // An archive that is not encrypted after all fails the decryption: it is compared as
        // it is.
        if (decrypt && !form.Encrypted && FileErrorIndex(code) == feDecrypt)
            code = compare(false, errText);
        if (FileErrorIndex(code) == feDecrypt) {
            engine.CryptPwd.clear();
            engine.Decryption.reset();
            if (form.Zipped)
                engine.ZipEnc = true;
            // The next round asks for the password also when the name did not say so.
            needPassword = true;
            // Only a password that was tried can have been wrong.
            if (decrypt)
                prompt = DecryptionFailedPrompt();
            // A fixed password is tried once: after it failed the file fails; a password
            // typed in may be typed again.
            if (!engine.Stopped() && (o.DefPwd.isEmpty() || !decrypt))
                continue;
        }
        if (code == 0) {
            engine.LogVerified(relName, size, refFile);
            return _("was verified");
        }
        if (FileErrorIndex(code) == feCancelled)
            return QString();
        engine.LogFailed(counters, 1, code, relName, errText,
                         Arrow + _("Verification failed") + u": "_s + refFile);
        return _("verification failed");
    }
}

// The drive folders of the remote directory: inside one, the volume it names; otherwise each
// drive folder directly in it with the root of its volume. False when nothing was compared.
bool CompareWithSource(TVerifyEngine& engine, const QString& remoteDir, int ageKind,
                       quint32 ageLimit, TVerifyCounters& counters)
{
    TExtFtp& ftp = *engine.FTP;
    const TVerifyOptions& o = engine.Options();
    TRunLog& log = engine.Log();
    const QStringList parts = IncludeTrailingSlash(remoteDir).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString drive = DriveLetterFromId(parts[i], o.DriveIdent);
        if (drive.isEmpty())
            continue;
        // The first drive folder decides: a deeper folder of that name is only a folder.
        const QString mount = FindDriveByName(drive);
        if (mount.isEmpty()) {
            log.WriteToLog(1,
                           Stars
                               + SafeFormat(_("The volume \"%s\" is not mounted"),
                                            {EscapeControlChars(drive)}));
            return false;
        }
        const QStringList rest = parts.mid(i + 1);
        for (const QString& r : rest)
            if (IsUnsafeServerName(r))
                return false;
        const QString source
            = rest.isEmpty() ? AddTrailingDelimiter(mount) : AddPath(mount, rest.join(u'/'));
        if (!ftp.ChangeToDir(remoteDir))
            return false;
        LogComparePair(engine, FtpUrlWithPath(o.FtpPar, remoteDir), source, false);
        // Also when nothing was counted: a folder the count could not list is an error there.
        if (CountHere(engine, counters, ageKind, ageLimit))
            VerifyFtpFiles(engine, source, QString(), QString(), ageKind, ageLimit, counters);
        return true;
    }

    TDirectoryList dirs;
    if (!ftp.GetDirList(dirs))
        return false;
    const QString here = ftp.CurrentDir();
    bool compared = false;
    for (int i = 0; i < dirs.Count(); ++i) {
        const QString d = dirs.Strings(i);
        if (IsUnsafeServerName(d))
            continue;
        const QString drive = DriveLetterFromId(d, o.DriveIdent);
        if (drive.isEmpty())
            continue;
        const QString mount = FindDriveByName(drive);
        if (mount.isEmpty()) {
            log.WriteToLog(1,
                           Stars
                               + SafeFormat(_("The volume \"%s\" is not mounted"),
                                            {EscapeControlChars(drive)}));
            continue;
        }
        if (!ftp.ChangeToDir(d))
            continue;
        compared = true;
        LogComparePair(engine, IncludeTrailingSlash(FtpUrlWithPath(o.FtpPar, remoteDir)) + d,
                       AddTrailingDelimiter(mount), false);
        // Also when nothing was counted: a folder the count could not list is an error there.
        if (CountHere(engine, counters, ageKind, ageLimit))
            VerifyFtpFiles(engine, mount, QString(), QString(), ageKind, ageLimit, counters);
        if (!ReturnTo(ftp, here)) {
            LogNotBack(engine, counters, here);
            break;
        }
    }
    return compared;
}

// The lent client is disconnected at the end, also after an exception.
struct TFtpDisconnect
{
    TExtFtp& Ftp;
    ~TFtpDisconnect() { DisconnectQuietly(Ftp); }
};

} // namespace

int CountFtpFiles(TVerifyEngine& engine, const QString& SubRemote, int AgeKind, quint32 AgeLimit)
{
    if (engine.Stopped() || !engine.FTP)
        return 0;
    TExtFtp& ftp = *engine.FTP;
    TRunProgressView& progress = engine.Progress();
    const bool top = SubRemote.isEmpty();
    TNewProgressBarStyle style = npsNormal;
    if (top) {
        style = progress.StepStyle();
        progress.SetStepStyle(npsContinuous);
        QCoreApplication::processEvents();
    }
    const QString parent = ftp.CurrentDir();
    if (!top && !ftp.ChangeToDir(ExtractAfterLastDelimiter(u"/"_s, SubRemote)))
        return 0;
    int count = 0;
    TFileList files;
    if (ftp.GetFileList(files)) {
        for (int i = 0; i < files.Count(); ++i) {
            const TFtpFileInfo* info = files.Objects(i);
            const QString& name = files.Strings(i);
            if (!info || IsUnsafeServerName(name))
                continue;
            if (Passes(engine, name, FormOf(name, engine.Options().UnpackCB), *info, AgeKind,
                       AgeLimit))
                ++count;
        }
    }
    TDirectoryList dirs;
    if (Depth(SubRemote) < MaxFtpDepth && ftp.GetDirList(dirs)) {
        for (int i = 0; i < dirs.Count() && !engine.Stopped(); ++i) {
            const QString d = dirs.Strings(i);
            if (IsUnsafeServerName(d))
                continue;
            const QString here = ftp.CurrentDir();
            count += CountFtpFiles(engine, JoinFtpPath(SubRemote, d), AgeKind, AgeLimit);
            // Lost its way: the walk says so where it meets the same folder.
            if (ftp.CurrentDir() != here)
                break;
        }
    }
    QCoreApplication::processEvents();
    if (top)
        progress.SetStepStyle(style);
    else
        (void)ReturnTo(ftp, parent);
    return count;
}

void VerifyFtpFiles(TVerifyEngine& engine, const QString& RefRoot, const QString& SubLocal,
                    const QString& SubRemote, int AgeKind, quint32 AgeLimit,
                    TVerifyCounters& counters)
{
    if (engine.Stopped() || !engine.FTP)
        return;
    TExtFtp& ftp = *engine.FTP;
    TRunLog& log = engine.Log();
    TRunProgressView& progress = engine.Progress();
    progress.SetSourceType(ssFile);
    const QString localDir = AddTrailingDelimiter(RefRoot) + SubLocal;
    const QString parent = ftp.CurrentDir();
    if (!SubRemote.isEmpty()) {
        const QString name = ExtractAfterLastDelimiter(u"/"_s, SubRemote);
        if (!ftp.ChangeToDir(name)) {
            // Nothing below it can be verified: an error, not a level passed over in silence.
            log.WriteErrorToLog(1, GroupCode,
                                SafeFormat(_("Could not change to FTP directory: \"%s\""),
                                           {EscapeControlChars(JoinFtpPath(parent, name))}),
                                ftp.IndyError(), QString());
            ++counters.ErrorCount;
            return;
        }
    }
    QString levelDir = ftp.GetCurrentDir();
    if (levelDir.isEmpty())
        levelDir = ftp.CurrentDir();

    TFileList files;
    if (!ftp.GetFileList(files)) {
        log.WriteErrorToLog(
            1, GroupCode,
            SafeFormat(_("Could not list FTP directory: \"%s\""), {EscapeControlChars(levelDir)}),
            ftp.IndyError(), QString());
        ++counters.ErrorCount;
    }
    const bool unpack = engine.Options().UnpackCB;
    for (int i = 0; i < files.Count() && !engine.Stopped(); ++i) {
        const TFtpFileInfo* info = files.Objects(i);
        const QString& name = files.Strings(i);
        if (!info)
            continue;
        if (IsUnsafeServerName(name)) {
            // The name would lead the reference out of its folder or forge the log.
            log.WriteErrorToLog(
                1, GroupCode,
                SafeFormat(_("Unsafe file name, not verified: \"%s\" in \"%s\""),
                           {EscapeControlChars(name), EscapeControlChars(levelDir)}));
            ++counters.ErrorCount;
            continue;
        }
        const TFtpForm form = FormOf(name, unpack);
        QString hint;
        if (Passes(engine, name, form, *info, AgeKind, AgeLimit)) {
            ++counters.FileCount;
            bool lost = false;
            hint = VerifyFtpFile(engine, name, form, info->FSize, levelDir, localDir,
                                 JoinFtpPath(SubRemote, name), counters, lost);
            if (lost)
                break;
        }
        engine.ShowFileProgress(counters, hint, name, info->FSize);
        QCoreApplication::processEvents();
        if (engine.Stopped())
            break;
        if (!ConnectionHolds(ftp, levelDir)) {
            LogConnectionLost(engine, counters);
            break;
        }
    }

    if (!engine.Stopped()) {
        TDirectoryList dirs;
        if (ftp.GetDirList(dirs)) {
            const int depth = Depth(SubRemote);
            for (int i = 0; i < dirs.Count() && !engine.Stopped(); ++i) {
                const QString d = dirs.Strings(i);
                if (IsUnsafeServerName(d)) {
                    log.WriteErrorToLog(
                        1, GroupCode,
                        SafeFormat(_("Unsafe file name, not verified: \"%s\" in \"%s\""),
                                   {EscapeControlChars(d), EscapeControlChars(levelDir)}));
                    ++counters.ErrorCount;
                    continue;
                }
                if (depth >= MaxFtpDepth) {
                    log.WriteErrorToLog(
                        1, GroupCode,
                        SafeFormat(_("Folder nested too deeply, not verified: \"%s\" in \"%s\""),
                                   {EscapeControlChars(d), EscapeControlChars(levelDir)}));
                    ++counters.ErrorCount;
                    continue;
                }
                const QString here = ftp.CurrentDir();
                VerifyFtpFiles(engine, RefRoot, SubLocal.isEmpty() ? d : AddPath(SubLocal, d),
                               JoinFtpPath(SubRemote, d), AgeKind, AgeLimit, counters);
                // A folder the client did not come back from leaves the rest of this level
                // unverified: comparing from elsewhere would compare another tree.
                if (ftp.CurrentDir() != here) {
                    LogNotBack(engine, counters, here);
                    break;
                }
            }
        }
    }
    engine.Decryption.reset();
    if (!SubRemote.isEmpty())
        (void)ReturnTo(ftp, parent);
}

TBuResult VerifyOnFtp(TVerifyEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int Wait)
{
    TExtFtp* ftp = engine.FTP;
    if (!ftp)
        return brError;
    const TVerifyOptions& o = engine.Options();
    TRunLog& log = engine.Log();
    TTaskLog* taskLog = dynamic_cast<TTaskLog*>(&log);
    TRunMailReport& mail = engine.Mail();

    // The dialog has shown a filter it refused already; the run takes what it can.
    (void)engine.ApplyFilter();
    const TDateTime today = DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    const TVerifyAge age = GetAgeFilter(o, today);
    const int wait = VerifyWaitValue(Prompt, Quiet, Wait);
    const QString remoteDir = IncludeLeadingSlash(o.FtpPar.Directory);
    TVerifyCounters counters;
    engine.CryptPwd.clear();
    engine.StartTime = Now();
    const QString desc = VerifyTaskText(engine);
    if (taskLog)
        taskLog->BeginLog(engine.StartTime, desc);
    mail.InitMail(o.MailMode, engine.StartTime, _("Verify backed-up files"), desc);

    TVerifyProgress progress(host);
    TRunProgress& display = progress.Get();
    const TVerifyProgressScope progressScope(engine, progress);
    const TFtpPeerPin pin(*ftp, o.FtpPar.SecureMode);
    const TFtpDisconnect disconnect {*ftp};

    if (o.FtpPar.SecureMode > 0) {
        if (ftp->IsSecure()) {
            log.WriteToLog(2, Arrow + _("Using secure connection (TLS)"));
        } else {
            const QString text
                = _("Requested secure connection is not available%son connection with \"%s\"!");
            log.WriteToLog(1, Stars + SafeFormat(text, {u" "_s, o.FtpPar.Host}));
            mail.AddToMail(Stars + SafeFormat(text, {u"\r\n"_s, o.FtpPar.Host}));
            // Nothing is read over a connection in the clear that should have been secured.
            const QString status = _("Connection to FTP server failed");
            log.WriteToLog(1, Stars + status);
            host.SetExitCode(exSourceNotFound);
            DisconnectQuietly(*ftp);
            try {
                mail.SendMail(o.MailMode, o.MailData, engine.StartTime, Now(), engine.VJobName,
                              _("Verified on "), QString(), u"  "_s + _("Status: ") + status, true,
                              Prompt ? iaPrompt : iaQuiet);
            } catch (const std::exception& e) {
                log.WriteToLog(
                    1, Stars + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
            }
            return brError;
        }
    }
    const QString dirLine = u"  "_s + _("Directory") + u": "_s + FtpUrl(o.FtpPar);
    mail.AddToMail(dirLine);
    log.WriteToLog(1, dirLine);
    QString selection = age.Text;
    if (o.FilterMode != fmOff)
        selection += u" ["_s + engine.FilterText + u']';
    log.WriteToLog(1, u"  "_s + _("Selection: ") + selection);

    display.ShowProgress(nullptr, desc, _("Compare to"), QString(), poAction | poPause,
                         engine.VfAction, wait, false);
    QCoreApplication::processEvents();
    engine.ZipEnc = false;
    engine.Decryption.reset();

    bool compared = false;
    try {
        if (o.Origin) {
            compared = CompareWithSource(engine, remoteDir, age.Kind, age.RefTime, counters);
        } else {
            compared = true;
            if (CountHere(engine, counters, age.Kind, age.RefTime))
                VerifyFtpFiles(engine, o.Dest, QString(), QString(), age.Kind, age.RefTime,
                               counters);
        }
    } catch (const std::exception& e) {
        // What the walk could not finish is no verified backup: one error, and the run ends
        // with its report.
        const auto* qv = dynamic_cast<const EQvError*>(&e);
        QString text = qv ? qv->Message() : QString::fromUtf8(e.what());
        if (text.isEmpty())
            text = _("Unknown FTP errror");
        log.WriteErrorToLog(1, GroupCode, text);
        ++counters.ErrorCount;
        compared = true;
    }
    DisconnectQuietly(*ftp);
    return EndVerifyRun(engine, host, progress, counters, compared, Prompt, wait);
}

} // namespace qv
