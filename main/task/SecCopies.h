// The names, folders, dates and ages of security copies for backups, synchronisation, restore,
// verify and cleanup.
#pragma once

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "files/ExtFileTools.h"

#include <QString>

namespace qv {

// Names of security copies: the older versions that backups and synchronisation keep. A
// suffix may hold "%fdate%" (the file's time stamp), "%bdate%" and "%btime%" (date and time
// of the run, from PlaceholderNow()) and, for backups, "#" for the number of a history copy.

// Kind of destination the backup settings are edited for.
enum TBakOptions : int { boDefault = 0, boFTP = 1, boZip = 2 };

// --- copies made during backups

void InitBakSecSettings(TSecSettings& aSettings);
QString FixedSuffixPart(const QString& aSuffix);
QString SuffixToMask(const QString& aSuffix);
bool HasFixedSuffix(const QString& aName, const QString& aSuffix, bool stripExt);
QString RemoveFixedSuffix(const QString& aName, const QString& aSuffix);
// An empty suffix gives the program-wide backup suffix.
QString ExpandBakDirSuffix(const QString& aSuffix);
QString ExpandBakFileSuffix(const QString& aSuffix, FILETIME aFileTime);
// The stored value of key BakSuffix split into the suffix and its counters.
void DecodeBakSuffix(QString& aSuffix, int& maxHist, int& minHist, int& ageInWeeks);
QString EncodeBakSuffix(const QString& aSuffix, int maxHist, int minHist, int ageInWeeks);
// A date "yyyy?mm?dd" at the 1-based position AIndex of a name.
bool ReadDateInName(const QString& aName, int aIndex, TDateTime& aDate);
bool ReadDateInNameUnix(const QString& aName, int aIndex, qint32& aSeconds);

// --- copies made during synchronisation

void InitSyncSecSettings(TSecSettings& aSettings);
// "-" and the expanded suffix; empty for an empty suffix.
QString ExpandSyncFileSuffix(const QString& aSuffix, FILETIME aFileTime);
QString ExpandSyncDirSuffix(const QString& aSuffix);
// "." and the expanded suffix.
QString ExpandSyncNameSuffix(const QString& aSuffix, FILETIME aFileTime);
QString SyncSecurityCopyName(const QString& aName, const QString& aSuffix, FILETIME aFileTime);
// An empty suffix gives the program-wide synchronisation suffix.
QString SyncSuffixToMask(const QString& aSuffix);
bool IsOrdinarySyncFile(const QString& aName, const QString& aSuffix, bool zip, bool gz, bool enc);

// --- restore, verify and cleanup

// Both records from key BakPrefix, BakSuffix, SyncPrefix and SyncSuffix of section Global.
void ReadTaskSecSettings(const TMemIniFile& iniFile, TSecSettings& bakSec, TSecSettings& syncSec);
// The suffix of a stored BakSuffix as the tools match it: cut at "/", or after the first "#".
QString StoredBakSuffixForTools(const QString& stored);

} // namespace qv
