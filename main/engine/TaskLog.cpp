#include "engine/TaskLog.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/SystemInfo.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/RegularFile.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int MaxSummaryLines = 100;
constexpr int ErrorLogRetryMsecs = 2000;
constexpr int Utf8CodePage = 65001;
const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

TLogWindows& NoWindows()
{
    static TLogWindows windows;
    return windows;
}

// The version of the program with four numbers.
QString FourPartVersion()
{
    QString version = PrgVersion.Version;
    if (version.isEmpty())
        return u"0.0.0.0"_s;
    while (version.count(u'.') > 3)
        version.truncate(version.lastIndexOf(u'.'));
    return version;
}

// A log that cannot be written leaves the run without its record: said once per file on the
// standard error output, so that an unattended run's journal still tells why.
void ReportUnwritableLog(const QString& name, quint32 code)
{
    static QSet<QString> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    qWarning().noquote() << SafeFormat(_("The log file \"%s\" cannot be written: %s"),
                                       {name, SystemErrorText(code)});
}

// The name under which the program speaks in log headers and the event log.
QString InternalProgramName()
{
    return PrgVersion.InternalName.isEmpty() ? PrgName : PrgVersion.InternalName;
}

} // namespace

bool LogLevelPasses(int logMode, int mode)
{
    if ((logMode & 3) >= (mode & 3))
        return true;
    return (logMode & LogWarningFlag) != 0 && (logMode & 3) == 1 && (mode & LogWarningFlag) != 0;
}

// --- TLogTextFile

TLogTextFile::~TLogTextFile()
{
    Close();
}

