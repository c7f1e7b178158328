/*
 * Prints text to PDF files and reads them back with command line tools to check page breaks, line
 * breaks, margins and fonts. The fixture's helpers form a chain: Print writes the file, Pages
 * splits its text into pages and lines, and Body removes the page headers. Lengths are in tenths
 * of a millimetre, as in the printer settings. The remaining tests cover choosing a printer and
 * storing the settings in an ini file.
 */
#include "controls/TextPrinting.h"

#include "base/IniFileUtils.h"

#include "FileSizeLimit.h"
#include "TestUtils.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

class TextPrintingTest : public ::testing::Test
{
protected:
    // Each test gets its own directory, which is deleted with the fixture, so file names cannot
    // clash between tests.
    QTemporaryDir FDir;

    QString Pdf(const QString& name) const { return FDir.filePath(name + u".pdf"_s); }

    // Directs the output to a file, so no printer is needed, and fixes the page size that the
    // expected numbers rely on. The orientation is left to the settings.
    static void ToPdf(QPrinter& printer, const QString& file)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
    }

    // The range of lines is given by its first and last index, both included. A test that prints
    // more than once can pass a different name to keep its files apart.
    QString Print(const QStringList& lines, const TPrinterSettings& ps,
                  const QString& name = QStringLiteral("out"))
    {
        QPrinter printer(QPrinter::HighResolution);
        const QString file = Pdf(name);
        ToPdf(printer, file);
        EXPECT_TRUE(PrintTextLines(printer, lines, 0, int(lines.size()) - 1, u"Run log"_s,
                                   u"/home/u/logs/daily.log"_s, u"Caption"_s, ps));
        return file;
    }

    // The pages as pdftotext lays them out, each a list of lines without trailing blanks.
    static QList<QStringList> Pages(const QString& pdf)
    {
        // The final "-" makes the tool write to standard output.
        const QString text
            = QString::fromUtf8(RunTool(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s}));
        QList<QStringList> pages;
        // A form feed ends each page, so the split leaves an empty piece after the last one. The
        // loop at the end removes it, along with any blank pages there.
        for (const QString& page : text.split(u'\f')) {
            QStringList lines;
            for (const QString& l : page.split(u'\n'))
                lines.append(l.trimmed());
            // Blank lines at the foot of a page are dropped and cannot be counted by a test; blank
            // lines further up are kept.
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            pages.append(lines);
        }
        while (!pages.isEmpty() && pages.last().isEmpty())
            pages.removeLast();
        return pages;
    }

    // The printed lines below the page headers, in order.
    static QStringList Body(const QString& pdf)
    {
        // The header is two lines long, the title with the page number and the file name, so the
        // body starts at index 2.
        QStringList body;
        for (const QStringList& page : Pages(pdf)) {
            for (const QString& l : page.mid(2))
                body.append(l);
        }
        return body;
    }

    static int PageCount(const QString& pdf)
    {
        const QString info = QString::fromUtf8(RunTool(u"pdfinfo"_s, {pdf}));
        const auto m = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(info);
        // Returns -1 if the tool gave no page count, so a failed run is not taken for an empty
        // document.
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Right edge of the rightmost word, in 0.1 mm.
    static double RightmostWord(const QString& pdf)
    {
        const QString html = QString::fromUtf8(RunTool(u"pdftotext"_s, {u"-bbox"_s, pdf, u"-"_s}));
        double right = 0;
        auto it = QRegularExpression(u"xMax=\"([0-9.]+)\""_s).globalMatch(html);
        while (it.hasNext())
            right = qMax(right, it.next().captured(1).toDouble());
        // The tool reports points, 72 to the inch, and an inch is 254 tenths of a millimetre: 567
        // points give about 2000.
        return right / 72.0 * 254.0;
    }
};

} // namespace

