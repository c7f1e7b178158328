// The text and log viewer: search, print, save, code pages.
#pragma once

#include "base/PrinterSettings.h"
#include "base/WinUtils.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QtGlobal>

class QCheckBox;
class QFileDialog;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;

namespace qv {

class TListSelectDialog;
class TNvButton;
class TSvgImageList;

enum TShowDlgType : quint8 { stShow = 0, stModal = 1 };

// The buttons a caller asks for, as bits.
enum TShowDlgBtn : quint16 {
    sbOpen = 1, // Open and Update
    sbErase = 2,
    sbPrint = 4,
    sbSearch = 8,
    sbSection = 16,
    sbError = 32,
    sbFont = 64,
    sbCodepage = 128,
    sbExport = 256
};
using TShowDlgButtons = quint16;

// --- Text file encodings

// How the bytes of a text file were read: the code page of the text and whether a byte-order
// mark of that code page came first. Saving with the same record gives the same bytes back.
struct TTextEncoding
{
    int CodePage = 0;
    bool Bom = false;
};

// False for a code page that cannot be decoded here (0, automatic, counts as known).
bool CodePageKnown(int codePage);
// The byte-order mark of a Unicode code page; empty for the others.
QByteArray CodePageBom(int codePage);
// Decodes file bytes. CodePage 0: a UTF-8 or UTF-16 byte-order mark decides, without one the
// bytes are UTF-8 when valid, else Windows-1252. Otherwise that code page, whose own mark is
// skipped. Zero bytes are dropped from 8-bit and UTF-8 data; UTF-16 and UTF-32 keep them.
// Encoding tells what was used; Lossless whether saving the text back with it gives the same
// bytes as Data (so never when zero bytes were dropped).
QString DecodeTextBytes(const QByteArray& data, int codePage, TTextEncoding& encoding,
                        bool* lossless = nullptr);
// The bytes of Text in Encoding, with its mark when Encoding has one.
QByteArray EncodeTextBytes(const QString& text, const TTextEncoding& encoding);

// --- Search

struct TFindOptions
{
    bool Down = true;
    bool MatchCase = false;
    bool WholeWord = false;
};

// Searches Memo from its selection (after it going down, before it going up; the direction
// is Options.Down xor Reverse) and selects the match. With ScrollDown a match below the first
// visible line scrolls the view two further lines down. False for an empty Text or Memo and
// when nothing was found.
bool SearchMemo(QPlainTextEdit& memo, bool scrollDown, const QString& text,
                const TFindOptions& options, bool reverse);

// The non-modal find window: text, case, whole words and direction; Find Next reports Find.
class TFindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString& text);
    TFindOptions Options() const;
    void SetDown(bool down);
    // Opens the window at a screen point and focuses the text.
    void Execute(QPoint pos);

    QLabel* laFind = nullptr;
    QLineEdit* edFind = nullptr;
    QCheckBox* cbMatchCase = nullptr;
    QCheckBox* cbWholeWord = nullptr;
    QRadioButton* rbUp = nullptr;
    QRadioButton* rbDown = nullptr;
    TNvButton* btFindNext = nullptr;
    TNvButton* btCancel = nullptr;

signals:
    void Find();

private:
    TSvgImageList* imlGlyphs = nullptr;
};

// --- The viewer