quint32 TLogTextFile::AttachHandle(int handle, qint64 size)
{
    FHandle = handle;
    if (size > 0)
        return ERROR_SUCCESS;
    qint64 done = 0;
    while (done < Utf8Bom.size()) {
        const ssize_t n
            = ::write(FHandle, Utf8Bom.constData() + done, size_t(Utf8Bom.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? LastWinError(FFileName) : quint32(ERROR_DISK_FULL);
        done += n;
    }
    return ERROR_SUCCESS;
}

quint32 TLogTextFile::Open(const QString& fileName, bool keepLines)
{
    Close();
    if (!keepLines)
        FBuffer.clear();
    FFileName = fileName;
    quint32 code = 0;
    struct stat st;
    const int handle = OpenLockedAppendFile(fileName, code, &st);
    if (handle < 0)
        return code;
    FSizeAtOpen = st.st_size;
    code = AttachHandle(handle, st.st_size);
    if (code != ERROR_SUCCESS) {
        ::close(FHandle);
        FHandle = -1;
    }
    return code;
}

quint32 TLogTextFile::Clear()
{
    if (FHandle < 0)
        return ERROR_INVALID_HANDLE;
    FBuffer.clear();
    if (::ftruncate(FHandle, 0) != 0)
        return LastWinError(FFileName);
    return AttachHandle(FHandle, 0);
}

void TLogTextFile::WriteLine(const QString& line)
{
    QString text = line;
    if (text.contains(u'\n')) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\n', u"\r\n"_s);
    }
    FBuffer += text.toUtf8();
    FBuffer += "\r\n";
    // Long runs in the buffered modes must not gather the whole log in memory.
    if (FBuffer.size() >= 65536)
        Flush();
}

void TLogTextFile::FollowReplacedFile()
{
    struct stat open;
    struct stat named;
    const QByteArray native = QFile::encodeName(FFileName);
    if (::fstat(FHandle, &open) != 0)
        return;
    if (::stat(native.constData(), &named) == 0 && named.st_dev == open.st_dev
        && named.st_ino == open.st_ino)
        return;
    quint32 code = 0;
    struct stat st;
    const int handle = OpenLockedAppendFile(FFileName, code, &st);
    // Without the file at the name the lines still go where they went.
    if (handle < 0)
        return;
    ::close(FHandle);
    if (AttachHandle(handle, st.st_size) != ERROR_SUCCESS)
        return;
}

quint32 TLogTextFile::Flush()
{
    if (FHandle < 0 || FBuffer.isEmpty())
        return ERROR_SUCCESS;
    FollowReplacedFile();
    qint64 done = 0;
    quint32 code = ERROR_SUCCESS;
    while (done < FBuffer.size()) {
        const ssize_t n
            = ::write(FHandle, FBuffer.constData() + done, size_t(FBuffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? LastWinError(FFileName) : quint32(ERROR_DISK_FULL);
            break;
        }
        done += n;
    }
    // What could not be written is dropped: a full disk must not grow the buffer forever.
    FBuffer.clear();
    return code;
}

quint32 TLogTextFile::Close()
{
    if (FHandle < 0)
        return ERROR_SUCCESS;
    quint32 code = Flush();
    if (::close(FHandle) != 0 && code == ERROR_SUCCESS)
        code = LastWinError(FFileName);
    FHandle = -1;
    return code;
}

// --- TTaskLog

TTaskLog::TTaskLog(TMainWindowServices& mainWindow)
    : TTaskLog(mainWindow, NoWindows())
{
}

TTaskLog::TTaskLog(TMainWindowServices& mainWindow, TLogWindows& windows)
    : Now([] { return QDateTime::currentDateTime(); })
    , Wait([](int msecs) { WaitProcessingMessages((msecs + 999) / 1000); })
    , FMainWindow(mainWindow)
    , FWindows(windows)
{
}

TTaskLog::~TTaskLog() = default;

int TTaskLog::OpenFirstFreeName(const QString& name)
{
    const QString stem = DelExt(name);
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? name : stem + u'-' + QString::number(n) + u".log"_s;
        const bool existed = XlFileExists(candidate);
        const quint32 code = fProt.Open(candidate);
        if (code == ERROR_SUCCESS) {
            FLastLogFile = candidate;
            return 0;
        }
        // Held by another run or not ours to write: the next name, unless even a new file
        // cannot be made here.
        if (!existed)
            return int(code);
    }
}

int TTaskLog::OpenTaskLogFile(const QString& name, bool deleteEntries)
{
    if (const int code = OpenFirstFreeName(name); code != 0)
        return code;
    QString movedName;
    // In 64 bits: a limit of 2 GiB and more must not wrap round to a small one.
    const qint64 limit = qint64(ProgramSettings.LogSettings.LogSize)
        * (ProgramSettings.LogSettings.DecimalSizes ? 1000 : 1024);
    if (fProt.SizeAtOpen() > limit) {
        const QString dated
            = InsertSuffix(FLastLogFile, u' ' + Now().date().toString(u"yyyy-MM-dd"_s));
        // The file goes with our lock; the name is opened anew.
        if (XlRenameFile(FLastLogFile, dated) == 0) {
            movedName = dated;
            fProt.Close();
            if (const int code = OpenFirstFreeName(name); code != 0)
                return code;
        }
    }
    // Emptied rather than deleted: the name stays ours while the run holds it.
    if (deleteEntries)
        if (const quint32 code = fProt.Clear(); code != ERROR_SUCCESS)
            return int(code);
    if (!movedName.isEmpty() && LogLevelPasses(ActMode, 1)) {
        fProt.WriteLine(SafeFormat(_("Continuation of \"%s\""), {EscapeControlChars(movedName)}));
        fProt.WriteLine(QString());
    }
    return 0;
}

int TTaskLog::OpenLogFile(int aPm, const QString& aLogName, bool mailLog)
{
    int modeWord = aPm;
    bool deleteEntries = (aPm & LogDeleteFlag) != 0;
    if (CmdProtMode >= 0) {
        modeWord = CmdProtMode % 10;
        deleteEntries = CmdProtMode > 10;
    }
    FPrintAllowed = CmdProtMode < 0;
    ActMode = modeWord & 7;
    ErrorSummary = (modeWord & LogSummaryFlag) != 0;
    const bool tempCopy = mailLog || (modeWord & LogPrintFlag) != 0;
    TempMode = 0;
    if (tempCopy)
        TempMode = ActMode == 0 ? 1 : ActMode;

    int result = 0;
    if (ActMode > 0) {
        QString name = aLogName.isEmpty() ? ProgramLogName : aLogName;
        if (!ContainsFullPath(name))
            name = GetLogDir() + name;
        FLogName = name;
        // A folder that cannot be made shows as the failed open of the log below.
        (void)XlForceDirectories(QFileInfo(name).absolutePath());
        result = OpenTaskLogFile(name, deleteEntries);
        if (result != 0) {
            fProt.Close();
            ActMode = 0;
            FLastLogFile = name;
        }
    }

    TempProt = false;
    TempLogName.clear();
    LogHeader.clear();
    if (result == 0 && tempCopy) {
        const QString dir = AddTrailingDelimiter(ForcedDirOrDefault(ActiveTempDir, GetTempDir()));
        // Without a temporary folder the copy is not made in whatever the current folder is.
        if (dir.isEmpty())
            return ERROR_PATH_NOT_FOUND;
        const QString name = dir + ProgramSettings.LogSettings.MailLogPrefix
            + Now().toString(u" yy-MM-dd HH-mm-ss"_s) + u".log"_s;
        result = int(fMail.Open(name));
        TempProt = result == 0;
        // Only a file this run made is deleted at the end.
        if (TempProt)
            TempLogName = name;
    }
    LogErrorList = std::make_unique<QStringList>();
    return result;
}

QString TTaskLog::CloseMailCopy()
{
    if (TempProt)
        (void)fMail.Close();
    TempProt = false;
    return TempLogName;
}

void TTaskLog::CheckLogError(int errorCode, bool prompt)
{
    if (errorCode <= 0)
        return;
    ReportUnwritableLog(FLastLogFile, quint32(errorCode));
    if (prompt)
        ErrorDialog(_("Error opening log file!") + u'\n' + SystemErrorText(quint32(errorCode))
                    + u'\n' + FLastLogFile);
    else if (FMainWindow.EventLogEnabled())
        WriteProgramEvent(EventLogOpenFailed);
}

QString LogHeaderMark()
{
    return InternalProgramName() + BitnessSuffix() + u" ("_s;
}

void TTaskLog::InitLog(const QString& action)
{
    LogTime = false;
    LogHeader = LogHeaderMark() + FourPartVersion() + u") ["_s
        + QString::number(ActMode, 16).toUpper().rightJustified(2, u'0') + u"] - "_s
        + EscapeControlChars(action);
    WriteToLog(1, LogHeader);
    WriteToLog(2, u"  "_s + _("Operating system: ") + GetWindowsVersionText());
}

void TTaskLog::BeginLog(TDateTime dt, const QString& desc)
{
    // Also the line of "QvErrors.log".
    LogBegin
        = u"  ==> "_s + _("Start: ") + TaskDateTimeText(dt) + u" - "_s + EscapeControlChars(desc);
    WriteToLog(1, LogBegin);
}

bool TTaskLog::Takes(int mode) const
{
    return (ActMode > 0 && LogLevelPasses(ActMode, mode))
        || (TempProt && LogLevelPasses(TempMode, mode));
}

void TTaskLog::AddLine(int mode, const QString& msg)
{
    // The names in a run's lines come from disks and servers: none may break or forge a line.
    // The run's own texts hold no control characters.
    QString line = EscapeControlChars(msg);
    const bool verbose = (ActMode & 3) == 3;
    if (verbose && LogTime && !line.isEmpty()) {
        int blanks = 0;
        while (blanks < 4 && blanks < line.size() && line.at(blanks) == u' ')
            ++blanks;
        line = Now().toString(u"  HH:mm:ss.zzz:"_s) + u' ' + line.mid(blanks);
    }
    if (ActMode > 0 && LogLevelPasses(ActMode, mode)) {
        fProt.WriteLine(line);
        if (verbose)
            fProt.Flush();
    }
    if (TempProt && LogLevelPasses(TempMode, mode)) {
        fMail.WriteLine(line);
        if (verbose)
            fMail.Flush();
    }
}

void TTaskLog::AddError(int mode, const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                        const QString& eMsg2)
{
    // Escaped before it goes into the error list and the live window as well.
    const QString text = EscapeControlChars(aMsg);
    const int level = ActMode & 3;
    QString line;
    if ((level == 2 || level == 3) && mode <= level && ErrorSummary && LogErrorList) {
        const int n = int(LogErrorList->size()) + 1;
        QString entry = u'(' + QString::number(n) + u')';
        if (!gMsg.isEmpty())
            entry += u' ' + gMsg;
        entry += u": "_s + text;
        LogErrorList->append(entry);
        if (ShowErrors) {
            if (n == 1)
                FWindows.OpenListWindow(TaskCaption, _("Summary of errors:"));
            FWindows.AddListWindowItem(u'(' + QString::number(n) + u") "_s + text);
        }
        line = u"  *** "_s + entry;
    } else {
        line = u"  *** "_s + text;
    }
    WriteToLog(mode, line);
    if (level == 2 || level == 3 || (ActMode & LogWarningFlag) != 0)
        for (const QString& detail : {eMsg1, eMsg2})
            if (!detail.isEmpty())
                WriteToLog(mode, u"      -> "_s + detail);
}

void TTaskLog::WriteErrorSummary()
{
    LogTime = false;
    if (!LogErrorList || !ErrorSummary || LogErrorList->isEmpty())
        return;
    WriteToLog(2, u"  *** "_s + _("Summary of errors:"));
    const qsizetype count = LogErrorList->size();
    for (qsizetype i = 0; i < count && i < MaxSummaryLines; ++i)
        WriteToLog(2, u"      => "_s + LogErrorList->at(i));
    if (count > MaxSummaryLines)
        WriteToLog(2,
                   u"      => "_s
                       + SafeFormat(_("%u more errors"), {unsigned(count - MaxSummaryLines)}));
}

void TTaskLog::WriteErrorLogEntry()
{
    const QString name = GetLogDir() + u"QvErrors.log"_s;
    // The log folder need not exist yet, as with settings given by "/ini:".
    (void)XlForceDirectories(QFileInfo(name).absolutePath());
    TLogTextFile errorLog;
    const bool existed = XlFileExists(name);
    quint32 code = errorLog.Open(name);
    // A file that cannot even be made gets no second attempt.
    if (code != ERROR_SUCCESS && (existed || XlFileExists(name))) {
        Wait(ErrorLogRetryMsecs);
        code = errorLog.Open(name);
    }
    if (code != ERROR_SUCCESS) {
        ReportUnwritableLog(name, code);
        return;
    }
    errorLog.WriteLine(LogHeader);
    errorLog.WriteLine(LogBegin);
    errorLog.WriteLine(u"  *** "_s + ExitCodeText(LastExitStatus));
    errorLog.WriteLine(QString());
    errorLog.Close();
}

void TTaskLog::CloseLogFile(bool errorLog)
{
    if (errorLog && LastExitStatus != 0 && !FMainWindow.IsPortable()) {
        // A cancelled run is recorded but does not count as failed.
        if (LastExitStatus != exCancelled)
            ++ErrorCount;
        WriteErrorLogEntry();
    }
    if (ActMode > 0) {
        fProt.WriteLine(QString());
        fProt.Close();
    }
    ActMode = 0;
    TempMode = 0;
    fMail.Close();
    TempProt = false;
    if ((TaskProtMode & LogPrintFlag) != 0 && FPrintAllowed && !TempLogName.isEmpty())
        FWindows.PrintTextFile(TempLogName, ProgramSettings.PrinterSettings, Utf8CodePage);
    if (!TempLogName.isEmpty()) {
        // The copy lies in the private temporary folder; one left behind harms nothing.
        (void)XlDeleteFile(TempLogName, false);
        TempLogName.clear();
    }
    LogErrorList.reset();
    if (ShowErrors)
        FWindows.CloseListWindow();
}

int TTaskLog::CurrentLogMode() const
{
    return ActMode & 3;
}

void TTaskLog::FlushLogFile(int mode)
{
    if (ActMode > 0 && (ActMode & 3) >= mode)
        fProt.Flush();
}

void TTaskLog::ReleaseLogFile(int mode)
{
    if (ActMode > 0 && (ActMode & 3) >= mode)
        fProt.Close();
}

void TTaskLog::ReopenLogFile(int mode)
{
    if (ActMode <= 0 || (ActMode & 3) < mode || fProt.IsOpen())
        return;
    // Another run may have taken our name meanwhile: then the next free one.
    if (fProt.Open(FLastLogFile, true) != ERROR_SUCCESS)
        OpenFirstFreeName(FLogName);
}

} // namespace qv
