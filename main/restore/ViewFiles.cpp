#include "restore/ViewFiles.h"

#include "restore/FileTransferList.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "files/FileCopy.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/LongPaths.h"
#include "files/RestoreThread.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The buffer of the zip reader that extracts an entry for viewing.
constexpr int ZipBufferSize = 524288;

// The program's buffer size; the workers' own default while none is set.
int BufferSize()
{
    const int size = ProgramSettings.CopySettings.BufferSize;
    return size > 0 ? size : ZipBufferSize;
}

QString FolderOf(const QString& fileName)
{
    return QFileInfo(fileName).absolutePath();
}

// A viewing copy is ours alone, whatever mode the worker gave it.
void MakePrivate(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

void ShowWorkerError(int code, const QString& source)
{
    ErrorDialog(FileErrorText(FileResultCode(code)) + u":\r\n"_s + source);
}

// A copy that is in place with only a time stamp or an attribute left behind can be shown.
bool IsFailure(int code)
{
    return code != 0 && (code & 0xF00) != fsWarning;
}

// Holds the busy flag while a copy is being made.
struct TBusyScope
{
    bool& Flag;
    explicit TBusyScope(bool& flag)
        : Flag(flag)
    {
        Flag = true;
    }
    ~TBusyScope() { Flag = false; }
};

} // namespace

TProgramCall ViewCommand(const QString& viewProg, const QString& fileName)
{
    return {viewProg, {fileName}, FolderOf(fileName)};
}

TProgramCall CompareCommand(const QString& compProg, const QString& compOpt,
                            const QString& origName, const QString& fileName)
{
    return {compProg, QStringList {origName, fileName} + QProcess::splitCommand(compOpt),
            FolderOf(fileName)};
}

QString ViewCopyName(const TFileTransferInfo& entry)
{
    // Archive names use "/" between their steps; a backup file's path is ours.
    QString name = entry.FSource.section(u'/', -1);
    if (!entry.FromZip) {
        const QString stripped = DelExt(name);
        if (!stripped.isEmpty() && stripped != u"."_s && stripped != u".."_s)
            name = stripped;
    }
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(QChar(0)))
        return u"file"_s;
    return name;
}

void RemoveStaleViewFolders(const QString& dir)
{
    if (dir.isEmpty())
        return;
    const int dirFd
        = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    const int listFd = ::dup(dirFd);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(dirFd);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* d = ::readdir(list)) {
        const QByteArray name(d->d_name);
        if (name.startsWith(ViewFolderPrefix) && name.size() > qsizetype(sizeof ViewFolderPrefix))
            names << name;
    }
    ::closedir(list);
    for (const QByteArray& name : std::as_const(names)) {
        const int fd
            = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // A folder another user made, or one a running viewer holds, stays.
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)DeleteDirTreeAt(dirFd, name);
        ::close(fd);
    }
    ::close(dirFd);
}

QString ViewFoldersDir()
{
    return ForcedDirOrDefault(ActiveTempDir, GetProgramTempDir());
}

// --- the viewer's actions

TViewFiles::TViewFiles(TSelectProgramsFunc select)
    : FSelect(std::move(select))
{
}

TViewFiles::~TViewFiles()
{
    RemoveCopyFolder();
    CryptPwd.fill('\0');
}

void TViewFiles::Init(const QString& AIniName)
{
    if (FInitDone)
        return;
    FInitDone = true;
    FIniName = AIniName;
    if (!AIniName.isEmpty()) {
        const TMemIniFile ini(AIniName);
        ViewProg = ini.ReadString(UtilitiesSection, ViewerKey, QString());
        CompProg = ini.ReadString(UtilitiesSection, CompareProgKey, QString());
        CompOpt = ini.ReadString(UtilitiesSection, CompareOptionsKey, QString());
    }
    // What a run that never ended left behind.
    RemoveStaleViewFolders(ViewFoldersDir());
}

void TViewFiles::SaveSettings()
{
    if (FIniName.isEmpty())
        return;
    // Read anew: the rest of the file belongs to others and stays as they left it.
    TMemIniFile ini(FIniName);
    if (ini.LoadFailed())
        throw EQvError(SafeFormat(_("Error writing to \"%s\""), {FIniName}));
    ini.WriteString(UtilitiesSection, ViewerKey, ViewProg);
    ini.WriteString(UtilitiesSection, CompareProgKey, CompProg);
    ini.WriteString(UtilitiesSection, CompareOptionsKey, CompOpt);
    ini.UpdateFile();
}

void TViewFiles::StartRun(const QByteArray& cryptPwd, int keyMode, const QString& title)
{
    ++FRunId;
    RemoveCopyFolder();
    TempFileList.clear();
    SetCryptPwd(cryptPwd);
    // A decryption object of the run before is never reused, even for the same password.
    Decryption.reset();
    KeyMode = keyMode;
    Title = title;
}

