// String utilities of the suite (1-based positions, 0 for not found).
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>

namespace qv {

// Texts are searched and cut by 1-based positions; 0 means not found. "White space" is every
// character with a code up to 32. A set of characters is passed as a text whose characters are
// its members (u" ,").

// How a text's case is changed.
enum TTextChange : int { tcNone, tcLower, tcUpper };

// --- Lookups without regard to case

// A hash of Text over its folded code points: texts equal without regard to case hash alike.
size_t CaseFoldedHash(QStringView text, size_t seed) noexcept;

// A hash key that compares and hashes without regard to case. It shares the text it was made
// from, so a table of names costs no folded copy of each name.
struct TCaseFoldedKey
{
    QString Text;
    friend bool operator==(const TCaseFoldedKey& a, const TCaseFoldedKey& b)
    {
        return a.Text.compare(b.Text, Qt::CaseInsensitive) == 0;
    }
    friend size_t qHash(const TCaseFoldedKey& key, size_t seed) noexcept
    {
        return CaseFoldedHash(key.Text, seed);
    }
};

// --- Search and tests

// Position of SubStr in S ignoring case; 0 when absent (also for an empty SubStr).
int TextPos(const QString& subStr, const QString& s);
// As TextPos, searching from position Offset.
int TextPosEx(const QString& subStr, const QString& s, int offset);
// True when S contains any of Chars, each compared ignoring case.
bool ContainsAnyChar(const QString& s, QStringView chars);
// Occurrences of SubStr in S that begin at position 2 or later; occurrences may overlap.
int CountSubStr(const QString& subStr, const QString& s);
inline bool IsEmptyStr(const QString& s)
{
    return s.isEmpty();
}
inline bool NotEmptyStr(const QString& s)
{
    return !s.isEmpty();
}
// Position of the first character at or after Start that is not a digit 0 to 9; 0 when there is
// none.
int FirstNonDigit(const QString& s, int start);

// --- Editing

QString ChangeTextCase(const QString& s, TTextChange change);
// The first character upper-cased when it is one of "a" to "z".
QString UpperFirstChar(const QString& s);
QString ReplaceChar(const QString& s, QChar oldCh, QChar newCh);
QString RemoveChar(const QString& s, QChar ch);
QString RemoveChars(const QString& s, QStringView chars);
// Deletes every blank (code 32), nothing else.
QString RemoveSpaces(const QString& s);
// Deletes every character below code 32.
QString RemoveControlChars(const QString& s);
// S as one line of a log or a mail, whatever a name in it holds: each control character
// (below code 32, DEL, 0x80 to 0x9F) and the Unicode line and paragraph separators written as
// an escape ("\n", "\r", "\t", "\x1b", "\u2028"), so that no name breaks or forges a line,
// nor sends a terminal a command. A backslash stays as it is.
QString EscapeControlChars(const QString& s);
// Every carriage return replaced by Ch, then every remaining character below code 32 deleted.
QString OneLineText(const QString& s, QChar ch);
QString TrimLeftChar(const QString& s, QChar ch);
QString TrimRightChar(const QString& s, QChar ch);
QString SpaceStr(int count);
// S filled with blanks on the right to Len; never cut.
QString PadSpaces(const QString& s, int len);
QString CharString(QChar ch, quint8 count);
// S in double quotes (inner double quotes doubled) when it contains any of Chars, or always when
// Chars is empty; an empty S stays empty.
QString QuoteIfContains(const QString& s, QStringView chars);
QString QuoteIfSpace(const QString& s);
// Number text with Sep between groups of three digits, counted from the decimal separator of
// FormatSettings() in both directions; only the decimals when DecimalsOnly is set.
QString GroupDigits(const QString& s, QChar sep, bool decimalsOnly);
// Each character of Chars, in order, replaced by "%" and its code as four upper-case hex digits.
QString EscapeChars(const QString& s, const QString& chars);
// "%" followed by four hexadecimal digits back to the character.
QString UnescapeChars(const QString& s);
// What ExpandEnvVars does with a "%name%" it has no value for.
enum TUnknownEnvVar : int {
    // The token stays (also "%%"); tokens are replaced ignoring case.
    evKeep,
    // An unset or empty variable, and "%%", are replaced by nothing; tokens match exactly.
    evRemove,
};
// Every "%name%" whose environment variable is set and not empty replaced by its value.
QString ExpandEnvVars(const QString& s, TUnknownEnvVar unknown = evKeep);

// --- Fields and lists

// The part of S before the first Ch; all of S without Ch.
QString CopyToChar(const QString& s, QChar ch);
// CopyToChar without white space at both ends.
QString TrimCopyToChar(const QString& s, QChar ch);
// The part of S from the first Ch (included); empty without Ch.
QString CopyFromChar(const QString& s, QChar ch);
// TrimCopyToChar as an integer; Default when it is none.
qint64 IntBeforeChar(const QString& s, QChar ch, qint64 def);
// The text before the first Sep, removed from S with the Sep; all of S without Sep.
QString ReadNextField(QString& s, QChar sep);
// As ReadNextField after leading white space, honouring a field enclosed in Quote characters
// (a doubled Quote stands for one).
QString ReadNextQuotedField(QString& s, QChar sep, QChar quote);
// The integer before the first Sep (decimal, or hexadecimal after "$", "x" or "0x"), removed from
// S with the Sep; Default when S is empty or the field is no integer.
qint64 ReadNextInt(QString& s, QChar sep, qint64 def);
// As above with a set of separators; Error tells whether the field was no integer.
qint64 ReadNextInt(QString& s, QStringView seps, qint64 def, bool& error);
qint64 ReadNextInt(QString& s, QStringView seps, bool& error);
// The quoted fields of S as lines (CR LF); Count is the number of fields, not counting an empty
// first one.
QString FieldsToLines(const QString& s, QChar sep, QChar quote, int& count);
QString CommaFieldsToLines(const QString& s, int& count);
QString CommaTextToLines(const QString& s);
// The items of a comma text: separated by commas or white space, optionally enclosed in double
// quotes with doubled quotes inside.
QStringList ReadCommaText(const QString& s);
// The items as comma text: an item holding a blank (or any character up to the blank), a
// comma or a double quote is enclosed in double quotes with its quotes doubled.
QString ListToCommaText(const QStringList& items);
// The items of a comma text sorted ignoring case, without duplicates.
QString UniqueCommaText(const QString& s);

// --- Command-line switch words

// True when Arg in lower case is the beginning of Option (given in lower case).
bool MatchesOption(const QString& arg, const QString& option);
// For "name:value": when name matches Option, Arg becomes the value and the result is true.
bool ReadOptionValue(QString& arg, const QString& option);

// --- Count texts

// "No files", "1 file", "%u files": with Grouped and N from 10000 on the number shows thousands
// separators.
QString CountText(const QString& zeroText, const QString& oneText, const QString& manyPattern,
                  int n, bool grouped);
// As CountText with a text argument after the number.
QString CountTextWithStr(const QString& zeroText, const QString& onePattern,
                         const QString& manyPattern, int n, const QString& s, bool grouped);
// "1 day", "0 days", "12,345 days".
QString CountWithUnit(const QString& singular, const QString& plural, int n, bool grouped);
// The count of a period, as CountWithUnit with thousands separators: unit 0 days, 1 weeks,
// 2 months, 3 (and any other) years.
QString PeriodText(int unit, int count);

// --- Sorting

// True when the element at the first address sorts before the one at the second.
using TLessFunc = std::function<bool(const void*, const void*)>;

// Sorts Count elements of ElemSize bytes stored one after another at Data in place; not stable.
void QuickSortArray(void* data, int count, int elemSize, const TLessFunc& less);

} // namespace qv
