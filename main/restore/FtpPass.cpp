#include "restore/FtpPass.h"

#include "restore/AgeFilter.h"
#include "restore/FileTransferList.h"
#include "restore/PassCommon.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreWorkers.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "platform/WinError.h"
#include "services/ExtFtp.h"
#include "services/FtpPaths.h"
#include "services/FtpThreads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"R"_s;
const QString Indent = u"      "_s;
// A description is a few lines; anything longer is no description.
constexpr qint64 MaxLinkDescription = 64 * 1024;

// A memory buffer that refuses to grow beyond its limit: a server cannot make the run hold
// more than that of a file it calls a link description.
class TCappedBuffer : public QBuffer
{
public:
    explicit TCappedBuffer(qint64 limit)
        : FLimit(limit)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (pos() + len > FLimit) {
            setErrorString(u"The link description is too long"_s);
            return -1;
        }
        return QBuffer::writeData(data, len);
    }

private:
    qint64 FLimit;
};

QByteArray NativeName(const QString& path)
{
    return QFile::encodeName(path);
}

// The local form of a Unix time for the file-time setters, which take local file times.
FILETIME LocalFileTimeOfUnix(quint32 seconds)
{
    return DateTimeToFileTime(FileTimeToLocalDateTime(UnixSecondsToFileTime(seconds)));
}

} // namespace

bool IsUnsafeServerName(const QString& name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return true;
    // Control characters of both ranges and the Unicode line breaks would forge log lines.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.unicode() == 0x2028
            || c.unicode() == 0x2029)
            return true;
    return false;
}

TFtpRestorePass::TFtpRestorePass(TRestoreEngine& engine)
    : FEngine(engine)
{
}

void TFtpRestorePass::RestoreFtpFiles(TFileTransferList& list, int& restored, int& errors,
                                      int& warnings)
{
    TRunProgressView* progress = FEngine.Progress();
    TExtFtp* ftp = FEngine.FTP;
    if (!progress || !ftp)
        throw EQvError(_("The restore pass needs the FTP client and the run-progress display"));
    const TRestoreOptions& opts = FEngine.Options();
    TRunLog& log = FEngine.Log();
    // Privileges have no counterpart here: what the run may restore is what its user may write.
    FEngine.Decryption.reset();
    FMadeLinks.clear();
    FPasswordForced = false;
    FPeerChanged = false;
    FConnectionLost = false;
    FUnenteredFolders = 0;

    const int total = CountSelectedFiles(list);

    const QString root = IncludeTrailingSlash(ftp->GetCurrentDir());
    QString base = root;
    QString current = root;
    // The files of a folder that could not be entered are not fetched from another one.
    bool dirOk = true;
    log.WriteToLog(
        3, u"   => "_s + SafeFormat(_("FTP root directory: \"%s\""), {EscapeControlChars(root)}));
    const auto enter = [&](const QString& dir) {
        current = dir;
        dirOk = ftp->ChangeToDir(dir);
        if (dirOk) {
            log.WriteToLog(
                3,
                u"   => "_s
                    + SafeFormat(_("Current FTP directory: \"%s\""), {EscapeControlChars(dir)}));
        } else {
            // The folder's own error, beside those of the files it holds: a folder holding
            // none would otherwise end the run without one.
            ++FUnenteredFolders;
            log.WriteErrorToLog(1, GroupCode,
                                SafeFormat(_("Could not change to FTP directory: \"%s\""),
                                           {EscapeControlChars(dir)}),
                                ftp->IndyError(), QString());
        }
    };

    for (int i = 0; i < list.Count(); ++i) {
        if (progress->Stopped())
            break;
        TFileTransferInfo& e = list.GetFileTransferInfo(i);
        switch (e.FType) {
        case ftDirUp:
            // Every folder entry changes to its absolute remote path: a failed step up
            // cannot send the next files to the wrong folder.
            (void)ftp->ChangeOneDirUp();
            break;
        case ftTarget:
            base = e.FSource.isEmpty() ? root : root + e.FSource + u'/';
            enter(base);
            break;
        case ftDir:
        case ftEmpty:
            // The folder is entered also when the viewer deselected it: its selected files
            // are still fetched from it.
            if (e.IsSelected && (e.FType == ftDir || opts.EmptyDirs)) {
                if (QString link; BelowMadeLink(e.FDest, link))
                    LogRefusedEntry(FEngine, e, link);
                else if (!XlDirectoryExists(e.FDest))
                    // A folder that cannot be made shows in the errors of its files.
                    (void)XlForceDirectories(e.FDest);
            }
            enter(e.FSource.isEmpty() ? base : base + e.FSource);
            break;
        case ftLink:
            if (!e.IsSelected)
                break;
            ++restored;
            if (QString link; BelowMadeLink(DelExt(e.FDest), link)) {
                LogRefusedEntry(FEngine, e, link);
                ++errors;
            } else if (!dirOk || !RestoreFtpLink(e.FSource, DelExt(e.FDest))) {
                ++errors;
            }
            break;
        case ftFile: {
            if (!e.IsSelected)
                break;
            QString errText;
            int result;
            if (QString link; BelowMadeLink(e.FDest, link)) {
                LogRefusedEntry(FEngine, e, link);
                result = -1;
                ++restored;
                ++errors;
            } else if (!dirOk) {
                result = rcNotFound;
                errText = SafeFormat(_("Could not change to FTP directory: \"%s\""),
                                     {EscapeControlChars(current)});
            } else {
                result = RestoreFile(list, i, current, errText);
            }
            const TFileTransferInfo& done = list.GetFileTransferInfo(i);
            const QString hint = result < 0
                ? _(" - Error on restore!")
                : FileOutcome(done, result, errText, restored, errors, warnings);
            if (FConnectionLost || progress->Stopped()
                || (result > 0 && FileErrorIndex(result) == feCancelled))
                return;
            ShowRestoreProgress(FEngine, RJobName, done, done.FDest, hint, total, restored, errors,
                                warnings);
            if (!CheckConnection(current)) {
                progress->WriteStatus(2, _("FTP connection lost!"));
                log.WriteErrorToLog(1, GroupCode, _("FTP connection lost!"), ftp->IndyError(),
                                    QString());
                // Every error counts as restored too: the final count takes the errors off.
                ++restored;
                ++errors;
                FConnectionLost = true;
                return;
            }
            break;
        }
        default:
            // Headings, placeholders and error lines are not restored.
            break;
        }
    }
}

