/*
 * Does the work behind menu commands of the main window: starting other programs, opening help and
 * web pages, importing settings, resetting window positions and changing the language. Functions
 * that only work out a name, an address or an option list are kept apart from those that act on
 * it; CompanionFile and the restore option builders give the kind of values StartProgram takes.
 * The two TMainProgram methods at the end pass a change on to the windows concerned.
 */
#include "shell/MainMenu.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "engine/RunProgress.h"
#include "platform/Gettext.h"
#include "shell/MainProgram.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Added to the chosen button while the check box of a choice box is ticked.
constexpr int OptionTicked = 256;

// Desktop entries are often marked executable so that file managers trust them; run as programs
// they would be taken for shell scripts.
bool IsDesktopEntry(const QString& path)
{
    return path.endsWith(u".desktop"_s, Qt::CaseInsensitive);
}

} // namespace

QString CompanionFile(TCompanion companion)
{
    switch (companion) {
    case cpScheduler:
        return u"QvScheduler"_s;
    case cpRecover:
        return u"QvRecover"_s;
    case cpLauncher:
        return u"QvLauncher"_s;
    case cpMailSaver:
        return u"QvMailSaver"_s;
    case cpDeviceSaver:
        return u"QvDeviceSaver"_s;
    case cpSentinel:
        return u"QvSentinel"_s;
    }
    // Reached only by a value outside the enumeration; StartProgram answers an empty name with its
    // "not found" message.
    return QString();
}

bool StartProgram(const QString& programName, const QStringList& options)
{
    // A name without a full path is looked for in the program's folder. The two strings are joined
    // as they are, so PrgPath has to end with its separator.
    const QString path = ContainsFullPath(programName) ? programName : PrgPath + programName;
    const QFileInfo info(path);
    // The empty name needs its own test: path would then be the program folder itself, which
    // exists and would be opened as a folder.
    if (programName.isEmpty() || !info.exists()) {
        ErrorDialog(SafeFormat(_("Program \"%s\" not found!"), {programName}));
        return false;
    }
    // isFile is asked as well because folders usually carry the execute permission too; they
    // belong to the desktop branch below.
    if (info.isFile() && info.isExecutable() && !IsDesktopEntry(path)) {
        // The process handle is closed at once, as nothing here waits for the program. True
        // therefore means that it was started, not that it succeeded.
        try {
            // Started by its absolute path: each option one argument, no shell in between.
            CloseProcessHandle(
                StartProcessCommand(QStringList {info.absoluteFilePath()} + options, QString()));
        } catch (const EProcessError& e) {
            ErrorDialog(SafeFormat(_("Program \"%s\" could not be started:\r\n%s"),
                                   {programName, e.Message()}));
            return false;
        }
        return true;
    }
    // What the desktop opens: a desktop entry, a document, a folder. Its success is not asked.
    (void)DesktopOpener().OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}

QStringList RestoreFilesOptions(bool ftpBackup, const QString& destination)
{
    if (ftpBackup)
        return {};
    // Option and folder form one list element, so a folder with spaces reaches the program whole
    // and needs no quotes.
    return {u"/path:"_s + PathBeforePlaceholder(destination)};
}

QStringList RestoreZipOptions(const QString& taskFile)
{
    const QString section = u"Global"_s;
    // A task file without this key counts as mode 0, and so gets no archive name below.
    const int mode = ReadIniInteger(taskFile, section, u"DestMode"_s, 0);
    const QString folder
        = PathBeforePlaceholder(ReadIniString(taskFile, section, u"Destination"_s, QString()));
    QString zipName;
    if (mode > 3) {
        zipName = ReadIniString(taskFile, section, u"ZipName"_s, QString());
        // A name made from placeholders names no archive that exists.
        if (zipName.contains(u'%'))
            zipName.clear();
    }
    // The archive name, if there is one, stands between the two options. With DestMode 4, the
    // ZipName "data.zip" gives "/zip", "data.zip", "/path:..."; "data-%date%.zip" is cleared above
    // and leaves only "/zip" and "/path:...".
    QStringList options {u"/zip"_s};
    if (!zipName.isEmpty())
        options << zipName;
    options << u"/path:"_s + folder;
    return options;
}

