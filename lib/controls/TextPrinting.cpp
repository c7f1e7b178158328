/*
 * Prints text lines on one shared QPrinter and keeps the page settings in an ini file. PrintText
 * copies an editor's text blocks into a list and picks the range. PrintTextLines then prepares
 * page, painter and scale, and a TPageWriter breaks each line to the usable width and starts pages
 * as rows need them. SelectProcessPrinter and the print dialog both act on the shared printer, so
 * what they choose holds for later jobs too. Loading and saving settings also record the ini name
 * that TextViewerIniName returns.
 */
#include "controls/TextPrinting.h"

#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "controls/DialogDomain.h"
#include "controls/ShowMessageDlg.h"
#include "platform/PlatformDefs.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace qv {

namespace {

QPrinter* GPrinter = nullptr;
// Stays empty until the first load or save, which set it even when they then return early for an
// empty name or section.
QString GViewerIniName;

// Runs from the destructor of the application object. The pointer is reset so that it never refers
// to the deleted printer.
void FreePrinter()
{
    delete GPrinter;
    GPrinter = nullptr;
}

// Hourglass for the time of a print job.
class TWaitCursor
{
public:
    // Qt stacks override cursors, so each set needs exactly one restore. Copying is disabled
    // because a copy would restore once too often.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Load and save share these key names; changing one makes a value already stored under the old key
// fall back to its default.
const QString KeyPrinter = QStringLiteral("Printer");
const QString KeyTop = QStringLiteral("TopMargin");
const QString KeyBottom = QStringLiteral("BottomMargin");
const QString KeyLeft = QStringLiteral("LeftMargin");
const QString KeyRight = QStringLiteral("RightMargin");
const QString KeyFontName = QStringLiteral("FontName");
const QString KeyFontSize = QStringLiteral("FontSize");
const QString KeyFontStyle = QStringLiteral("FontStyle");
const QString KeyOrientation = QStringLiteral("Orientation");

// Sets all four attributes, on or off, so the result depends on Style alone and not on what the
// font carried before.
QFont StyledFont(QFont font, TFontStyles style)
{
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

// Lays out the lines page by page; all measures in 0.1 mm from the top-left corner of the
// printable area.
class TPageWriter
{
public:
    // The painter must already be active on the printer, because the font is measured on its
    // device. The starting FY equals the top margin, which PageCheck takes as the sign of a fresh
    // page.
    TPageWriter(QPrinter& printer, QPainter& painter, const TPrinterSettings& settings,
                const QString& title, const QString& textName, int pageWidth, int pageHeight)
        : FPrinter(printer)
        , FPainter(painter)
        , FSettings(settings)
        , FTitle(title)
        , FTextName(textName)
    {
        // One point is about 3.53 units of 0.1 mm, so size 10 gives 35.3, rounded to 35 units or
        // 3.5 mm.
        FLineHeight = int(std::lround(settings.FontSize * 3.53));
        FBottomLimit = pageHeight - settings.Margins.Bottom;
        FRightLimit = pageWidth - settings.Margins.Right;
        FWidth = FRightLimit - settings.Margins.Left;
        FY = settings.Margins.Top;

        QFont base(settings.FontName);
        // Unhinted glyph widths scale evenly. That matters here because text is measured in layout
        // units but drawn through the painter's scale.
        base.setHintingPreference(QFont::PreferNoHinting);
        // The line height is the font's cell height (ascent + descent), as the layout expects.
        const int cell = qMax(1, FLineHeight);
        base.setPixelSize(cell);
        // The first pixel size is a trial; the measured height then corrects it in proportion.
        // With a cell of 35 and a measured height of 41, the size becomes 35 * 35 / 41 = 29.9,
        // rounded to 30.
        const qreal measured = QFontMetricsF(base, painter.device()).height();
        if (measured > 0)
            base.setPixelSize(qMax(1, int(std::lround(cell * cell / measured))));
        FFont = StyledFont(base, settings.FontStyle);
        FBoldFont = StyledFont(base, fsBold);
        // Fits measures with the painter's current font, so the text font has to be set before the
        // first line is broken.
        FPainter.setFont(FFont);
    }

    // Breaks greedily: each pass fills one row with as many whole pieces as fit and leaves the
    // remainder for the next. If the row has room for "alpha " but not for "alpha beta", the
    // output is "alpha " and then "* beta".
    void PrintLine(const QString& line)
    {
        const QString contPrefix = QStringLiteral("* ");
        QString prefix;
        QString rest = line;
        bool pieces = false;
        while (!rest.isEmpty() && !Fits(prefix + rest)) {
            QString part;
            for (;;) {
                // Each piece ends with its break character. The loop stops at the first piece that
                // would overflow, or when no break character is left.
                const qsizetype p = BreakPos(rest);
                if (p > 0 && Fits(prefix + part + rest.left(p))) {
                    part += rest.left(p);
                    rest.remove(0, p);
                    continue;
                }
                // Not even the first piece fits, so it is cut between characters. A piece that
                // merely fails to fit behind others moves whole to the next row.
                if (part.isEmpty())
                    MoveFitting(prefix, part, rest);
                break;
            }
            // Margins narrower than one character still take one per line, so the line ends.
            if (part.isEmpty())
                MoveChars(part, rest, 1);
            Out(prefix + part);
            // The prefix takes part in later width checks, so continuation rows hold less text
            // than the first one.
            prefix = contPrefix;
            pieces = true;
        }
        // An empty line still prints one blank row. A line that was used up completely by the loop
        // gets no extra row.
        if (!rest.isEmpty() || !pieces)
            Out(prefix + rest);
    }

private:
    // Uses the font set on the painter at the time of the call, so PageCheck has to restore the
    // text font after its bold header. The comparison is strict: text exactly as wide as FWidth
    // does not fit.
    bool Fits(const QString& s) const
    {
        return QFontMetricsF(FPainter.font(), FPainter.device()).horizontalAdvance(s) < FWidth;
    }

    // Length up to and including the earliest break character; 0 when there is none.
    static qsizetype BreakPos(const QString& s)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            // The break character stays at the end of its piece, so "ab cd" gives 3 and the next
            // piece starts at "cd".
            if (c == u' ' || c == PathDelim || c == u'}')
                return i + 1;
        }
        return 0;
    }

