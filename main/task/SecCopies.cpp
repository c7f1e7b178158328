/*
 * Builds, recognises and takes apart the names of security copies, working from suffix texts that
 * mix fixed letters with placeholders. The Expand functions fill in dates to name a new copy,
 * while the mask functions put "?" in their place to find existing ones, so both must agree on the
 * width of each date. Backup suffixes can also carry counters, which DecodeBakSuffix splits off
 * and EncodeBakSuffix adds. A sync suffix may start with "+", which puts it behind the whole file
 * name.
 */
#include "task/SecCopies.h"

#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"

#include <QDate>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString FDate = u"%fdate%"_s;
const QString BDate = u"%bdate%"_s;
const QString BTime = u"%btime%"_s;

const TQvSecCopySettings& Defaults()
{
    return ProgramSettings.SecCopySettings;
}

QString ReplaceNoCase(QString s, const QString& token, const QString& value)
{
    return s.replace(token, value, Qt::CaseInsensitive);
}

QString FileTimeText(FILETIME fileTime)
{
    TDateTime t = 0;
    TryFileTimeToDateTime(fileTime, t);
    return QDateTimeFromDateTime(t).toString(u"yyyy-MM-dd-HH-mm"_s);
}

// The clock is read once, so date and time in one suffix belong to the same moment, even around
// midnight.
QString ExpandRunDate(QString s)
{
    const QDateTime now = PlaceholderNow();
    if (s.contains(BDate, Qt::CaseInsensitive))
        s = ReplaceNoCase(s, BDate, now.toString(u"yyyy-MM-dd"_s));
    if (s.contains(BTime, Qt::CaseInsensitive))
        s = ReplaceNoCase(s, BTime, now.toString(u"HH-mm-ss"_s));
    return s;
}

QString MaskOf(const QString& s)
{
    QString r = ReplaceNoCase(s, FDate, u"?\??\?-?\?-?\?-?\?-?\?"_s);
    r = ReplaceNoCase(r, BDate, u"?\??\?-?\?-?\?"_s);
    return ReplaceNoCase(r, BTime, u"?\?-?\?-?\?"_s);
}

int ToInt(const QString& s, int def)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : def;
}

} // namespace

void InitBakSecSettings(TSecSettings& aSettings)
{
    aSettings.DirMode = sdNone;
    aSettings.DirPrefix = Defaults().BakPrefix;
    aSettings.DirSuffix = Defaults().BakSuffix;
    aSettings.FileSuffix = Defaults().BakSuffix;
    aSettings.MaxHist = 1;
    aSettings.MinHist = 1;
    aSettings.AgeInWeeks = 0;
}

// "old-%bdate%" gives "old-" and "bak#" gives "bak"; a suffix that begins with a placeholder gives
// an empty text.
QString FixedSuffixPart(const QString& aSuffix)
{
    qsizetype p = aSuffix.indexOf(u'%');
    if (p < 0)
        p = aSuffix.indexOf(u'#');
    return p < 0 ? aSuffix : aSuffix.left(p);
}

QString SuffixToMask(const QString& aSuffix)
{
    return aSuffix.isEmpty() ? QString() : MaskOf(aSuffix);
}

bool HasFixedSuffix(const QString& aName, const QString& aSuffix, bool stripExt)
{
    const QString fixed = FixedSuffixPart(aSuffix);
    // Without a fixed part the search would be for a bare dot, and nearly every name would pass.
    if (fixed.isEmpty())
        return false;
    const QString name = stripExt ? DelExt(aName) : aName;
    return name.contains(u'.' + fixed, Qt::CaseInsensitive);
}

// Cuts from the dot before the fixed part up to the next dot, so a number or date behind it goes
// too: with "bak#", both "report.bak1.txt" and "report.txt.bak1" become "report.txt". Ask
// HasFixedSuffix first, since an empty fixed part would match the first dot of a name.
QString RemoveFixedSuffix(const QString& aName, const QString& aSuffix)
{
    const QString part = u'.' + FixedSuffixPart(aSuffix);
    const qsizetype p = aName.indexOf(part, 0, Qt::CaseInsensitive);
    if (p < 0)
        return aName;
    qsizetype next = aName.indexOf(u'.', p + part.size());
    if (next < 0)
        next = aName.size();
    return aName.left(p) + aName.mid(next);
}