TEST_F(TextPrintingTest, EveryPageHasHeaderAndTheBodyFillsItToTheBottomLimit)
{
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines.append(QStringLiteral("Line %1").arg(i, 3, 10, QChar(u'0')));
    const QString pdf = Print(lines, TPrinterSettings());

    // A4: 2970 high, bottom limit 2820; the header takes 2 x 38 + 20 from 150, the body starts
    // at 246 and a line is 35 + 3, so 68 lines fit on a page.
    EXPECT_EQ(PageCount(pdf), 3);
    const QList<QStringList> pages = Pages(pdf);
    ASSERT_EQ(pages.size(), 3);
    // The 68th line starts at 246 + 67 x 38 = 2792. A 69th would start at 2830, below the limit of
    // 2820. Two full pages take 136 of the 150 lines and leave 14.
    const int perPage[] = {68, 68, 14};
    // Number of the first line expected on the page: 1, then 69, then 137. A line lost or printed
    // twice at a page break would shift it.
    int next = 1;
    for (int p = 0; p < 3; ++p) {
        const QStringList& page = pages[p];
        ASSERT_GE(page.size(), 3);
        EXPECT_TRUE(page[0].startsWith(u"Run log"_s)) << Str(page[0]);
        EXPECT_TRUE(page[0].endsWith(QStringLiteral("Page: %1").arg(p + 1))) << Str(page[0]);
        EXPECT_EQ(page[1], u"File: /home/u/logs/daily.log"_s);
        ASSERT_EQ(page.size() - 2, perPage[p]) << "page " << p + 1;
        EXPECT_EQ(page[2], QStringLiteral("Line %1").arg(next, 3, 10, QChar(u'0')));
        next += perPage[p];
    }
    // The header is set in bold, the body in the regular face.
    const QString fonts = QString::fromUtf8(RunTool(u"pdffonts"_s, {pdf}));
    EXPECT_TRUE(fonts.contains(u"Bold"_s)) << Str(fonts);
    // The lookahead rejects a bold face, so a regular one has to be listed as well.
    EXPECT_TRUE(fonts.contains(QRegularExpression(u"Mono(?!-Bold)\\S*\\s"_s))) << Str(fonts);
}

TEST_F(TextPrintingTest, LongLinesBreakAtBlanksDelimitersAndBracesAndStayInsideTheMargin)
{
    // Offers no place to break, so it can only be cut where the width ends.
    const QString solid(300, u'x');
    const QString path = u"Copying /home/user/Documents/Projects/Alpha/Reports/2024/"
                         u"Quarterly/Summaries/Final/Version-Three/Appendix/Tables/"
                         u"very-long-file-name-of-the-report.txt"_s;
    const QString braces = u"{a1}{b2}{c3}{d4}{e5}{f6}{g7}{h8}{i9}{j10}{k11}{l12}{m13}{n14}"
                           u"{o15}{p16}{q17}{r18}{s19}{t20}{u21}{v22}{w23}{x24}{y25}{z26}"_s;
    const QStringList lines = {solid, path, braces, u"short"_s};
    const QString pdf = Print(lines, TPrinterSettings());

    // Joining each line's pieces, without their "* " marks, gives the line back.
    const QStringList body = Body(pdf);
    // Entry i of joined and of pieces belongs to source line i: a line without the mark starts a
    // new entry, and a marked one continues the last.
    QStringList joined;
    QList<QStringList> pieces;
    for (const QString& l : body) {
        if (l.startsWith(u"* "_s)) {
            // A continuation without a line before it would make last() fail on an empty list.
            ASSERT_FALSE(joined.isEmpty());
            joined.last() += l.mid(2);
            pieces.last().append(l.mid(2));
        } else {
            joined.append(l);
            pieces.append({l});
        }
    }
    ASSERT_EQ(joined.size(), 4) << Str(body.join(u"\n"));
    // pdftotext drops the blank that ends a piece; the rest must be equal.
    EXPECT_EQ(joined[0], solid);
    // Blanks are removed on both sides, because a break after "Copying " loses its blank in the
    // extracted text.
    EXPECT_EQ(QString(joined[1]).remove(u' '), QString(path).remove(u' '));
    EXPECT_EQ(joined[2], braces);
    EXPECT_EQ(joined[3], u"short"_s);
    EXPECT_GE(pieces[0].size(), 2);
    ASSERT_GE(pieces[1].size(), 2);
    // The last piece is left out, since it ends with the line and not at a delimiter.
    for (qsizetype i = 0; i + 1 < pieces[1].size(); ++i)
        EXPECT_TRUE(pieces[1][i].endsWith(u'/')) << Str(pieces[1][i]);
    ASSERT_GE(pieces[2].size(), 2);
    for (qsizetype i = 0; i + 1 < pieces[2].size(); ++i)
        EXPECT_TRUE(pieces[2][i].endsWith(u'}')) << Str(pieces[2][i]);

    // Right limit: 2100 - 100, where the page number ends.
    EXPECT_LT(RightmostWord(pdf), 2000.5);
    // A piece takes what fits: the solid line's first piece fills most of the 1800 width.
    EXPECT_GT(pieces[0][0].size(), 70);
}