bool TFtpRestorePass::CheckConnection(const QString& dir)
{
    TExtFtp& ftp = *FEngine.FTP;
    if (ftp.ReConnect(dir, true, true))
        return true;
    // The handshake keeps the certificate it was shown, also when it refused it.
    if (!PinnedFingerprint.isEmpty()
        && ftp.Fingerprint().compare(PinnedFingerprint, Qt::CaseInsensitive) != 0)
        FPeerChanged = true;
    return false;
}

int TFtpRestorePass::RestoreFile(TFileTransferList& list, int index, const QString& remoteDir,
                                 QString& errText)
{
    const TRestoreOptions& opts = FEngine.Options();
    TRunProgressView& progress = *FEngine.Progress();
    TRunLog& log = FEngine.Log();
    TFileTransferInfo& e = list.GetFileTransferInfo(index);

    QString prompt = _("To restore encrypted file:\r\n%s\r\nrequires a password!");
    int code = 0;
    for (;;) {
        bool decrypt = e.Encrypted || FPasswordForced;
        if (decrypt && FEngine.CryptPwd.isEmpty()) {
            // A skip is a skip, also after a wrong password: the target was not touched.
            if (AskFilePassword(FEngine, prompt, e.FDest) != mrOk)
                return rrSkipped;
            if (!FEngine.CryptPwd.isEmpty()) {
                StartDecryption(FEngine);
            } else if (e.Encrypted) {
                // An empty password confirmed: the file is fetched as it is stored.
                e.Encrypted = false;
                RestoreAsStored(FEngine, list, index);
                decrypt = false;
            } else {
                decrypt = false;
            }
        } else if (decrypt && !FEngine.Decryption) {
            // The password came before this pass: the file is still decrypted with it.
            StartDecryption(FEngine);
        }
        if (decrypt && !CheckConnection(remoteDir)) {
            progress.WriteStatus(2, _("FTP connection lost!"));
            log.WriteToLog(1, u"  *** "_s + _("FTP connection lost!"));
            progress.SetStopped(true);
            return rrSkipped;
        }

        progress.UpdatePrompt(ssFile, QString(), e.FDest, e.USize);
        LogFileDetails(e);
        quint32 modTime = 0;
        code = Download(e, decrypt, errText, modTime);
        // After a wrong password every file is tried with decryption first: one that was not
        // encrypted fails that way and is fetched again as it is.
        if (decrypt && !e.Encrypted && FileErrorIndex(code) == feDecrypt)
            code = Download(e, false, errText, modTime);
        if (FileErrorIndex(code) == feDecrypt && e.Encrypted) {
            FEngine.CryptPwd.clear();
            FEngine.Decryption.reset();
            FPasswordForced = true;
            prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
            // A fixed password that does not fit would be tried for ever.
            if (opts.DefPwd.isEmpty())
                continue;
        }
        if (code == 0)
            code = SetFileProperties(e, modTime);
        return code;
    }
}

int TFtpRestorePass::Download(const TFileTransferInfo& e, bool decrypt, QString& errText,
                              quint32& modTime)
{
    const QString folder = QFileInfo(e.FDest).path();
    if (!XlDirectoryExists(folder) && !XlForceDirectories(folder)) {
        errText = SystemErrorText(LastWinError(folder, true));
        return rcCreateDir;
    }
    const int bufSize = std::max(ProgramSettings.CopySettings.FTPBufferSize,
                                 ProgramSettings.CopySettings.BufferSize);
    // The worker writes under a staging name beside the target and renames it over the target
    // only when the download is complete: a failed or cancelled one leaves the old copy.
    auto worker = std::make_unique<TReadFtpThread>(
        FEngine.FTP, e.FSource, e.FDest, e.FSize, decrypt ? FEngine.Decryption.get() : nullptr,
        e.Compressed, e.ZipCompressed, true, bufSize, QThread::NormalPriority);
    int code = 0;
    FEngine.Workers().WaitForFtpThread(std::move(worker), code, errText, modTime);
    return code;
}