QString ExpandBakDirSuffix(const QString& aSuffix)
{
    return aSuffix.isEmpty() ? Defaults().BakSuffix : ExpandRunDate(aSuffix);
}

QString ExpandBakFileSuffix(const QString& aSuffix, FILETIME aFileTime)
{
    if (aSuffix.isEmpty())
        return Defaults().BakSuffix;
    QString s = aSuffix;
    if (s.contains(FDate, Qt::CaseInsensitive))
        s = ReplaceNoCase(s, FDate, FileTimeText(aFileTime));
    return ExpandRunDate(s);
}

// Splits "bak#12/4/3" into the suffix "bak#", maxHist 12, ageInWeeks 4 and minHist 3. The defaults
// are set first and stand for whatever the text leaves out.
void DecodeBakSuffix(QString& aSuffix, int& maxHist, int& minHist, int& ageInWeeks)
{
    maxHist = 1;
    minHist = 1;
    ageInWeeks = 0;
    const QString s = aSuffix;
    const qsizetype p = s.indexOf(u'#');
    if (p < 0) {
        // A suffix without "#" has no history number: "bak/4/1" gives "bak" and 4 weeks, and both
        // history counts stay 1.
        const qsizetype a = s.indexOf(u'/');
        if (a >= 0) {
            const qsizetype b = s.indexOf(u'/', a + 1);
            if (b >= 0)
                ageInWeeks = ToInt(s.mid(a + 1, b - a - 1), 0);
            aSuffix = s.left(a);
        }
        return;
    }
    // Takes one or two digits, the first not zero, so maxHist lies between 1 and 99.
    qsizetype i = p + 1;
    if (i < s.size() && s[i] >= u'1' && s[i] <= u'9') {
        maxHist = s[i].digitValue();
        ++i;
        if (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            maxHist = 10 * maxHist + s[i].digitValue();
            ++i;
        }
        if (i < s.size() && s[i] >= u'/') {
            const qsizetype b = s.indexOf(u'/', i + 1);
            if (b >= 0) {
                ageInWeeks = ToInt(s.mid(i + 1, b - i - 1), 0);
                if (b + 1 < s.size())
                    minHist = ToInt(s.mid(b + 1), 1);
            }
        }
    }
    aSuffix = s.left(p + 1);
}

// A maxHist of 1 is what decoding assumes, so it is not written; minHist is written only along
// with an age. "bak#" with maxHist 12, minHist 3 and 4 weeks gives "bak#12/4/3".
QString EncodeBakSuffix(const QString& aSuffix, int maxHist, int minHist, int ageInWeeks)
{
    QString s = aSuffix;
    if (maxHist >= 2)
        s += QString::number(maxHist);
    if (ageInWeeks > 0)
        s += u'/' + QString::number(ageInWeeks) + u'/' + QString::number(minHist);
    return s;
}

bool ReadDateInName(const QString& aName, int aIndex, TDateTime& aDate)
{
    aDate = 0;
    if (aIndex < 1)
        return false;
    // Past the end of the name mid() returns fewer than len characters; the size test makes that a
    // failure instead of a shortened number.
    const auto part = [&](int pos, int len, int& value) {
        const QString t = aName.mid(aIndex - 1 + pos, len);
        bool ok = t.size() == len;
        value = ok ? t.toInt(&ok) : 0;
        return ok;
    };
    int y = 0, m = 0, d = 0;
    // The characters at offsets 4 and 7 are not looked at, so any separator passes. In
    // "bak-2024-05-17" with index 5 the parts are 2024, 05 and 17.
    if (!part(0, 4, y) || !part(5, 2, m) || !part(8, 2, d) || !QDate::isValid(y, m, d))
        return false;
    aDate = DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
    return true;
}

bool ReadDateInNameUnix(const QString& aName, int aIndex, qint32& aSeconds)
{
    TDateTime date = 0;
    const bool ok = ReadDateInName(aName, aIndex, date);
    aSeconds = ok ? qint32(std::llround((date - UnixDateDelta) * 86400.0)) : 0;
    return ok;
}

void InitSyncSecSettings(TSecSettings& aSettings)
{
    aSettings.DirMode = sdNone;
    aSettings.DirPrefix = Defaults().SyncPrefix;
    aSettings.DirSuffix.clear();
    aSettings.FileSuffix = Defaults().SyncSuffix;
    aSettings.MaxHist = 1;
    aSettings.MinHist = 1;
    aSettings.AgeInWeeks = 0;
}

