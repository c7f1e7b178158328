#include "services/FtpListParse.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QDateTime UtcEpoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);

bool AllDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar ch : s)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

// A byte count of digits only; false when it does not fit.
bool ReadSize(QStringView s, qint64& size)
{
    if (!AllDigits(s))
        return false;
    bool ok = false;
    const qint64 value = s.toLongLong(&ok);
    if (!ok)
        return false;
    size = value;
    return true;
}

int MonthOf(QStringView s)
{
    static const QStringList months = {u"jan"_s, u"feb"_s, u"mar"_s, u"apr"_s, u"may"_s, u"jun"_s,
                                       u"jul"_s, u"aug"_s, u"sep"_s, u"oct"_s, u"nov"_s, u"dec"_s};
    if (s.size() != 3)
        return 0;
    return int(months.indexOf(s.toString().toLower())) + 1;
}

// The blank-separated words of a line with the position where each starts.
struct TWord
{
    QStringView Text;
    qsizetype Start = 0;
};

QList<TWord> SplitWords(QStringView line, int maxWords)
{
    QList<TWord> words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && words.size() < maxWords) {
        while (i < n && line[i] == u' ')
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && line[i] != u' ')
            ++i;
        words.append({line.mid(start, i - start), start});
    }
    return words;
}

bool IsUnixMode(QStringView s)
{
    // The type letter, nine permission letters, and an optional ACL or attribute mark.
    static const QRegularExpression re(
        u"^[-dlbcpsDn?][-r][-w][-xsStTlL][-r][-w][-xsStTlL][-r][-w][-xsStTlL][+@.]?$"_s);
    return re.match(s).hasMatch();
}

// A listed wall-clock reading as a local moment. A reading inside the hour skipped when summer
// time starts (a server in another zone can list one) counts from the hour before the change.
QDateTime LocalReading(const QDate& date, const QTime& time)
{
    const QDateTime dt(date, time, Qt::LocalTime);
    if (dt.isValid())
        return dt;
    const QDateTime before = QDateTime(date, time, Qt::UTC).addSecs(-3600);
    const QDateTime shifted = QDateTime(before.date(), before.time(), Qt::LocalTime).addSecs(3600);
    return shifted.isValid() ? shifted : QDateTime(date, time, Qt::UTC);
}

bool ValidName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

