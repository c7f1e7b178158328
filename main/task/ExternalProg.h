// The programs a task runs before and after a backup, with their conditions and command histories.
#pragma once

#include <QString>

namespace qv {

// A program run before or after a backup.
struct TExternalProg
{
    // The program (quoted when its path holds a blank) and its arguments.
    QString Command;
    // Before the backup: the lowest exit code that cancels it (1 to 255); after the backup:
    // the condition bits below.
    int ErrorLevel = 0;
    // Time limit in seconds in the low 12 bits (0: wait until the program ends) and the bits
    // below.
    int Wait = 0;

    friend bool operator==(const TExternalProg&, const TExternalProg&) = default;
};

// Bits of TExternalProg::Wait.
inline constexpr int ExtProgTimeMask = 0xFFF;
inline constexpr int ExtProgShowConsole = 0x1000;
inline constexpr int ExtProgEnabled = 0x2000;
inline constexpr int ExtProgIgnoreTimeout = 0x4000;
inline constexpr int ExtProgElevated = 0x8000;
inline constexpr int ExtProgMaxTime = 3600;

// Conditions of the program after the backup: not run when ...
inline constexpr int PostNotIfCanceled = 1;
inline constexpr int PostNotIfErrors = 2;
inline constexpr int PostNotIfIdle = 4;
// ... and its exit code is not reported.
inline constexpr int PostIgnoreErrorLevel = 8;

void InitExternalProg(TExternalProg& aProg, int aErrorLevel);

// The caption and pattern pairs of the program picker: executables (no extension on this
// system), shell scripts, desktop entries, everything.
QString ExternalProgramFilter();

// The command line of a history entry for the program before the backup: a bare path with a
// blank, one dot and no switch (a word beginning with "-") is put in double quotes.
QString PreCommandFromHistory(const QString& entry);
// For the program after the backup: an unquoted entry with an extension is put in double
// quotes when it holds a blank.
QString PostCommandFromHistory(const QString& entry);
// The command without the double quotes that enclose the whole text, for the history.
QString CommandForHistory(const QString& command);

} // namespace qv