    // Moves Count characters (whole surrogate pairs) from the front of Rest to Part.
    static void MoveChars(QString& part, QString& rest, qsizetype count)
    {
        const qsizetype n = Units(rest, count);
        part += rest.left(n);
        rest.remove(0, n);
    }

    // The UTF-16 units of the first Chars characters of S.
    static qsizetype Units(const QString& s, qsizetype chars)
    {
        // A high surrogate takes the following unit with it; alone at the end of the text it
        // counts as one. Counts beyond the end give the whole length.
        qsizetype n = 0;
        for (qsizetype i = 0; i < chars && n < s.size(); ++i)
            n += (s.at(n).isHighSurrogate() && n + 1 < s.size()) ? 2 : 1;
        return n;
    }

    // Moves as many characters as keep Prefix + Part narrower than the usable width. Widths
    // grow with every character, so a galloping search finds the same count as trying one by
    // one, without measuring a very long rest again for each character.
    void MoveFitting(const QString& prefix, QString& part, QString& rest)
    {
        auto fitsCount
            = [&](qsizetype k) { return Fits(prefix + part + rest.left(Units(rest, k))); };
        // Good is the largest count known to fit, Bad the smallest known not to fit, or -1 while
        // none is known. If 10 characters fit, the probes 1, 3 and 7 succeed and 15 fails; halving
        // then tries 11, 9 and 10 and ends with Good = 10.
        qsizetype good = 0;
        qsizetype step = 1;
        qsizetype bad = -1;
        // Counted in UTF-16 units, which may exceed the number of characters. That does no harm,
        // because Units stops at the end of the text.
        const qsizetype total = rest.size();
        while (good < total) {
            const qsizetype k = qMin(good + step, total);
            if (!fitsCount(k)) {
                bad = k;
                break;
            }
            good = k;
            step *= 2;
        }
        if (bad > 0) {
            while (bad - good > 1) {
                const qsizetype mid = good + (bad - good) / 2;
                if (fitsCount(mid))
                    good = mid;
                else
                    bad = mid;
            }
        }
        // Good is 0 when not even one character fits; nothing moves then, and PrintLine takes one
        // character itself.
        MoveChars(part, rest, good);
    }

    // Runs before each row, so a new page starts only when there is a row to put on it and a full
    // last page is not followed by an empty one. The limit is tested against the top of the next
    // row.
    void PageCheck()
    {
        if (FY >= FBottomLimit) {
            FPrinter.newPage();
            FY = FSettings.Margins.Top;
        }
        // True on the first page and after each page change. The header moves FY below the margin,
        // so it is drawn once per page.
        if (FY == FSettings.Margins.Top) {
            ++FPage;
            FPainter.setFont(FBoldFont);
            const int left = FSettings.Margins.Left;
            DrawAt(left, FTitle);
            const QString page = SafeFormat(DlgText("Page: %u"), {FPage});
            // Measured while the bold font is set, so that the page number ends exactly at the
            // right limit.
            const qreal pw
                = QFontMetricsF(FPainter.font(), FPainter.device()).horizontalAdvance(page);
            DrawAt(FRightLimit - pw, page);
            FY += FLineHeight + 3;
            const QString fileLabel = DlgText("File: ");
            // The label's length is taken off the 80 characters, so "File: " with its 6 leaves 74
            // for the path.
            DrawAt(left, fileLabel + ShortenPath(FTextName, 80 - int(fileLabel.size())));
            FY += FLineHeight + 3;
            FPainter.drawLine(QPointF(left, FY), QPointF(FRightLimit, FY));
            // Must come before the next line is measured, or Fits would use the widths of the bold
            // font.
            FPainter.setFont(FFont);
            FY += 20;
        }
    }

