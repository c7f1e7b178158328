#include "restore/RestorePass.h"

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
#include "files/CopyThread.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "files/LongPaths.h"
#include "files/RestoreThread.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"R"_s;
const QString Indent = u"      "_s;

// Frees the run's zip reader on every way out of the pass, an exception among them.
struct TZipReaderScope
{
    std::unique_ptr<TZipRead>& Reader;
    ~TZipReaderScope() { Reader.reset(); }
};

QByteArray NativeName(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

TRestorePass::TRestorePass(TRestoreEngine& engine)
    : FEngine(engine)
{
}

void TRestorePass::RestoreLocalFiles(TFileTransferList& AFileList, int& Restored, int& Errors,
                                     int& Warnings)
{
    TRunProgressView* progress = FEngine.Progress();
    if (!progress)
        throw EQvError(_("The restore pass needs the run-progress display"));
    const TRestoreOptions& opts = FEngine.Options();
    // Privileges have no counterpart here: what the run may restore is what its user may write.
    FEngine.RZip.reset();
    FEngine.Decryption.reset();
    TZipReaderScope zipScope {FEngine.RZip};
    FMadeLinks.clear();
    FCheckedFolder.clear();
    FRefusedDirs.clear();

    const int total = CountSelectedFiles(AFileList);

    bool ended = false;
    for (int i = 0; i < AFileList.Count() && !ended; ++i) {
        if (progress->Stopped())
            break;
        TFileTransferInfo& e = AFileList.GetFileTransferInfo(i);
        switch (e.FType) {
        case ftZipName: {
            FEngine.RZip.reset();
            FEngine.RZip = std::make_unique<TZipRead>(e.FSource, FEngine.CryptPwd, FEngine.KeyMode,
                                                      ProgramSettings.CopySettings.BufferSize);
            FEngine.RZip->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
                FEngine.Workers().CopyProgress(action, count, speedLimit);
            });
            FEngine.RZip->ReadDirectory();
            break;
        }
        case ftDir:
        case ftEmpty:
            if (!e.IsSelected || (e.FType == ftEmpty && !opts.EmptyDirs))
                break;
            if (QString link; LeadsThroughLink(e.FDest, link)) {
                LogRefusedEntry(FEngine, e, link);
                FRefusedDirs.insert(i);
            } else if (!XlDirectoryExists(e.FDest)) {
                // A folder that cannot be made shows in the errors of its files.
                (void)XlForceDirectories(e.FDest);
            }
            break;
        case ftLink:
            if (!e.IsSelected)
                break;
            ++Restored;
            if (QString link; LeadsThroughLink(DelExt(e.FDest), link)) {
                LogRefusedEntry(FEngine, e, link);
                ++Errors;
            } else if (!CreateLinkFromFile(e.FSource, DelExt(e.FDest))) {
                ++Errors;
            }
            break;
        case ftFile: {
            if (!e.IsSelected)
                break;
            QString errText;
            int result;
            if (QString link; LeadsThroughLink(e.FDest, link)) {
                LogRefusedEntry(FEngine, e, link);
                result = -1;
                ++Restored;
                ++Errors;
            } else {
                result = RestoreFile(AFileList, i, errText);
            }
            const TFileTransferInfo& done = AFileList.GetFileTransferInfo(i);
            const QString hint = result < 0
                ? _(" - Error on restore!")
                : FileOutcome(done, result, errText, Restored, Errors, Warnings);
            // A cancelled worker ends the pass as the stop of the display does.
            if (progress->Stopped() || (result > 0 && FileErrorIndex(result) == feCancelled)) {
                ended = true;
                break;
            }
            ShowRestoreProgress(FEngine, RJobName, done, done.FSource, hint, total, Restored,
                                Errors, Warnings);
            break;
        }
        default:
            // Headings, placeholders and error lines are not restored.
            break;
        }
    }
    if (!ended && !progress->Stopped())
        SetFolderProperties(AFileList);
}

int TRestorePass::RestoreFile(TFileTransferList& list, int index, QString& errText)
{
    const TRestoreOptions& opts = FEngine.Options();
    TRunProgressView& progress = *FEngine.Progress();
    TFileTransferInfo& e = list.GetFileTransferInfo(index);

    if (opts.NoDecrypt && IsEncFile(e.FSource)) {
        e.Encrypted = false;
        // Restored under its backup name; a list restored before already carries it.
        if (QFileInfo(e.FDest).fileName() != QFileInfo(e.FSource).fileName())
            list.SetDest(index, e.FDest + u".enc"_s);
    }

    QString prompt = _("To restore encrypted file:\r\n%s\r\nrequires a password!");
    int code = 0;
    for (;;) {
        if (e.Encrypted && FEngine.CryptPwd.isEmpty()) {
            // A skip after a failed attempt keeps that attempt's result.
            if (AskFilePassword(FEngine, prompt, e.FSource) != mrOk)
                return code > 0 ? code : int(rrSkipped);
            if (opts.RestMode != rmSingle) {
                if (FEngine.RZip)
                    FEngine.RZip->InitEncryption(FEngine.CryptPwd, FEngine.KeyMode);
            } else if (!FEngine.CryptPwd.isEmpty()) {
                StartDecryption(FEngine);
            } else {
                // An empty password confirmed: the file is copied as it is stored.
                RestoreAsStored(FEngine, list, index);
            }
        } else if (e.Encrypted && opts.RestMode == rmSingle && !FEngine.Decryption
                   && !FEngine.CryptPwd.isEmpty()) {
            // The password came before this pass (an earlier pass or the archive check): the
            // file is still decrypted with it, not copied as stored.
            StartDecryption(FEngine);
        }

        progress.UpdatePrompt(ssFile, QString(), e.FSource, e.USize);
        LogFileDetails(e);
        errText.clear();
        code = WriteFile(e, errText);
        // Only a file that is encrypted can take another password; anything else would ask
        // for ever.
        if (FileErrorIndex(code) == feDecrypt && e.Encrypted) {
            FEngine.CryptPwd.clear();
            prompt = _("The password entered for\r\n%s\r\nis invalid! Please try again!");
            if (opts.DefPwd.isEmpty())
                continue;
        }
        return code;
    }
}