int TFtpRestorePass::SetFileProperties(TFileTransferInfo& e, quint32 modTime)
{
    const quint32 t = modTime != 0 ? modTime : LocalDateTimeToUnix(e.FTimeStamp);
    // The file is ours now: its own entry gets the time, whatever may have been swapped in.
    if (XlSetFileWriteTime(e.FDest, LocalFileTimeOfUnix(t), false) != 0)
        return rcTimeStampWarning;
    if (FEngine.Options().ResArchive) {
        e.FAttr &= ~int(faArchive);
        if (XlChangeFileAttr(e.FDest, faArchive, true, false) != 0)
            return rcAttributesWarning;
    }
    return 0;
}

void TFtpRestorePass::LogFileDetails(const TFileTransferInfo& e)
{
    // The log level is the low two bits of the log mode.
    if ((FEngine.Options().ProtMode & 3) < 3)
        return;
    TRunLog& log = FEngine.Log();
    log.WriteToLog(3, Indent + CopyActionLine(e));
    const QString now = XlFileExists(e.FDest, false)
        ? u" "_s + TimeStampToStr(XlFileAge(e.FDest, false))
        : u" -> "_s + _("not present");
    log.WriteToLog(3, Indent + u"   "_s + TimeStampToStr(e.FTimeStamp) + now);
}

QString TFtpRestorePass::FileOutcome(const TFileTransferInfo& e, int result, const QString& errText,
                                     int& restored, int& errors, int& warnings)
{
    TRunLog& log = FEngine.Log();
    if (result == 0) {
        ++restored;
        log.WriteToLog(2, Indent + _("Restored: ") + e.FDest);
        return _("was restored");
    }
    if (result == rrSkipped) {
        log.WriteToLog(2, Indent + _("Skipped: ") + e.FDest);
        return _("was skipped");
    }
    // The worker removes its staging file itself: a cancelled or failed download leaves the
    // older file of its name as it was.
    if (FileErrorIndex(result) == feCancelled)
        return QString();
    QString hint;
    ++restored;
    if (result & fsWarning && !(result & fsError)) {
        ++warnings;
    } else {
        ++errors;
        hint = _(" - Error on restore!");
    }
    LogFailedFile(FEngine, e, result, errText);
    return hint;
}

bool TFtpRestorePass::BelowMadeLink(const QString& path, QString& link) const
{
    if (FMadeLinks.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    for (qsizetype slash = clean.indexOf(u'/', 1); slash > 0;
         slash = clean.indexOf(u'/', slash + 1)) {
        const QString folder = clean.left(slash);
        if (FMadeLinks.contains(folder)) {
            link = folder;
            return true;
        }
    }
    return false;
}

bool TFtpRestorePass::RestoreFtpLink(const QString& fileName, const QString& linkPath)
{
    TRunLog& log = FEngine.Log();
    TCappedBuffer buffer(MaxLinkDescription);
    buffer.open(QIODevice::ReadWrite);
    if (FEngine.FTP->Fill(fileName, buffer) != 0) {
        log.WriteErrorToLog(1, GroupCode, SafeFormat(_("File not found: \"%s\""), {linkPath}),
                            FEngine.FTP->IndyError(), QString());
        return false;
    }
    const QByteArray bytes = buffer.data();
    // The first line only says what the file is.
    const qsizetype cr = bytes.indexOf('\r');
    if (cr < 0 || cr + 1 >= bytes.size())
        return false;
    const QString text = QString::fromUtf8(bytes.mid(cr + 1)).trimmed();
    const qsizetype end = text.indexOf(u'\r');
    QString target = end < 0 ? text : text.left(end);
    if (target.endsWith(u'\n'))
        target.chop(1);
    target = target.trimmed();
    QString rest = end < 0 ? QString() : text.mid(end + 1).trimmed();
    const qint64 kind = ReadNextInt(rest, u'\r', 2);
    // The target is written as the description gives it: it is what the link says, never a
    // path this run writes through. Junctions and directory links both become symbolic links;
    // whatever is at linkPath stays (symlink never replaces an entry).
    if (target.isEmpty() || target.contains(QChar(0))
        || ::symlink(NativeName(target).constData(), NativeName(linkPath).constData()) != 0) {
        const quint32 code = target.isEmpty() || target.contains(QChar(0))
            ? quint32(ERROR_INVALID_PARAMETER)
            : LastWinError(linkPath);
        LogLinkNotMade(FEngine, kind, linkPath, code);
        return false;
    }
    FMadeLinks.insert(QDir::cleanPath(linkPath));
    return true;
}

} // namespace qv