    void DrawAt(qreal x, const QString& s)
    {
        // drawText expects the baseline, while FY is the top of the row; the ascent bridges the
        // two.
        const qreal ascent = QFontMetricsF(FPainter.font(), FPainter.device()).ascent();
        FPainter.drawText(QPointF(x, FY + ascent), s);
    }

    void Out(const QString& s)
    {
        // Must precede the drawing, since it may change the page and move FY below a new header.
        PageCheck();
        DrawAt(FSettings.Margins.Left, s);
        FY += FLineHeight + 3;
    }

    // References to the caller's objects, which must outlive the writer.
    QPrinter& FPrinter;
    QPainter& FPainter;
    const TPrinterSettings& FSettings;
    QString FTitle;
    QString FTextName;
    QFont FFont;
    QFont FBoldFont;
    int FLineHeight = 0;
    int FBottomLimit = 0;
    int FRightLimit = 0;
    int FWidth = 0;
    // Top of the next row to be drawn.
    int FY = 0;
    unsigned FPage = 0;
};

} // namespace

QPrinter& ProcessPrinter()
{
    if (!GPrinter) {
        GPrinter = new QPrinter(QPrinter::HighResolution);
        // Registered together with the creation, so the printer is deleted while the application
        // object is being torn down and not after it.
        qAddPostRoutine(FreePrinter);
    }
    return *GPrinter;
}

QString ChoosePrinterName(const QString& wanted, const QStringList& available,
                          const QString& systemDefault)
{
    // Names are compared exactly, including case. With A and C available and C as default, a
    // wanted B gives C.
    if (available.isEmpty())
        return QString();
    if (!wanted.isEmpty() && available.contains(wanted))
        return wanted;
    if (!systemDefault.isEmpty() && available.contains(systemDefault))
        return systemDefault;
    return available.first();
}

bool SelectProcessPrinter(TPrinterSettings& settings)
{
    const QString name = ChoosePrinterName(settings.PrtName, QPrinterInfo::availablePrinterNames(),
                                           QPrinterInfo::defaultPrinterName());
    // Returns before ProcessPrinter is called, so a system without printers does not get a printer
    // object here.
    if (name.isEmpty()) {
        settings.PrtName.clear();
        return false;
    }
    QPrinter& printer = ProcessPrinter();
    printer.setPrinterName(name);
    // The name is read back because QPrinter can decline a name without reporting an error.
    if (!printer.isValid() || printer.printerName() != name) {
        settings.PrtName.clear();
        return false;
    }
    settings.PrtName = name;
    return true;
}

QString TextViewerIniName()
{
    return GViewerIniName;
}

TPrinterSettings LoadPrinterSettings(const QString& iniName, const QString& section)
{
    GViewerIniName = iniName;
    TPrinterSettings ps;
    if (iniName.isEmpty() || section.isEmpty())
        return ps;
    const TMemIniFile ini(iniName);
    // Each read passes the current value as its default, so a missing key keeps what
    // TPrinterSettings starts with.
    ps.PrtName = ini.ReadString(section, KeyPrinter, ps.PrtName);
    ps.Margins.Top = ini.ReadInteger(section, KeyTop, ps.Margins.Top);
    ps.Margins.Bottom = ini.ReadInteger(section, KeyBottom, ps.Margins.Bottom);
    ps.Margins.Left = ini.ReadInteger(section, KeyLeft, ps.Margins.Left);
    ps.Margins.Right = ini.ReadInteger(section, KeyRight, ps.Margins.Right);
    ps.FontName = ini.ReadString(section, KeyFontName, ps.FontName);
    ps.FontSize = ini.ReadInteger(section, KeyFontSize, ps.FontSize);
    // The mask drops bits outside the four known styles, whatever number the file holds.
    ps.FontStyle = TFontStyles(ini.ReadInteger(section, KeyFontStyle, 0)
                               & (fsBold | fsItalic | fsUnderline | fsStrikeOut));
    // Only 1 means landscape; other numbers give portrait. Saving writes the enum's number, so the
    // round trip relies on poLandscape being 1.
    ps.Orientation = ini.ReadInteger(section, KeyOrientation, 0) == 1 ? poLandscape : poPortrait;
    return ps;
}