int TRestorePass::WriteFile(const TFileTransferInfo& e, QString& errText)
{
    if (FEngine.Options().RestMode != rmSingle) {
        if (!FEngine.RZip) {
            errText = _("No archive precedes the entry in the list");
            return rcOpen;
        }
        try {
            FEngine.RZip->ExtractToFile(e.DirIndex, e.FDest, false);
            return 0;
        } catch (const EZipError& x) {
            errText = x.SysErrorMsg();
            return x.ZipError();
        }
    }
    const int bufSize = ProgramSettings.CopySettings.BufferSize;
    TEncryption* crypt = FEngine.Decryption.get();
    std::unique_ptr<TCopyThread> worker;
    if (e.Compressed && e.ZipCompressed)
        worker = std::make_unique<TUnZipThread>(e.FSource, e.FDest, crypt, true, bufSize);
    else if (e.Compressed)
        worker = std::make_unique<TGUnZipThread>(e.FSource, e.FDest, crypt, true, bufSize);
    else
        worker = std::make_unique<TDecryptThread>(e.FSource, e.FDest, e.Encrypted ? crypt : nullptr,
                                                  true, bufSize);
    return WaitForCopyThread(std::move(worker), e.Compressed, errText);
}

void TRestorePass::LogFileDetails(const TFileTransferInfo& e)
{
    // The log level is the low two bits of the log mode.
    if ((FEngine.Options().ProtMode & 3) < 3)
        return;
    TRunLog& log = FEngine.Log();
    log.WriteToLog(3, Indent + CopyActionLine(e));
    const QString now = XlFileExists(e.FDest, false)
        ? FileAttrToStr(quint32(XlFileGetAttr(e.FDest, false))) + u' '
            + TimeStampToStr(XlFileAge(e.FDest, false))
        : _("not present");
    log.WriteToLog(3,
                   Indent + u"   "_s + FileAttrToStr(quint32(e.FAttr)) + u' '
                       + TimeStampToStr(e.FTimeStamp) + u" -> "_s + now);
}

QString TRestorePass::FileOutcome(const TFileTransferInfo& e, int result, const QString& errText,
                                  int& restored, int& errors, int& warnings)
{
    TRunLog& log = FEngine.Log();
    if (result == 0) {
        ++restored;
        log.WriteToLog(2, Indent + _("restored: ") + e.FDest);
        return _("was restored");
    }
    if (result == rrSkipped) {
        log.WriteToLog(2, Indent + _("Skipped: ") + e.FDest);
        return _("was skipped");
    }
    // The workers write through a staging name and remove it themselves: a cancelled or failed
    // file leaves the older file of its name as it was.
    if (FileErrorIndex(result) == feCancelled)
        return QString();
    QString hint;
    if (result & fsError) {
        ++errors;
        ++restored;
        hint = _(" - Error on restore!");
    } else if (result & fsWarning) {
        ++warnings;
        ++restored;
    }
    LogFailedFile(FEngine, e, result, errText);
    return hint;
}

void TRestorePass::SetFolderProperties(TFileTransferList& list)
{
    const TRestoreOptions& opts = FEngine.Options();
    TRunLog& log = FEngine.Log();
    for (int i = 0; i < list.Count(); ++i) {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        if ((e.FType != ftDir && e.FType != ftEmpty) || !e.IsSelected || FRefusedDirs.contains(i))
            continue;
        // A link in the folder's place is nothing this pass made a folder of: what it leads to
        // keeps its own permissions, attributes and times.
        if (!XlDirectoryExists(e.FDest, false) || XlIsReparsePoint(e.FDest))
            continue;
        if (opts.RestMode == rmSingle && opts.Perms)
            if (const int rc = XlCopyFileAcl(e.FSource, e.FDest); rc != 0)
                log.WriteErrorToLog(6, GroupCode,
                                    SafeFormat(_("Error setting permissions of \"%s\""), {e.FDest}),
                                    rc);
        if (const int rc = XlChangeFileAttr(e.FDest, quint32(e.FAttr), false, true); rc != 0)
            log.WriteErrorToLog(6, GroupCode,
                                SafeFormat(_("Error setting attributes of \"%s\""), {e.FDest})
                                    + u" ("_s + FileAttrToStr(quint32(e.FAttr)) + u')',
                                rc);
        if (opts.RestMode != rmSingle)
            continue;
        const TFileTimestamps times = XlGetDirTimestamps(e.FSource, true);
        if (!times.Valid)
            continue;
        // The creation time cannot be set here: the option sets the other times with the
        // last-write time.
        if (const int rc = XlSetDirTimestamps(e.FDest, times, false, opts.CreationTime); rc != 0)
            log.WriteErrorToLog(6, GroupCode,
                                SafeFormat(_("Error setting timestamps of \"%s\""), {e.FDest}), rc);
    }
}

