// Program paths, the settings and documents folders, the program's version text.
#pragma once

#include "platform/WinApiUtils.h"

#include <QString>
#include <QStringList>

namespace qv {

// Where the running program lies and what it is. PrgPath (with trailing delimiter) and PrgName
// (the executable's name without extension) are set before main() runs; CfgName is set by
// InitTranslation and may be moved by "/ini:" and "/portable"; PrgVersion is filled by
// InitProgramVersion. Written on the main thread during start-up only.
extern QString PrgPath;
extern QString PrgName;
extern QString CfgName;
extern TFileVersionInfo PrgVersion;
// The build date of the program (the executable's last-write date in the locale's short date
// format), filled by InitProgramVersion; empty before or when the date cannot be read.
extern QString PrgVersDate;

// The full name of the running executable.
QString PrgFileName();

// The program's command-line arguments without the program itself. Tests set their own.
QStringList ProgramArguments();
void SetProgramArguments(const QStringList& args);

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) without trailing
// delimiter, also when it does not exist yet; empty when there is no home to put it in.
QString GetAppDataDir();
// GetAppDataDir + delimiter + SubDir (given with trailing delimiter, "Qarvon6/"); PrgPath when
// there is no configuration folder, or when Force is set and the folder cannot be created.
QString GetSettingsDir(const QString& subDir, bool force);
// The user's documents folder (XDG), which may not exist yet.
QString GetDocumentsDir();
// The folder of the system's programs.
QString GetProgramFilesDir();

// "Version" and Version cut to its first Parts dot-separated numbers.
QString VersionText(const QString& version, int parts);
// VersionText of PrgVersion's version; without one, of the executable's version record less its
// last number, else of Default.
QString GetVersionText(int parts, const QString& def);
// Fills PrgVersion from the executable's version record (or the defaults when it has none),
// puts the version text into its Comments, and gives the caption "<name> (<version text>)" and
// the executable's last-write date in the locale's short date format.
void InitProgramVersion(const QString& defName, const QString& defVersion,
                        const QString& defCopyright, int parts, QString& caption,
                        QString& dateText);

} // namespace qv