QString HelpTopicFile(int topicNr)
{
    // Topics 3 to 5 are sections of the page that also serves every unknown number, so a wrong
    // number still opens a help page.
    switch (topicNr) {
    case 1:
        return u"qv-auto.html"_s;
    case 2:
        return u"qv-sched.html"_s;
    case 3:
        return u"qv-panel.html#rest"_s;
    case 4:
        return u"qv-panel.html#verify"_s;
    case 5:
        return u"qv-panel.html#cleanup"_s;
    default:
        return u"qv-panel.html"_s;
    }
}

QString ChangeLogFileName()
{
    // The file name itself goes through the translation, so a catalogue can name a change log in
    // its own language.
    return ExpandToPath(PrgPath, _("changelog-e.txt"), QString());
}

bool FindChangeLog(QString& fileName)
{
    // Set before the test, so the caller receives the expected name even when the result is false.
    fileName = ChangeLogFileName();
    if (QFileInfo(fileName).isFile())
        return true;
    ErrorDialog(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName}));
    return false;
}

QString CreditsText()
{
    return _("Compression: zlib by Jean-loup Gailly and Mark Adler (zlib.net)\r\n"
             "Regular expressions of the filters: PCRE2 by Philip Hazel (pcre.org)\r\n"
             "AES encryption, TLS and digests: OpenSSL (openssl.org)\r\n"
             "FTP and FTPS: the program's own FTP engine on the system's sockets and OpenSSL\r\n"
             "Mail delivery and update check: libcurl by Daniel Stenberg and others (curl.se)\r\n"
             "Windows and dialogs: the Qt toolkit (qt.io)\r\n"
             "Translations: the gettext message catalogues of the GNU C Library (gnu.org)");
}

QUrl WebPageUrl(TWebPage page)
{
    switch (page) {
    case wpHomepage:
        return WebAddress(ProgramSettings.OtherSettings.Homepage);
    case wpDownload:
        return WebAddress(ProgramSettings.OtherSettings.DownloadPage);
    case wpDonate:
        break;
    }
    // An empty address means that there is no page to open; OpenWebPage then does nothing and
    // shows no message.
    return QUrl();
}

void OpenWebPage(TWebPage page)
{
    const QUrl url = WebPageUrl(page);
    if (!url.isEmpty())
        (void)DesktopOpener().OpenUrl(url);
}

void AskImportSettings(TShellServices& services)
{
    TChoiceRequest request;
    request.Title = _("Import program preferences and task files");
    request.Caption = _("Do you want to import the formerly exported program preferences and task "
                        "files?\r\nThe current preferences (if selected) and all existing tasks "
                        "of same name will be overwritten!");
    request.Type = mtConfirmation;
    request.Buttons = {_("Continue")};
    request.Option = _("Import program preferences");
    const int answer = Prompts().Choice(request);
    // With "Continue" as the only button its index is 0, so just two answers go on: 0 with the box
    // unticked and 256 with it ticked. The mask removes the tick before the index is compared; a
    // negative answer is no choice at all.
    if (answer < 0 || (answer & ~OptionTicked) != 0)
        return;
    services.ImportSettings((answer & OptionTicked) != 0);
}

// --- TMainProgram

void TMainProgram::ResetWindowPlacement(int flags)
{
    View().ResetMainWindowPlacement(flags);
    Services().ResetEditorPlacement(flags);
    // The other two receive the whole flags value and judge it themselves; the tool entries are
    // reset only when the lowest bit is set, as in 1 or 3 but not in 2.
    if (flags & 1)
        ToolEntries().ResetPositions();
}

void TMainProgram::SetLanguageClick(const QString& langCode)
{
    // The language in use again changes nothing, not even the window's texts.
    if (langCode == CurrentLangCode)
        return;
    // Has to come first: the version line and the windows below fetch their texts again and would
    // otherwise get them in the old language.
    ChangeLanguage(langCode);
    // Progress may be null, in which case there is no version line to rewrite.
    if (Progress)
        Progress->WriteVersion(PrgVersion.Comments, UserNameText());
    Services().UpdateEditorLanguage();
    View().LanguageChanged();
}

} // namespace qv