bool TRestorePass::LeadsThroughLink(const QString& path, QString& link) const
{
    if (path.split(u'/').contains(u".."_s)) {
        // A ".." step after a link leads where the link does, not where the name suggests.
        link = path;
        return true;
    }
    const QString clean = QDir::cleanPath(path);
    // The files of a folder come one after the other: their folder is looked at once.
    const QString parent = clean.left(std::max<qsizetype>(clean.lastIndexOf(u'/'), 0));
    if (!FCheckedFolder.isEmpty() && parent == FCheckedFolder)
        return false;
    // Every folder above the entry, from the top down, as far as they exist. Links the user
    // has in the target are followed as everywhere else; one the backup made here is not.
    for (qsizetype slash = clean.indexOf(u'/', 1); slash > 0;
         slash = clean.indexOf(u'/', slash + 1)) {
        const QString folder = clean.left(slash);
        struct stat st;
        if (::lstat(NativeName(folder).constData(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode) && FMadeLinks.contains(folder)) {
            link = folder;
            return true;
        }
    }
    FCheckedFolder = parent;
    return false;
}

bool TRestorePass::CreateLinkFromFile(const QString& LinkFile, const QString& LinkPath)
{
    TRunLog& log = FEngine.Log();
    if (!XlFileExists(LinkFile)) {
        log.WriteErrorToLog(1, GroupCode, SafeFormat(_("File not found: \"%s\""), {LinkFile}));
        return false;
    }
    QFile file(LinkFile);
    if (!file.open(QIODevice::ReadOnly)) {
        log.WriteErrorToLog(1, GroupCode, FileErrorText(rcOpen, LinkFile, file.errorString()));
        return false;
    }
    // A description is a few lines; anything longer is no description.
    QByteArray bytes = file.read(64 * 1024);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    QString target = lines.size() > 1 ? lines[1] : QString();
    if (target.endsWith(u'\r'))
        target.chop(1);
    qint64 kind = 2;
    if (lines.size() > 2) {
        QString third = lines[2];
        while (!third.isEmpty() && (third[0] == u' ' || third[0] == u'\t'))
            third.remove(0, 1);
        kind = ReadNextInt(third, u'\r', 2);
    }
    // Junctions and directory links both become symbolic links. Whatever is at LinkPath stays:
    // symlink never replaces an entry, nor follows a link found there.
    if (::symlink(NativeName(target).constData(), NativeName(LinkPath).constData()) != 0) {
        const quint32 code = LastWinError(LinkPath);
        LogLinkNotMade(FEngine, kind, LinkPath, code);
        return false;
    }
    FMadeLinks.insert(QDir::cleanPath(LinkPath));
    FCheckedFolder.clear();
    return true;
}

int TRestorePass::WaitForCopyThread(std::unique_ptr<TCopyThread> worker, bool Compressed,
                                    QString& ErrText)
{
    const TRestoreOptions& opts = FEngine.Options();
    TRestoreWorkers& workers = FEngine.Workers();
    workers.StartWatchdog();
    worker->CopyCreationTime = opts.CreationTime;
    worker->CopyPermissions = opts.Perms;
    worker->CopyStorage = opts.Summary && !Compressed;
    worker->CopyAltStreams = opts.AltStreams && !Compressed;
    worker->ResetArchiveBit = opts.ResArchive;
    worker->Overwrite = true;
    // The restore's progress handler never sleeps (there is no speed limit to hold): the
    // worker need not wait for each report, which costs a wake-up of this thread per buffer.
    worker->SetReportsQueued(true);
    worker->SetOnProgress([&workers](TFileAction action, qint64 count, bool speedLimit) {
        workers.CopyProgress(action, count, speedLimit);
    });
    // Pause and cancel of the display reach the worker through the engine while it runs; the
    // engine never keeps a worker that is gone.
    struct TRunning
    {
        TRestoreEngine& Engine;
        ~TRunning()
        {
            Engine.CopyThread = nullptr;
            Engine.Workers().StopWatchdog();
        }
    } running {FEngine};
    FEngine.CopyThread = worker.get();
    worker->Start();
    (void)WaitUntilDone(*worker);
    const int code = worker->ErrorCode();
    ErrText = code != 0 ? worker->SysErrorMsg() : QString();
    return code;
}

} // namespace qv
