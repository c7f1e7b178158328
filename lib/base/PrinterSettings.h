// The stored printer settings of the text printer.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Font style bits as stored in the ini file.
enum TFontStyle : quint8 { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = quint8;

enum TPrinterOrientation : quint8 { poPortrait = 0, poLandscape = 1 };

// Page margins in 0.1 mm. Right and Bottom are distances from the right and bottom edges of the
// printable area.
struct TPrintMargins
{
    qint32 Left = 200;
    qint32 Top = 150;
    qint32 Right = 100;
    qint32 Bottom = 150;

    friend bool operator==(const TPrintMargins&, const TPrintMargins&) = default;
};

// Printer, margins, font and orientation of text printing; also the printer part of the
// program settings. The defaults are those of a fresh installation.
struct TPrinterSettings
{
    QString PrtName; // as the system lists the printer; empty = none
    TPrintMargins Margins;
    int Feed = 0; // kept in the record, not used in printing
    QString FontName = QStringLiteral("Courier New");
    int FontSize = 10; // points
    TFontStyles FontStyle = 0;
    TPrinterOrientation Orientation = poPortrait;

    friend bool operator==(const TPrinterSettings&, const TPrinterSettings&) = default;
};

inline TPrinterSettings InitPrinterSettings()
{
    return TPrinterSettings();
}

} // namespace qv