bool ParseMlsdLine(const QString& line, TFtpListEntry& entry)
{
    QString text = line;
    while (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return false;
    const QString name = text.mid(blank + 1);
    if (name.isEmpty())
        return false;
    TFtpListEntry result;
    result.Name = name;
    bool typed = false;
    const QStringList facts = text.left(blank).split(u';', Qt::SkipEmptyParts);
    for (const QString& fact : facts) {
        const qsizetype eq = fact.indexOf(u'=');
        if (eq <= 0)
            return false;
        const QString key = fact.left(eq).toLower();
        const QString value = fact.mid(eq + 1);
        if (key == u"type") {
            const QString type = value.toLower();
            if (type == u"cdir" || type == u"pdir")
                return false;
            typed = true;
            if (type == u"dir")
                result.Type = etDirectory;
            else if (type == u"file")
                result.Type = etFile;
            else if (type.startsWith(u"os.unix=slink") || type.startsWith(u"os.unix=symlink"))
                result.Type = etLink;
            else
                result.Type = etOther;
        } else if (key == u"size" || key == u"sizd") {
            if (!ReadSize(value, result.Size))
                return false;
        } else if (key == u"modify") {
            if (const auto time = ParseFtpTime(value))
                result.Modified = *time;
        } else if (key == u"unix.mode") {
            result.UnixMode = value;
        } else if (key == u"perm") {
            result.Perm = value;
        }
    }
    if (!typed && facts.isEmpty())
        return false;
    entry = result;
    return true;
}

bool ParseUnixListLine(const QString& line, const QDateTime& now, TFtpListEntry& entry)
{
    QString text = line;
    while (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
    // Mode, links, owner, group, size (or major, minor), month, day, time or year: at most ten
    // words before the name.
    const QList<TWord> words = SplitWords(text, 10);
    if (words.size() < 6 || !IsUnixMode(words[0].Text))
        return false;
    // The date is the first month word with a day and a time or year after it; the size stands
    // just before it. Owner or group may be missing, so its place is found, not counted.
    for (int m = 2; m + 2 < words.size(); ++m) {
        const int month = MonthOf(words[m].Text);
        if (month == 0)
            continue;
        const QStringView dayText = words[m + 1].Text;
        const QStringView timeText = words[m + 2].Text;
        if (!AllDigits(dayText) || dayText.size() > 2)
            continue;
        const int day = dayText.toInt();
        int year = 0;
        QTime time(0, 0);
        static const QRegularExpression clock(u"^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"_s);
        const QRegularExpressionMatch match = clock.match(timeText);
        if (match.hasMatch()) {
            time = QTime(match.captured(1).toInt(), match.captured(2).toInt(),
                         match.captured(3).isEmpty() ? 0 : match.captured(3).toInt());
            if (!time.isValid())
                return false;
        } else if (AllDigits(timeText) && timeText.size() == 4) {
            year = timeText.toInt();
        } else {
            continue;
        }
        if (words.size() <= m + 3)
            return false;
        // The name starts one blank after the time or year; a name may itself begin with blanks.
        const qsizetype nameStart = words[m + 2].Start + words[m + 2].Text.size() + 1;
        QString name = text.mid(nameStart);
        const QChar kind = words[0].Text[0];
        qint64 size = 0;
        if (kind == u'b' || kind == u'c') {
            // Devices list "major, minor" where files list the size.
            if (!words[m - 1].Text.isEmpty() && !AllDigits(words[m - 1].Text))
                return false;
        } else if (!ReadSize(words[m - 1].Text, size)) {
            return false;
        }
        TFtpListEntry result;
        if (kind == u'd')
            result.Type = etDirectory;
        else if (kind == u'l')
            result.Type = etLink;
        else if (kind == u'-')
            result.Type = etFile;
        else
            result.Type = etOther;
        if (result.Type == etLink) {
            const qsizetype arrow = name.indexOf(u" -> "_s);
            if (arrow >= 0) {
                result.LinkTarget = name.mid(arrow + 4);
                name.truncate(arrow);
            }
        }
        if (name.isEmpty())
            return false;
        result.Name = name;
        result.Size = size;
        if (year == 0) {
            const QDate today = now.toLocalTime().date();
            year = today.year();
            // A time of day is shown for the last six months only, so a date past today (a day
            // of grace for servers ahead of us), or a 29 February this year has not, belongs to
            // the year before.
            const QDate date(year, month, day);
            if (!date.isValid() || date > today.addDays(1))
                year -= 1;
        }
        const QDate date(year, month, day);
        if (!date.isValid())
            return false;
        result.Modified = LocalReading(date, time);
        entry = result;
        return true;
    }
    return false;
}

bool ParseDosListLine(const QString& line, TFtpListEntry& entry)
{
    static const QRegularExpression re(
        u"^(\\d{1,2})-(\\d{1,2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+"
        "(<DIR>|[\\d,]+)\\s+(\\S.*)$"_s);
    QString text = line;
    while (text.endsWith(u'\r') || text.endsWith(u'\n'))
        text.chop(1);
    const QRegularExpressionMatch match = re.match(text);
    if (!match.hasMatch())
        return false;
    int year = match.captured(3).toInt();
    if (match.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    const QDate date(year, match.captured(1).toInt(), match.captured(2).toInt());
    int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const QString ampm = match.captured(6).toUpper();
    if (!ampm.isEmpty()) {
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (ampm == u"PM" ? 12 : 0);
    }
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid())
        return false;
    TFtpListEntry result;
    const QString sizeText = match.captured(7);
    if (sizeText == u"<DIR>") {
        result.Type = etDirectory;
    } else {
        // Thousands separators only between groups of three digits.
        static const QRegularExpression grouped(u"^\\d{1,3}(,\\d{3})*$|^\\d+$"_s);
        if (!grouped.match(sizeText).hasMatch())
            return false;
        QString digits = sizeText;
        digits.remove(u',');
        if (!ReadSize(digits, result.Size))
            return false;
    }
    result.Name = match.captured(8);
    result.Modified = LocalReading(date, time);
    entry = result;
    return true;
}

bool ParseListLine(const QString& line, const QDateTime& now, TFtpListEntry& entry)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.front().isDigit())
        return ParseDosListLine(line, entry);
    return ParseUnixListLine(line, now, entry);
}