void SavePrinterSettings(const QString& iniName, const QString& section,
                         const TPrinterSettings& settings)
{
    GViewerIniName = iniName;
    if (iniName.isEmpty() || section.isEmpty())
        return;
    auto ini = TUnicodeIniFile::CreateForWrite(iniName, false);
    ini->WriteString(section, KeyPrinter, settings.PrtName);
    ini->WriteInteger(section, KeyTop, settings.Margins.Top);
    ini->WriteInteger(section, KeyBottom, settings.Margins.Bottom);
    ini->WriteInteger(section, KeyLeft, settings.Margins.Left);
    ini->WriteInteger(section, KeyRight, settings.Margins.Right);
    ini->WriteString(section, KeyFontName, settings.FontName);
    ini->WriteInteger(section, KeyFontSize, settings.FontSize);
    ini->WriteInteger(section, KeyFontStyle, settings.FontStyle);
    ini->WriteInteger(section, KeyOrientation, settings.Orientation);
    ini->Close();
}

bool PrintTextLines(QPrinter& printer, const QStringList& lines, int first, int last,
                    const QString& title, const QString& textName, const QString& caption,
                    const TPrinterSettings& settings)
{
    // Declared before the painter and so destroyed after it: the hourglass lasts until the job is
    // closed, on the failure path too.
    TWaitCursor wait;
    // The orientation comes first, because the minimum margins and the printable area read below
    // depend on it.
    printer.setPageOrientation(settings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                   : QPageLayout::Portrait);
    // The margins of the settings count from the edges of what the device can print on.
    printer.setPageMargins(printer.pageLayout().minimumMargins(), printer.pageLayout().units());
    const QRectF area = printer.pageRect(QPrinter::Millimeter);
    // Millimetres times 10 give layout units, so 287 mm become 2870. A device that reports no size
    // is treated as 290 by 200 mm.
    const int pageHeight = area.height() > 0 ? int(area.height() * 10) : 2900;
    const int pageWidth = area.width() > 0 ? int(area.width() * 10) : 2000;
    printer.setDocName(caption);

    // The scale has to follow begin, which resets the painter's state. At 600 dpi one unit is 600
    // / 254, about 2.36 device dots.
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Drawing units of 0.1 mm.
    painter.scale(printer.logicalDpiX() / 254.0, printer.logicalDpiY() / 254.0);
    painter.setBrush(Qt::white);

    TPageWriter writer(printer, painter, settings, title, textName, pageWidth, pageHeight);
    // Limits the range to existing lines: with 10 lines, -3 to 99 becomes 0 to 9. An empty list
    // gives a last index of -1, and the loop does not run.
    first = qMax(0, first);
    last = qMin(last, int(lines.size()) - 1);
    for (int i = first; i <= last; ++i)
        writer.PrintLine(lines.at(i));
    return painter.end();
}

bool PrintText(const QPlainTextEdit& memo, bool noDialog, bool selection, const QString& title,
               const QString& textName, const QString& caption, const TPrinterSettings& settings,
               QWidget* parent)
{
    QPrinter& printer = ProcessPrinter();
    if (!noDialog) {
        if (PromptsUnattended()) {
            qInfo().noquote() << "Print dialog not shown (no display):" << title;
            return false;
        }
        // The dialog edits the shared printer itself. Orientation and margins are set again in
        // PrintTextLines, so those come from the settings and not from the dialog.
        QPrintDialog dialog(&printer, parent);
        dialog.setOptions(QAbstractPrintDialog::PrintToFile
                          | QAbstractPrintDialog::PrintShowPageSize);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    const QTextDocument* doc = memo.document();
    QStringList lines;
    lines.reserve(doc->blockCount());
    // One block is one paragraph, so line wrapping in the editor has no influence on the printed
    // rows.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines.append(b.text());
    int first = 0;
    int last = int(lines.size()) - 1;
    // Whole lines are printed even when they are only partly selected. A selection that ends at
    // the very start of a line includes that line, and without a selection the cursor's line is
    // printed.
    if (selection) {
        const QTextCursor cursor = memo.textCursor();
        first = doc->findBlock(cursor.selectionStart()).blockNumber();
        last = doc->findBlock(cursor.selectionEnd()).blockNumber();
    }
    return PrintTextLines(printer, lines, first, last, title, textName, caption, settings);
}

} // namespace qv
