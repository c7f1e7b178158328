// Number parsing and formatting (grouped, hexadecimal, octal, binary, engineering and SI prefixes).
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

namespace qv {

// Notation of the number edits.
enum TNumMode : int {
    nmDecimal,
    nmHex,
    nmOctal,
    nmBin,
    nmZeroDec // decimal with leading zeros
};

// Wherever a routine takes DecSep, the null character stands for the process-wide decimal
// separator (FormatSettings()).

// Decimal text with at least Digits digits, zero-padded after the sign ("-007").
QString IntToStrZero(qint64 Value, int Digits);
// Width > 0: right-aligned in Width characters with blanks (never cut); Width 0: plain text;
// Width < 0: thousands separators every three digits, right-aligned in -Width characters.
QString FormatIntWidth(qint64 Value, int Width);

// Upper-case digits padded with zeros to Digits, then a blank every GroupLen characters from the
// right (none when GroupLen <= 0): IntToHexGrouped(255, 8, 4) = "0000 00FF".
QString IntToHexGrouped(quint32 Value, int Digits, int GroupLen);
QString IntToOctGrouped(quint32 Value, int Digits, int GroupLen);
QString IntToBinGrouped(quint32 Value, int Digits, int GroupLen);
// IntToStrZero (ZeroPad) or FormatIntWidth of Value and Width, grouped like the above.
QString IntToDecGrouped(qint64 Value, int Width, int GroupLen, bool ZeroPad);

// Signed texts in base 16 ("$" prefix optional), 8 ("%") and 2 ("!"); blanks are ignored.
// Values beyond 64 bits are refused; 64-bit patterns such as "$FFFFFFFFFFFFFFFF" read as
// their signed value. Value is 0 whenever the result is false.
bool TryHexStrToInt(const QString& S, qint64& Value);
bool TryOctStrToInt(const QString& S, qint64& Value);
bool TryBinStrToInt(const QString& S, qint64& Value);
// The same, raising EConvertError for an invalid text.
qint64 HexStrToInt(const QString& S);
qint64 OctStrToInt(const QString& S);
qint64 BinStrToInt(const QString& S);

// A decimal number with an optional unit-prefix character ("4.7k", "10 µ"); an empty text is 0.
bool TryPrefixStrToFloat(const QString& S, double& Value, QChar DecSep);
// Engineering notation: "12.30E3" for 12300 with 4 digits; Digits 0 drops trailing zeros,
// Digits 1 gives the value rounded to an integer.
QString FloatToEngStr(double Value, int Digits, QChar DecSep);
// Unit-prefix notation: "12.3 k" for 12300 with 3 digits and a blank as Separator.
QString FloatToPrefixStr(double Value, int Digits, const QString& Separator, QChar DecSep);

// "1023 B", "1.50 KiB", "1.54 MB", ...; WholeRound drops decimals that would all be zero.
QString FormatByteSize(qint64 Size, bool Decimal, bool WholeRound, QChar DecSep);
// Reads "12", "10KiB", "1.5 GB", "2 TiB"; false (Size 0) for anything else or for sizes that
// do not fit 64 bits.
bool TryStrToByteSize(const QString& S, qint64& Size, QChar DecSep);

// 2 to the power N: 1 for N <= 0, only the top bit set for N >= 63.
qint64 IntPower2(int N);

} // namespace qv