QList<TFtpListEntry> ParseListing(const QStringList& lines, bool mlsd, const QDateTime& now)
{
    QList<TFtpListEntry> entries;
    for (const QString& line : lines) {
        TFtpListEntry entry;
        const bool ok = mlsd ? ParseMlsdLine(line, entry) : ParseListLine(line, now, entry);
        if (!ok || entry.Name == u"." || entry.Name == u".." || !ValidName(entry.Name))
            continue;
        entries.append(entry);
    }
    return entries;
}

std::optional<QDateTime> ParseFtpTime(const QString& text)
{
    static const QRegularExpression re(
        u"^(\\d{4})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(\\d{2})(?:\\.(\\d{1,9}))?$"_s);
    const QRegularExpressionMatch match = re.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    int ms = 0;
    if (const QString frac = match.captured(7); !frac.isEmpty())
        ms = (frac + u"00"_s).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

bool FeatHasMdtmTz(const QStringList& featLines)
{
    for (const QString& line : featLines) {
        const QString feature = line.trimmed();
        if (feature.compare(u"MDTM YYYYMMDDHHMMSS[+-TZ];filename"_s, Qt::CaseInsensitive) == 0
            || feature.compare(u"MDTM YYYYMMDDHHMMSS[+-TZ] filename"_s, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TFtpTimeFeatures FtpTimeFeatures(const QStringList& featLines, const QString& welcome,
                                 std::optional<int> gmtOffset)
{
    TFtpTimeFeatures features;
    for (const QString& line : featLines) {
        const QString feature = line.trimmed();
        if (feature.compare(u"MFMT"_s, Qt::CaseInsensitive) == 0
            || feature.startsWith(u"MFMT "_s, Qt::CaseInsensitive))
            features.HasMfmt = true;
    }
    features.HasMdtmTz = FeatHasMdtmTz(featLines);
    features.Welcome = welcome;
    features.GmtOffset = gmtOffset;
    return features;
}

TDateTime UtcDateTimeFromQDateTime(const QDateTime& dt)
{
    return double(UtcEpoch.msecsTo(dt)) / MSecsPerDay;
}

QDateTime QDateTimeFromUtcDateTime(TDateTime value)
{
    return UtcEpoch.addMSecs(qint64(std::llround(value * MSecsPerDay)));
}

TDateTime MdtmReplyToDateTime(int replyCode, const QString& replyText, bool asGmt,
                              const TFtpTimeFeatures& features)
{
    if (replyCode != 213)
        return 0;
    const QString first = replyText.section(u'\n', 0, 0).trimmed();
    const std::optional<QDateTime> time = ParseFtpTime(first);
    if (!time)
        return 0;
    if (asGmt)
        return UtcDateTimeFromQDateTime(*time);
    if (features.HasMfmt || features.HasMdtmTz || features.Welcome.startsWith(u"Serv-U "_s)
        || features.Welcome.startsWith(u"BPFTP Server "_s))
        return DateTimeFromQDateTime(*time);
    if (features.GmtOffset)
        return UtcDateTimeFromQDateTime(*time) - double(*features.GmtOffset) / 1440.0;
    // MDTM replies are UTC, and the times this client sets go out as UTC too: read as the
    // local time of this machine, a time set and read back is the same time. (Taking the
    // reading as it stands made every file of a LIST-only server look older by the zone's
    // offset, so a time comparison uploaded it again on every run.)
    return DateTimeFromQDateTime(*time);
}

QString FtpSetTimeArgument(TDateTime aTime, bool useGmt, int timeOffset)
{
    QDateTime utc;
    if (useGmt)
        utc = QDateTimeFromUtcDateTime(aTime);
    else
        utc = QDateTimeFromDateTime(aTime + double(timeOffset) / 1440.0).toUTC();
    return utc.toString(u"yyyyMMddHHmmss"_s);
}

} // namespace qv