QString ExpandSyncFileSuffix(const QString& aSuffix, FILETIME aFileTime)
{
    if (aSuffix.isEmpty())
        return {};
    QString s = aSuffix;
    if (s.contains(FDate, Qt::CaseInsensitive))
        s = ReplaceNoCase(s, FDate, FileTimeText(aFileTime));
    return u'-' + ExpandRunDate(s);
}

QString ExpandSyncDirSuffix(const QString& aSuffix)
{
    return aSuffix.isEmpty() ? QString() : u'-' + ExpandRunDate(aSuffix);
}

QString ExpandSyncNameSuffix(const QString& aSuffix, FILETIME aFileTime)
{
    const QString s = ExpandSyncFileSuffix(aSuffix, aFileTime);
    return s.isEmpty() ? s : u'.' + s.mid(1);
}

// With the suffix "+old", "a.txt" becomes "a.txt.old"; without the "+", InsertSuffix decides the
// place. IsOrdinarySyncFile tells copies by these same forms and must follow a change here.
QString SyncSecurityCopyName(const QString& aName, const QString& aSuffix, FILETIME aFileTime)
{
    if (aSuffix.startsWith(u'+'))
        return aName + ExpandSyncNameSuffix(aSuffix.mid(1), aFileTime);
    return InsertSuffix(aName, ExpandSyncNameSuffix(aSuffix, aFileTime));
}

QString SyncSuffixToMask(const QString& aSuffix)
{
    return aSuffix.isEmpty() ? Defaults().SyncSuffix : MaskOf(aSuffix);
}

bool IsOrdinarySyncFile(const QString& aName, const QString& aSuffix, bool zip, bool gz, bool enc)
{
    // Masks ignore case, "*" and "?" and bracketed sets as in every mask of the suite.
    if (aSuffix.startsWith(u'+')) {
        // The extension of a packed or encrypted file comes after the suffix, so the mask must end
        // with it, as in "*.old.zip". Zip goes before gz, and gz before enc.
        QString mask = u"*."_s + SyncSuffixToMask(aSuffix.mid(1));
        if (zip)
            mask += u".zip"_s;
        else if (gz)
            mask += u".gz*"_s;
        else if (enc)
            mask += u".enc"_s;
        return !MatchesMask(aName, mask);
    }
    const QString m = u'.' + SyncSuffixToMask(aSuffix);
    const qsizetype dot = aName.lastIndexOf(u'.');
    // The suffix "old" marks a copy either as its last extension ("a.old") or ahead of a later one
    // ("a.old.txt"); the three flags play no part here.
    if (dot >= 0 && MatchesMask(QStringView(aName).mid(dot), m))
        return false;
    return !MatchesMask(aName, u'*' + m + u".*"_s);
}

QString StoredBakSuffixForTools(const QString& stored)
{
    const qsizetype slash = stored.indexOf(u'/');
    if (slash >= 0)
        return stored.left(slash);
    const qsizetype hash = stored.indexOf(u'#');
    return hash >= 0 ? stored.left(hash + 1) : stored;
}

// DirSuffix and the history counters are not set here and keep the caller's values. DirPrefix gets
// the program-wide suffix joined on, even when the task has a suffix of its own.
void ReadTaskSecSettings(const TMemIniFile& iniFile, TSecSettings& bakSec, TSecSettings& syncSec)
{
    const QString global = u"Global"_s;
    bakSec.DirMode = sdNone;
    bakSec.Selection = {};
    bakSec.DirPrefix
        = iniFile.ReadString(global, u"BakPrefix"_s, Defaults().BakPrefix) + Defaults().BakSuffix;
    bakSec.FileSuffix
        = StoredBakSuffixForTools(iniFile.ReadString(global, u"BakSuffix"_s, Defaults().BakSuffix));
    syncSec.DirMode = sdNone;
    syncSec.Selection = {};
    syncSec.DirPrefix = iniFile.ReadString(global, u"SyncPrefix"_s, Defaults().SyncPrefix)
        + Defaults().SyncSuffix;
    syncSec.FileSuffix = iniFile.ReadString(global, u"SyncSuffix"_s, Defaults().SyncSuffix);
}

} // namespace qv
