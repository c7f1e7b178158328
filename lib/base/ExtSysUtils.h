// The safe formatting routine (a bad pattern gives "Format error: " and the pattern) and the
// locale's separators.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <span>

namespace qv {

// One argument of SafeFormat: a typed value as the formatting directives expect it.
class TFormatArg
{
public:
    enum TKind { fkInt, fkInt64, fkUInt64, fkFloat, fkString, fkChar, fkPointer };

    TFormatArg(int v)
        : FKind(fkInt)
        , FInt(v)
    {
    }
    TFormatArg(unsigned v)
        : FKind(fkInt64)
        , FInt(qint64(v))
    {
    }
    TFormatArg(long v)
        : FKind(fkInt64)
        , FInt(v)
    {
    }
    TFormatArg(long long v)
        : FKind(fkInt64)
        , FInt(v)
    {
    }
    TFormatArg(unsigned long v)
        : FKind(fkUInt64)
        , FUInt(v)
    {
    }
    TFormatArg(unsigned long long v)
        : FKind(fkUInt64)
        , FUInt(v)
    {
    }
    TFormatArg(double v)
        : FKind(fkFloat)
        , FFloat(v)
    {
    }
    TFormatArg(const QString& v)
        : FKind(fkString)
        , FString(v)
    {
    }
    TFormatArg(const char* v)
        : FKind(fkString)
        , FString(QString::fromUtf8(v))
    {
    }
    TFormatArg(const char16_t* v)
        : FKind(fkString)
        , FString(QString::fromUtf16(v))
    {
    }
    TFormatArg(QChar v)
        : FKind(fkChar)
        , FString(v)
    {
    }
    TFormatArg(char16_t v)
        : FKind(fkChar)
        , FString(QChar(v))
    {
    }
    TFormatArg(char v)
        : FKind(fkChar)
        , FString(QChar::fromLatin1(v))
    {
    }
    TFormatArg(const void* v)
        : FKind(fkPointer)
        , FUInt(reinterpret_cast<quintptr>(v))
    {
    }
    // A Boolean fits no directive; refuse it at compile time instead of passing it as 0 or 1.
    TFormatArg(bool) = delete;

    TKind Kind() const { return FKind; }
    qint64 Int() const { return FInt; }
    quint64 UInt() const { return FUInt; }
    double Float() const { return FFloat; }
    const QString& String() const { return FString; }

private:
    TKind FKind;
    union
    {
        qint64 FInt;
        quint64 FUInt;
        double FFloat = 0;
    };
    QString FString;
};

// Separators and currency layout used by SafeFormat.
struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QString CurrencyString = QStringLiteral("$");
    // Position of the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 0;
    // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$",
    // 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)",
    // 15 "(1 $)".
    int NegCurrFormat = 1;
    int CurrencyDecimals = 2;

    // The settings of the user's locale (QLocale's default).
    static TFormatSettings FromLocale();
};

// The process-wide settings, taken from the user's locale on first use.
const TFormatSettings& FormatSettings();
// Replaces the process-wide settings (program start, tests); not for use while other threads
// format.
void SetFormatSettings(const TFormatSettings& settings);

// Formats Pattern with Args. Directives: "%" [index ":"] ["-"] [width] ["." precision] type
// with type d u x e f g n m p s; "%%" is one "%"; width and precision may be "*". A pattern
// that does not fit its arguments yields "Format error: " followed by the pattern; this routine
// never throws.
QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args);
QString SafeFormat(const QString& pattern, std::initializer_list<TFormatArg> args = {});
QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args,
                   const TFormatSettings& settings);
QString SafeFormat(const QString& pattern, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings);

// User-visible text of a combined error code (Windows result-code layout): the message of the
// error followed by " (0x%.8x)", or "Error code = 0x%.8x" when there is no message.
QString SystemErrorText(quint32 code);

// The text of a combined error code chosen by its facility (bits 16 to 26), followed by
// " (0x%.8x)": the message for facilities 0 and 7, a generic name for the others.
QString FacilityErrorText(quint32 code);

inline bool IsNoError(quint32 code)
{
    return (code & 0xFFFF) == 0;
}
inline bool IsError(quint32 code)
{
    return (code & 0xFFFF) != 0;
}
inline bool IsErrorCode(quint32 code, quint16 number)
{
    return (code & 0xFFFF) == number;
}

// "/" to "\" and back; on this system both delimiters are "/", so local paths stay unchanged.
QString UnixToDosPath(const QString& s);
QString DosToUnixPath(const QString& s);

} // namespace qv