TEST_F(TextPrintingTest, MarginsNarrowerThanOneCharacterStillEnd)
{
    struct TCase
    {
        // On a page 2100 wide the first pair leaves 5 for the text, less than one character, and
        // the second leaves -400.
        int Left, Right;
    } cases[] = {{1000, 1095}, {1500, 1000}};
    for (const TCase& c : cases) {
        TPrinterSettings ps;
        ps.Margins.Left = c.Left;
        ps.Margins.Right = c.Right;
        const QString pdf
            = Print({u"abc"_s, QString(), u"de"_s}, ps, QStringLiteral("narrow%1").arg(c.Left));
        // Each piece must take at least one character even if it does not fit, otherwise the
        // breaking would never get to the end of the line. The empty line still prints as a blank
        // one.
        EXPECT_EQ(Body(pdf), (QStringList {u"a"_s, u"* b"_s, u"* c"_s, u""_s, u"d"_s, u"* e"_s}))
            << c.Left;
    }
}

TEST_F(TextPrintingTest, LandscapeUsesTheWidePage)
{
    TPrinterSettings ps;
    ps.Orientation = poLandscape;
    const QString pdf = Print({QString(200, u'y')}, ps);
    const QString info = QString::fromUtf8(RunTool(u"pdfinfo"_s, {pdf}));
    // A4 on its side is about 842 x 595 points; the pattern accepts a width that is rounded or has
    // decimals.
    EXPECT_TRUE(info.contains(QRegularExpression(u"Page size:\\s+84[12](\\.\\d+)? x 595"_s)))
        << Str(info);
    EXPECT_LT(RightmostWord(pdf), 2970.0 - 100.0 + 0.5);
    // About 127 characters of the 2670 wide body fit, against 85 in portrait.
    const QStringList body = Body(pdf);
    ASSERT_FALSE(body.isEmpty());
    // The bound lies between the 85 characters of portrait and the 127 of landscape, so it fails
    // if the text is still broken for the narrow page.
    EXPECT_GT(body[0].size(), 110);
}