bool TViewFiles::CanView() const
{
    return ViewProg.isEmpty() || XlFileExists(ViewProg);
}

bool TViewFiles::CanCompare() const
{
    return !CompProg.isEmpty() && XlFileExists(CompProg);
}

void TViewFiles::ViewFile(const TFileTransferList& list, int index)
{
    // A request while a copy is being unpacked waits for nothing: the menu offers none then.
    if (FBusy)
        return;
    QString fileName, origName;
    if (!PrepareViewFile(list, index, fileName, origName))
        return;
    if (ViewProg.isEmpty()) {
        // The desktop's default application for the file's type.
        (void)DesktopOpener().OpenUrl(QUrl::fromLocalFile(fileName));
        return;
    }
    const TProgramCall call = ViewCommand(ViewProg, fileName);
    (void)QProcess::startDetached(call.Program, call.Arguments, call.WorkingDir);
}

void TViewFiles::CompareFile(const TFileTransferList& list, int index)
{
    if (FBusy || index < 0 || index >= list.Count())
        return;
    // Looked at first: without the current file there is nothing to unpack or ask for.
    const QString target = list.GetFileTransferInfo(index).FDest;
    if (!XlFileExists(target)) {
        ErrorDialog(SafeFormat(_("Original file not found: \"%s\""), {target}));
        return;
    }
    QString fileName, origName;
    if (!PrepareViewFile(list, index, fileName, origName))
        return;
    const TProgramCall call = CompareCommand(CompProg, CompOpt, origName, fileName);
    (void)QProcess::startDetached(call.Program, call.Arguments, call.WorkingDir);
}

bool TViewFiles::EditSettings()
{
    if (!FSelect)
        return false;
    QString view = ViewProg;
    QString comp = CompProg;
    QString opt = CompOpt;
    if (!FSelect(view, comp, opt))
        return false;
    ViewProg = view;
    CompProg = comp;
    CompOpt = opt;
    return true;
}

void TViewFiles::EndRun()
{
    // A copy being made now is for nobody.
    ++FRunId;
    if (CopyThread) {
        // The worker still writes into the folder with the decryption object: the rest of the
        // end waits until it stopped.
        CopyThread->CancelThread();
        FEndPending = true;
        return;
    }
    FinishRun();
}

void TViewFiles::FinishRun()
{
    FEndPending = false;
    for (const QString& name : std::as_const(TempFileList))
        (void)DeleteFileForced(name);
    RemoveCopyFolder();
    SetCryptPwd({});
    Decryption.reset();
}

void TViewFiles::RemoveCopyFolder()
{
    if (CopyThread)
        CopyThread->CancelThread();
    if (!FCopyFolder.isEmpty())
        // What a cancelled worker left there goes as well; a link is removed as itself.
        (void)DeleteDirTree(FCopyFolder, true);
    FCopyFolder.clear();
    if (FCopyFolderFd >= 0)
        ::close(FCopyFolderFd);
    FCopyFolderFd = -1;
}

bool TViewFiles::RunGone()
{
    if (FRunId == FPrepareRun)
        return false;
    if (FEndPending && !CopyThread)
        FinishRun();
    return true;
}

void TViewFiles::SetCryptPwd(const QByteArray& pwd)
{
    if (pwd == CryptPwd)
        return;
    CryptPwd.fill('\0');
    CryptPwd = pwd;
    Decryption.reset();
}

