#pragma once

#include <QMargins>
#include <QString>
#include <QtGlobal>

namespace qv {

// Stored as a number in the "Orientation" key.
enum TPrinterOrientation : quint8 {
    poPortrait = 0,
    poLandscape = 1,
};

// Printer, margins, font and orientation of the text viewer's printing; also the printer part
// of the program settings.
struct TPrinterSettings
{
    // The printer's name as the system lists it; empty = none.
    QString PrtName;
    // In 0.1 mm; right and bottom are distances from the right and bottom edges of the printable
    // area.
    QMargins Margins;
    // Kept for the settings file; printing does not use it.
    int Feed = 0;
    QString FontName;
    // Points.
    int FontSize = 0;
    // Bold 1, italic 2, underline 4, strike-out 8.
    quint8 FontStyle = 0;
    TPrinterOrientation Orientation = poPortrait;

    friend bool operator==(const TPrinterSettings&, const TPrinterSettings&) = default;
};

} // namespace qv