// The suite's window for reading text files, above all task logs: jumps between runs
// (sections) and error lines, searches, prints, saves as zip, deletes the file or a selected
// part, opens another file, and lets the user choose font and code page.
class TShowTextDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TShowTextDialog(QWidget* parent = nullptr);
    // Writes the view settings back to FIniName when that file exists.
    ~TShowTextDialog() override;

    void Execute(const QString& title, const QString& textDatei, const QString& prevCap1,
                 const QString& nextCap1, const QString& srchText1, const QString& prevCap2,
                 const QString& nextCap2, const QString& srchText2, const QString& filter,
                 QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
                 int codePage);
    void Execute(const QString& title, const QString& textDatei, const QString& prevCap1,
                 const QString& nextCap1, const QString& srchText1, const QString& prevCap2,
                 const QString& nextCap2, const QString& srchText2, const QString& filter,
                 QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
                 const TPrinterSettings& prtSettings, int codePage);
    // Place, size, export folder and font from the "View" section, when the file exists.
    void LoadViewSettings(const QString& aIniName);
    // Reloads the shown file when the viewer is visible.
    void ReloadText();

    // Reads the file (FileName, else TextName) into the memo; false when it could not.
    bool LoadText(const QString& fileName);
    // LoadText, then the caret at line LPos (or the end) and the status line.
    void DisplayText(const QString& fileName);
    // Searches the find window's text with its options.
    bool FindNext(bool reverse);

    // The encoding the shown text was read with (and is saved with).
    TTextEncoding Encoding() const { return FEncoding; }

    // Handlers of the buttons and the code-page list.
    void OpenBtnClick();
    void ExportBtnClick();
    void UpdateBtnClick();
    void FontBtnClick();
    void EncBtnClick();
    void PrintBtnClick();
    void DeleteBtnClick();
    void SearchBtnClick();
    void PrevSectBtnClick();
    void NextSectBtnClick();
    void PrevErrBtnClick();
    void NextErrBtnClick();
    void SetCodePage(int codePage);
    // The shown file as the one compressed entry of a new archive; false (and reported) when
    // that failed, and no half-written archive is left.
    bool SaveAsZip(const QString& zipName);

    QWidget* pnTop = nullptr;
    TNvButton* OpenBtn = nullptr;
    TNvButton* ExportBtn = nullptr;
    TNvButton* UpdateBtn = nullptr;
    TNvButton* FontBtn = nullptr;
    TNvButton* EncBtn = nullptr;
    TNvButton* PrintBtn = nullptr;
    TNvButton* DeleteBtn = nullptr;
    TNvButton* SearchBtn = nullptr;
    TNvButton* PrevSectBtn = nullptr;
    TNvButton* NextSectBtn = nullptr;
    TNvButton* PrevErrBtn = nullptr;
    TNvButton* NextErrBtn = nullptr;
    TNvButton* EndeBtn = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* StatusBar = nullptr;
    // The two panels of the status bar: line position, navigation messages.
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    TFindDialog* FindDialog = nullptr;
    // Created on first use.
    QFileDialog* OpenDialog = nullptr;
    QFontDialog* FontDialog = nullptr;
    QFileDialog* SaveDialog = nullptr;
    TSvgImageList* imlGlyphs = nullptr;

    int LPos = 0;
    QString FIniName;
    QString ExportPath;
    QString FTitle;
    QString FFilter;
    QString SectText;
    QString ErrText;
    bool PosFromIni = false;
    TShowDlgType FDlgType = stShow;
    int LWidth = 0;
    int FCodePage = 0;
    QList<TCodePageItem> CodePageList;
    TListSelectDialog* ListSelectDialog = nullptr;
    QString TextName;
    TPrinterSettings PrinterSettings;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void LayoutButtons(TShowDlgButtons buttons);
    void MemoChange();
    void ShowFocusedHint();
    void ScaleGlyphs();
    // Section and error navigation.
    void GoPrevious(const QString& text, const QString& noMore);
    void GoNext(const QString& text, const QString& noMore);
    void SetCaption(const QString& fileName);
    // The memo's one line when a file could not be read.
    void ShowLoadError(const QString& fileName);
    // The memo shows Raw with its lines; the table maps the memo back to Raw.
    void SetRawText(const QString& raw);
    // Removes the memo's selection from the file, saved in the encoding it was read with.
    void DeleteSelection();
    // The file still holds the bytes it was read (or last saved) with.
    bool FileUnchanged() const;
    bool SaveRawText(const QString& raw);
    qsizetype RawPos(int memoPos) const;

    // The text as read, line breaks as in the file; FLineStarts holds where each memo line
    // begins in it. FMapped is false when the memo could not mirror the lines one to one.
    QString FRaw;
    QList<qsizetype> FLineStarts;
    bool FMapped = false;
    bool FLoaded = false;
    bool FLossless = false;
    TTextEncoding FEncoding;
    QByteArray FDigest;
    bool FPrinting = false;
};

// The shared viewer; empty while none exists.
extern QPointer<TShowTextDialog> ShowTextDialog;

// Shows a file in the shared viewer (created when there is none, with the view settings of the
// remembered ini file unless APos is (0, -1)). A modal viewer is freed afterwards; a non-modal
// one stays for the next call. A modal request while the shared viewer is open gets a viewer
// of its own.
void ShowTextFile(const QString& title, const QString& textDatei, const QString& prevCap1,
                  const QString& nextCap1, const QString& srchText1, const QString& prevCap2,
                  const QString& nextCap2, const QString& srchText2, const QString& filter,
                  QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
                  const TPrinterSettings& prtSettings, int codePage);
// ShowTextFile without navigation and filter, at the end or at the first line.
void ShowPlainTextFile(const QString& title, const QString& fileName, QPoint aPos,
                       TShowDlgType dlgType, TShowDlgButtons buttons,
                       const TPrinterSettings& prtSettings, bool atEnd, int codePage);
// Prints an existing file without showing it, on the process's printer, through a viewer of
// its own (an open viewer stays). False when the file does not exist or nothing was printed.
bool PrintTextFile(const QString& fileName, const TPrinterSettings& prtSettings, int codePage);

} // namespace qv