TEST_F(TextPrintingTest, PrintTextTakesAllLinesOrThoseOfTheSelection)
{
    QPlainTextEdit memo;
    memo.setPlainText(u"first\nsecond line\nthird line\nfourth line\nfifth"_s);
    // PrintText takes no printer as an argument but uses the one shared by the process, so that
    // one has to be directed to a new file before each call.
    QPrinter& printer = ProcessPrinter();

    ToPdf(printer, Pdf(u"all"_s));
    ASSERT_TRUE(PrintText(memo, true, false, u"T"_s, u"memo.txt"_s, u"C"_s, TPrinterSettings()));
    EXPECT_EQ(Body(Pdf(u"all"_s)).size(), 5);

    // From the middle of the second line to the middle of the fourth.
    QTextCursor cursor(memo.document());
    // The lines start at 0, 6, 18, 29 and 41. Position 8 is two characters into the second line
    // and 30 is one into the fourth, yet both lines must be printed whole.
    cursor.setPosition(8);
    cursor.setPosition(30, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    ToPdf(printer, Pdf(u"sel"_s));
    ASSERT_TRUE(PrintText(memo, true, true, u"T"_s, u"memo.txt"_s, u"C"_s, TPrinterSettings()));
    EXPECT_EQ(Body(Pdf(u"sel"_s)),
              (QStringList {u"second line"_s, u"third line"_s, u"fourth line"_s}));
}

TEST_F(TextPrintingTest, PrinterChoiceByName)
{
    // The order of choice is the wanted name, then the default printer, then the first one
    // available, and an empty name if there is none.
    const QStringList two = {u"Office"_s, u"Lab"_s};
    struct TCase
    {
        QString Wanted;
        QStringList Available;
        QString Default;
        QString Expected;
    } cases[] = {
        {u"Lab"_s, two, u"Office"_s, u"Lab"_s},
        {u"Gone"_s, two, u"Office"_s, u"Office"_s},
        {QString(), two, u"Lab"_s, u"Lab"_s},
        {u"lab"_s, two, u"Office"_s, u"Office"_s}, // printer names are exact
        {u"Gone"_s, two, QString(), u"Office"_s},
        {u"Lab"_s, {}, QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChoosePrinterName(c.Wanted, c.Available, c.Default), c.Expected) << Str(c.Wanted);

    // The offscreen test machine has no printer: the stored name is cleared.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine lists printers";
    TPrinterSettings ps;
    ps.PrtName = u"Office"_s;
    EXPECT_FALSE(SelectProcessPrinter(ps));
    EXPECT_TRUE(ps.PrtName.isEmpty());
}

TEST_F(TextPrintingTest, SettingsRoundTripThroughTheirIniSection)
{
    const QString ini = FDir.filePath(u"Qarvon.ini"_s);
    // The ini file does not exist yet, so these are the built-in defaults.
    const TPrinterSettings defaults = LoadPrinterSettings(ini, u"Printer"_s);
    // Loading also remembers the ini file's name for the text viewer.
    EXPECT_EQ(TextViewerIniName(), ini);
    EXPECT_TRUE(defaults.PrtName.isEmpty());
    EXPECT_EQ(defaults.Margins.Left, 200);
    EXPECT_EQ(defaults.Margins.Top, 150);
    EXPECT_EQ(defaults.Margins.Right, 100);
    EXPECT_EQ(defaults.Margins.Bottom, 150);
    EXPECT_EQ(defaults.FontName, u"Courier New"_s);
    EXPECT_EQ(defaults.FontSize, 10);
    EXPECT_EQ(defaults.FontStyle, 0);
    EXPECT_EQ(defaults.Orientation, poPortrait);

    TPrinterSettings ps;
    ps.PrtName = u"Büro Laser"_s;
    // Left, top, right and bottom, with four different values so that two swapped keys would be
    // noticed.
    ps.Margins = {111, 222, 333, 444};
    ps.FontName = u"DejaVu Sans Mono"_s;
    ps.FontSize = 12;
    ps.FontStyle = fsBold | fsItalic;
    ps.Orientation = poLandscape;
    SavePrinterSettings(ini, u"Printer"_s, ps);

    // What another ini reader sees in the file.
    const QString script = uR"(import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c.read(sys.argv[1], encoding='utf-16')
s = c['Printer']
print(','.join(k + '=' + s[k] for k in sorted(s)))
)"_s;
    // The script keeps the case of the keys, which configparser would otherwise turn to lower
    // case, and sorts them so that their order in the file does not matter. The styles are bits:
    // bold and italic together are stored as 3.
    EXPECT_EQ(QString::fromUtf8(RunTool(Python, {u"-c"_s, script, ini})).trimmed(),
              u"BottomMargin=444,FontName=DejaVu Sans Mono,FontSize=12,FontStyle=3,"
              u"LeftMargin=111,Orientation=1,Printer=Büro Laser,RightMargin=333,TopMargin=222"_s);

    const TPrinterSettings back = LoadPrinterSettings(ini, u"Printer"_s);
    EXPECT_EQ(back.PrtName, ps.PrtName);
    EXPECT_EQ(back.Margins.Left, 111);
    EXPECT_EQ(back.Margins.Top, 222);
    EXPECT_EQ(back.Margins.Right, 333);
    EXPECT_EQ(back.Margins.Bottom, 444);
    EXPECT_EQ(back.FontName, ps.FontName);
    EXPECT_EQ(back.FontSize, 12);
    EXPECT_EQ(back.FontStyle, fsBold | fsItalic);
    EXPECT_EQ(back.Orientation, poLandscape);

    // An orientation that is neither portrait nor landscape reads as portrait.
    WriteIniInteger(ini, u"Printer"_s, u"Orientation"_s, 5);
    EXPECT_EQ(LoadPrinterSettings(ini, u"Printer"_s).Orientation, poPortrait);

    // Without a section nothing is read or written, but the name is remembered.
    EXPECT_EQ(LoadPrinterSettings(ini, QString()).Margins.Left, 200);
    // A second file name shows that saving remembers the name too, although no file is created.
    SavePrinterSettings(FDir.filePath(u"other.ini"_s), QString(), ps);
    EXPECT_EQ(TextViewerIniName(), FDir.filePath(u"other.ini"_s));
    EXPECT_FALSE(QFile::exists(FDir.filePath(u"other.ini"_s)));
}

TEST_F(TextPrintingTest, SavingKeepsTheRestOfTheProgramIniAndAFailedSaveChangesNothing)
{
    const QString ini = FDir.filePath(u"Qarvon.ini"_s);
    {
        auto file = TUnicodeIniFile::CreateForWrite(ini, false);
        file->WriteString(u"Options"_s, u"TaskDir"_s, u"/home/u/Qarvon"_s);
        // The settings do not know this key, but it is in their own section, so saving must change
        // single keys and not replace the whole section.
        file->WriteString(u"Printer"_s, u"Feed"_s, u"kept"_s);
        file->Close();
    }
    TPrinterSettings ps;
    ps.PrtName = u"Laser"_s;
    SavePrinterSettings(ini, u"Printer"_s, ps);
    TMemIniFile check(ini);
    // Saving must also keep the encoding of the file.
    EXPECT_EQ(check.Encoding(), ieUtf16LE);
    EXPECT_EQ(check.ReadString(u"Options"_s, u"TaskDir"_s, {}), u"/home/u/Qarvon"_s);
    EXPECT_EQ(check.ReadString(u"Printer"_s, u"Feed"_s, {}), u"kept"_s);
    EXPECT_EQ(check.ReadString(u"Printer"_s, u"Printer"_s, {}), u"Laser"_s);

    // Files may not grow beyond 64 bytes now (as root too): the save fails and says so.
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact bytes are kept for comparison, so even a change in line ends or encoding would
    // show.
    const QByteArray before = f.readAll();
    f.close();
    // A different name makes sure that a save which did get through would alter the file.
    ps.PrtName = u"Other"_s;
    {
        const TFileSizeLimit limit(64);
        // If the limit were not in force, the save could succeed and the check below would say
        // nothing about failures.
        ASSERT_TRUE(limit.Active());
        EXPECT_THROW(SavePrinterSettings(ini, u"Printer"_s, ps), EWriteError);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old content must survive whole, which rules out a save that empties the file before
    // writing to it.
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // found.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList {u"Qarvon.ini"_s});
}