bool TViewFiles::AskPassword(const TFileTransferInfo& entry)
{
    TPasswordRequest request;
    request.Title = Title;
    request.Prompt = SafeFormat(_("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                {ShortenPath(entry.FSource, 50)});
    QString typed;
    // A password typed for a run that ended meanwhile is not kept.
    if (Prompts().Password(request, typed) != mrOk || RunGone())
        return false;
    SetCryptPwd(PasswordBytes(typed));
    return true;
}

void TViewFiles::WrongPassword(const TFileTransferInfo& entry)
{
    ErrorDialog(
        SafeFormat(_("The password entered for file:\r\n%s\r\nis invalid!"), {entry.FSource}));
    SetCryptPwd({});
    Decryption.reset();
}

QString TViewFiles::CopyName(const TFileTransferInfo& entry)
{
    if (FCopyFolder.isEmpty()) {
        const QString base
            = AddTrailingDelimiter(ForcedDirOrDefault(ActiveTempDir, GetProgramTempDir()));
        QByteArray path = QFile::encodeName(base) + ViewFolderPrefix + "XXXXXX";
        // A new folder of our own (0700): nothing anyone planted beforehand can be in it.
        if (base.isEmpty() || !::mkdtemp(path.data())) {
            ErrorDialog(FileErrorText(rcCreateDir) + u":\r\n"_s + base);
            return {};
        }
        FCopyFolderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (FCopyFolderFd >= 0)
            (void)::flock(FCopyFolderFd, LOCK_EX | LOCK_NB);
        FCopyFolder = AddTrailingDelimiter(QFile::decodeName(path));
    }
    return FCopyFolder + ViewCopyName(entry);
}

int TViewFiles::RunCopyThread(std::unique_ptr<TCopyThread> worker)
{
    // A read-only or hidden backup file still gives a copy the programs may open as they like.
    worker->CopyAttr = false;
    worker->Overwrite = true;
    CopyThread = worker.get();
    struct TRunning
    {
        TCopyThread*& Thread;
        ~TRunning() { Thread = nullptr; }
    } running {CopyThread};
    worker->Start();
    (void)WaitUntilDone(*worker);
    return worker->ErrorCode();
}

bool TViewFiles::ExtractEntry(const TFileTransferInfo& entry, const QString& archive,
                              const QString& tempName)
{
    try {
        TZipRead zip(archive, CryptPwd, KeyMode, ZipBufferSize);
        zip.ReadDirectory();
        zip.ExtractToFile(entry.DirIndex, tempName, false);
    } catch (const EZipError& e) {
        // The reader lets the window's events run: it may have been closed meanwhile.
        if (RunGone())
            return false;
        if (FileErrorIndex(e.ZipError()) == feDecrypt) {
            WrongPassword(entry);
            return false;
        }
        if (IsFailure(e.ZipError())) {
            // The copy is not there, or not whole: nothing to show.
            ShowWorkerError(e.ZipError(), entry.FSource);
            return false;
        }
    } catch (const EQvError& e) {
        if (!RunGone())
            ErrorDialog(e.Message() + u":\r\n"_s + entry.FSource);
        return false;
    }
    return !RunGone();
}

bool TViewFiles::UnpackFile(const TFileTransferInfo& entry, const QString& tempName)
{
    // The name may be that of a copy made before in this run.
    (void)DeleteFileForced(tempName);
    const int bufSize = BufferSize();
    TEncryption* crypt = entry.Encrypted ? Decryption.get() : nullptr;
    std::unique_ptr<TCopyThread> worker;
    if (entry.Compressed && entry.ZipCompressed)
        worker = std::make_unique<TUnZipThread>(entry.FSource, tempName, crypt, true, bufSize);
    else if (entry.Compressed)
        worker = std::make_unique<TGUnZipThread>(entry.FSource, tempName, crypt, true, bufSize);
    else
        worker = std::make_unique<TDecryptThread>(entry.FSource, tempName, crypt, true, bufSize);
    const int code = RunCopyThread(std::move(worker));
    if (RunGone())
        return false;
    if (entry.Encrypted && FileErrorIndex(code) == feDecrypt) {
        WrongPassword(entry);
        return false;
    }
    if (IsFailure(code)) {
        ShowWorkerError(code, entry.FSource);
        return false;
    }
    return true;
}

bool TViewFiles::PrepareViewFile(const TFileTransferList& list, int index, QString& FileName,
                                 QString& OrigName)
{
    FileName.clear();
    if (FBusy || index < 0 || index >= list.Count())
        return false;
    const TFileTransferInfo& entry = list.GetFileTransferInfo(index);
    OrigName = entry.FDest;
    const TBusyScope busy(FBusy);
    FPrepareRun = FRunId;
    if (!entry.FromZip && !entry.Encrypted && !entry.Compressed) {
        // Shown where it lies in the backup.
        FileName = entry.FSource;
        return true;
    }
    QString archive;
    if (entry.FromZip) {
        int heading = index - 1;
        while (heading >= 0 && list.GetFileType(heading) != ftZipName)
            --heading;
        if (heading < 0)
            return false;
        archive = list.GetFileTransferInfo(heading).FSource;
    }
    if (entry.FromZip && !entry.Encrypted)
        SetCryptPwd({});
    if (entry.Encrypted && CryptPwd.isEmpty() && !AskPassword(entry))
        return false;
    if (entry.Encrypted && !entry.FromZip && !Decryption)
        Decryption
            = std::make_unique<TEncryption>(CryptPwd, KeyModeOfPassword(CryptPwd), BufferSize());
    const QString tempName = CopyName(entry);
    if (tempName.isEmpty())
        return false;
    if (entry.FromZip ? !ExtractEntry(entry, archive, tempName) : !UnpackFile(entry, tempName))
        return false;
    MakePrivate(tempName);
    if (!TempFileList.contains(tempName))
        TempFileList.append(tempName);
    FileName = tempName;
    return true;
}

} // namespace qv
