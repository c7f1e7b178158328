// The main menu's commands without its widgets: the suite's companion programs and the user's
// utilities started by absolute path with an argument list, the options of the stand-alone
// restore, the help topics, the change log, the credits, the web pages and the question before
// an import. The handlers of the window placement and the language are TMainProgram's
// (MainMenu.cpp).
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qv {

class TShellServices;

// The companion programs of the suite, started from the program folder.
enum TCompanion { cpScheduler, cpRecover, cpLauncher, cpMailSaver, cpDeviceSaver, cpSentinel };
// The file name of a companion ("QvRecover", ...).
QString CompanionFile(TCompanion companion);

// Starts ProgramName (a full path, else looked up in the program folder) with Options, each
// one argument as it stands, without a shell and without waiting; a file that is no program
// (a desktop entry, a document) or a folder opens with the desktop, without the options. A
// missing file: the error box "Program "%s" not found!" with the name as given; false. A program
// that cannot be started is reported with the system's reason; false.
bool StartProgram(const QString& programName, const QStringList& options);

// --- the stand-alone restore program

// "Restore files": nothing for a task that writes to an FTP server, else "/path:" and the
// destination cut before its first placeholder, as one argument.
QStringList RestoreFilesOptions(bool ftpBackup, const QString& destination);
// "Restore from zip archive" for the task file TaskFile (read once, [Global]): "/zip", the
// archive name ("ZipName", only for the modes above 3 of "DestMode", and only when it holds no
// "%"), and "/path:" with "Destination" cut before its first placeholder; each one argument.
QStringList RestoreZipOptions(const QString& taskFile);

// --- help

// The help page of a topic number of the context help (the page numbers of the main window):
// 1 the schedules, 2 the timers, 3 ... 5 the restore, verify and cleanup sections of the control
// panel's page, any other number the control panel's page.
QString HelpTopicFile(int topicNr);
// The licence section of the help.
inline const QString LicenseTopic = QStringLiteral("qv-info.html#license");

// --- change log, credits, web pages

// The change log in the program folder (its translated name).
QString ChangeLogFileName();
// True with the change log's full name; a missing file is reported ("File ... not found!").
bool FindChangeLog(QString& fileName);
// The libraries the program is built on, one line each.
QString CreditsText();

enum TWebPage { wpHomepage, wpDownload, wpDonate };
// The address of a web page from the program settings; empty (the item is hidden) when none is
// set or it is no http or https address. The donation page is never offered.
QUrl WebPageUrl(TWebPage page);
// Opens the page on the desktop; a page that cannot be opened is not reported.
void OpenWebPage(TWebPage page);

// --- settings import

// The question before an import ("Continue" with the choice whether the program preferences are
// imported too); "Continue" goes on to the import, closing the box does nothing.
void AskImportSettings(TShellServices& services);

} // namespace qv
