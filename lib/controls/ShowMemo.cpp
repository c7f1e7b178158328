/*
 * Shows a text file in a window where it can be searched, re-read, decoded with another code page,
 * printed, zipped, deleted, or have a selection cut out of it on disk. The entry routines pick a
 * shared or a temporary viewer, Execute prepares it, and the show event has the file read, decoded
 * and put into the memo. Beside the memo's text the viewer keeps the text with its original line
 * breaks, a table of line starts and a digest of the bytes read. Cutting a selection relies on all
 * three, so they must be renewed together whenever the text changes.
 */
#include "controls/ShowMemo.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "controls/DialogDomain.h"
#include "controls/ListSelectDlg.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/SvgImageList.h"
#include "controls/TextPrinting.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "files/ZipWrite.h"
#include "platform/CodePage.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/WinError.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

// The shared viewer, built on first use by ShowTextFile. The QPointer turns null when the dialog
// is deleted, which is how the next call knows it has to build a new one.
QPointer<TShowTextDialog> ShowTextDialog;

namespace {

// Windows code page numbers. Where a code page is asked for, 0 stands for automatic detection and
// is no code page itself.
constexpr int CpAnsi = 1252;
constexpr int CpUtf8 = 65001;
constexpr int CpUtf16LE = 1200;
constexpr int CpUtf16BE = 1201;
constexpr int CpUtf32LE = 12000;
constexpr int CpUtf32BE = 12001;
// LoadText refuses larger files. The value is the largest 32-bit int, the type in which the memo's
// document counts its positions.
constexpr qint64 MaxTextSize = 2147483647;
constexpr int ZipBufferSize = 524288;

// Design sizes, scaled by ScaleToFormPpi where they are used. GlyphSize goes unscaled into the
// image list and is scaled by ScaleGlyphs once the window is shown.
constexpr int GlyphSize = 32;
constexpr int PanelHeight = 51;
constexpr int ButtonHeight = 46;
constexpr int TextButtonWidth = 101;
constexpr int GlyphButtonWidth = 46;
constexpr int CloseButtonWidth = 131;

// Image indexes of the glyph list.
enum TGlyph {
    // The order must match the icon names handed to AddBuiltin in the viewer's constructor, as
    // each value is used as an image index: giFont is 10 and "font" is the eleventh name there. A
    // new glyph needs its place in both lists.
    giClose,
    giOpen,
    giPrinter,
    giDelete,
    giView,
    giRefresh,
    giPrevSect,
    giNextSect,
    giPrevError,
    giNextError,
    giFont,
    giCodepage,
    giSaveZip
};

const QString ViewSection = QStringLiteral("View");

// False in a console program, whose application object is a plain QCoreApplication, and also when
// there is no application object yet. Creating a widget in either case would abort the program.
bool WidgetsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// In these encodings zero bytes are part of ordinary characters, so DecodeTextBytes must not strip
// them as it does for the 8-bit ones.
bool WideCodePage(int codePage)
{
    return codePage == CpUtf16LE || codePage == CpUtf16BE || codePage == CpUtf32LE
        || codePage == CpUtf32BE;
}

// Ok turns false when the bytes are malformed for the codec. For code page 1252 it stays true, so
// there only the comparison in DecodeTextBytes can tell whether anything was lost.
QString DecodeWith(int codePage, QByteArrayView bytes, bool& ok)
{
    ok = true;
    if (codePage == CpAnsi)
        return DecodeCp1252(bytes);
    // A mark inside the payload is text: the decoder must not drop it.
    const QByteArray codec
        = codePage == CpUtf8 ? QByteArray("UTF-8") : CodePageCodecName(codePage).toLatin1();
    // Stateless makes a sequence cut off at the end of the data an error at once, instead of
    // keeping it back for a further call that does not come.
    QStringDecoder decoder(codec.constData(),
                           QStringConverter::Flag::ConvertInitialBom
                               | QStringConverter::Flag::Stateless);
    // The decoder returns a lazy result that is converted when it is stored in a QString. The type
    // must therefore stay QString and hasError be asked afterwards; with auto, nothing would have
    // been decoded yet.
    QString text = decoder.decode(bytes);
    ok = !decoder.hasError();
    return text;
}

// Writes no byte order mark for any code page; EncodeTextBytes puts it in front when the encoding
// asks for one.
QByteArray EncodeWith(int codePage, const QString& text)
{
    if (codePage == CpAnsi)
        return EncodeCp1252(text);
    if (codePage == CpUtf8)
        return text.toUtf8();
    const QByteArray codec = CodePageCodecName(codePage).toLatin1();
    QStringEncoder encoder(codec.constData(), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QByteArray WithoutZeros(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    out.removeIf([](char c) { return c == 0; });
    return out;
}

// The file's own permission bits, so a rewritten file keeps them; a fresh file's otherwise.
mode_t FileMode(const QString& fileName)
{
    // The call follows symbolic links, so for a link the bits are those of the file it points to,
    // the one SaveRawText replaces.
    struct stat st
    {
    };
    // The mask keeps the read, write and execute bits together with set-user-ID, set-group-ID and
    // sticky, and drops the file type.
    if (::stat(QFile::encodeName(fileName).constData(), &st) == 0)
        return st.st_mode & 07777;
    return 0644;
}

} // namespace

// --- Encodings

bool CodePageKnown(int codePage)
{
    // 1252 and UTF-8 are named here because DecodeWith and EncodeWith handle them without asking
    // CodePageCodecName. Any other number needs a codec name.
    return codePage == 0 || codePage == CpAnsi || codePage == CpUtf8
        || !CodePageCodecName(codePage).isEmpty();
}

// The byte order mark of a code page, empty for those without one. Callers must test for empty
// before using startsWith, which is true for an empty prefix.
QByteArray CodePageBom(int codePage)
{
    switch (codePage) {
    case CpUtf8:
        // The length is given in these calls because the UTF-32 marks contain zero bytes: without
        // it the big-endian mark would end at its first byte and come out empty.
        return QByteArray("\xEF\xBB\xBF", 3);
    case CpUtf16LE:
        return QByteArray("\xFF\xFE", 2);
    case CpUtf16BE:
        return QByteArray("\xFE\xFF", 2);
    case CpUtf32LE:
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case CpUtf32BE:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return QByteArray();
    }
}

// Turns the bytes of a file into text and reports in encoding what was used, so that
// EncodeTextBytes can write the text back the same way. Code page 0 looks for a mark first and
// then judges the bytes; any other number is taken as given, and only the presence of its mark is
// looked up. Lossless may be null.
QString DecodeTextBytes(const QByteArray& data, int codePage, TTextEncoding& encoding,
                        bool* lossless)
{
    encoding = TTextEncoding();
    if (codePage == 0) {
        // The first mark that fits decides. The loop leaves CodePage at 0 when none does, which is
        // the sign for the test below.
        for (const int cp : {CpUtf8, CpUtf16LE, CpUtf16BE}) {
            if (data.startsWith(CodePageBom(cp))) {
                encoding = {cp, true};
                break;
            }
        }
        if (encoding.CodePage == 0) {
            // Without a mark: UTF-8 when the bytes are, else the 8-bit code page.
            const QByteArray bytes = WithoutZeros(data);
            // Zero bytes are dropped before the test as they are before decoding, so both see the
            // same bytes. Plain ASCII is valid UTF-8 and is reported as such.
            encoding.CodePage = IsValidUtf8(bytes) ? CpUtf8 : CpAnsi;
        }
    } else {
        // The test for an empty mark keeps Bom false for code pages that have none.
        const QByteArray bom = CodePageBom(codePage);
        encoding = {codePage, !bom.isEmpty() && data.startsWith(bom)};
    }
    // The mark is cut off here and lives on only in encoding.Bom, so it does not show up as a
    // character in the memo.
    const qsizetype skip = encoding.Bom ? CodePageBom(encoding.CodePage).size() : 0;
    const QByteArray payload = WideCodePage(encoding.CodePage)
        ? data.mid(skip)
        : WithoutZeros(QByteArrayView(data).sliced(skip));
    bool ok = true;
    // Example: the bytes 41 00 42 lose their zero and decode without error to "AB", but encode to
    // 41 42. That differs from the data, so lossless becomes false although ok is true.
    QString text = DecodeWith(encoding.CodePage, payload, ok);
    // Against the bytes as read: dropped zero bytes would not come back either.
    if (lossless)
        *lossless = ok && EncodeTextBytes(text, encoding) == data;
    return text;
}

// The inverse of DecodeTextBytes for text that was read losslessly. A code page of 0, as in a
// default TTextEncoding, is written as UTF-8.
QByteArray EncodeTextBytes(const QString& text, const TTextEncoding& encoding)
{
    QByteArray out = encoding.Bom ? CodePageBom(encoding.CodePage) : QByteArray();
    out += EncodeWith(encoding.CodePage == 0 ? CpUtf8 : encoding.CodePage, text);
    return out;
}

// --- Search

bool SearchMemo(QPlainTextEdit& memo, bool scrollDown, const QString& text,
                const TFindOptions& options, bool reverse)
{
    QTextDocument* doc = memo.document();
    // An empty search text counts as not found, so callers with no text to look for take their "no
    // more" path.
    if (text.isEmpty() || doc->isEmpty())
        return false;
    // Reverse turns the chosen direction round: with Down set, a reverse search goes up; with Up
    // chosen, it goes down.
    const bool down = options.Down != reverse;
    QTextDocument::FindFlags flags;
    if (!down)
        flags |= QTextDocument::FindBackward;
    if (options.MatchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (options.WholeWord)
        flags |= QTextDocument::FindWholeWords;
    // With a selection in the cursor, find starts behind it going down and before it going up. As
    // a match is left selected below, repeating the call moves on to the next one. It does not
    // wrap round at either end.
    const QTextCursor found = doc->find(text, memo.textCursor(), flags);
    if (found.isNull())
        return false;
    memo.setTextCursor(found);
    memo.ensureCursorVisible();
    // The scroll bar of the memo counts lines, as it does not wrap, so its value can be compared
    // with a block number. The extra step is taken only when the match is not already the top
    // line.
    if (scrollDown && found.block().blockNumber() > memo.verticalScrollBar()->value()) {
        // A little of what follows the match comes into view as well.
        QScrollBar* bar = memo.verticalScrollBar();
        bar->setValue(bar->value() + 2);
    }
    return true;
}

// --- TFindDialog

TFindDialog::TFindDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(DlgText("Find"));
    // Not modal, so the user can go on working in the viewer between two searches.
    setModal(false);
    imlGlyphs = new TSvgImageList(24, this);
    // The order gives the image indexes used below: 0 for the Find Next button, 1 for Cancel.
    imlGlyphs->AddBuiltin(QStringLiteral("dialogs"),
                          {QStringLiteral("doc-view"), QStringLiteral("cancel")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection()});

    laFind = new QLabel(DlgText("Fi&nd what:"), this);
    edFind = new QLineEdit(this);
    edFind->setMinimumWidth(ScaleToFormPpi(220, this));
    laFind->setBuddy(edFind);
    cbMatchCase = new QCheckBox(DlgText("Match &case"), this);
    cbWholeWord = new QCheckBox(DlgText("Match &whole word only"), this);
    auto* direction = new QGroupBox(DlgText("Direction"), this);
    rbUp = new QRadioButton(DlgText("&Up"), direction);
    rbDown = new QRadioButton(DlgText("&Down"), direction);
    rbDown->setChecked(true);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(rbUp);
    dirLayout->addWidget(rbDown);

    btFindNext = new TNvButton(DlgText("&Find Next"), this);
    btFindNext->SetImages(imlGlyphs);
    btFindNext->SetImageIndex(0);
    btFindNext->SetLayout(blGlyphLeft);
    btFindNext->setDefault(true);
    btCancel = new TNvButton(DlgText("Cancel"), this);
    btCancel->SetImages(imlGlyphs);
    btCancel->SetImageIndex(1);
    btCancel->SetLayout(blGlyphLeft);
    btCancel->SetCancel(true);
    btCancel->SetModalResult(mrCancel);
    btCancel->setAutoDefault(false);
    for (TNvButton* b : {btFindNext, btCancel})
        b->setMinimumSize(ScaleToFormPpi(110, this), ScaleToFormPpi(30, this));

    auto* grid = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(laFind);
    findRow->addWidget(edFind, 1);
    left->addLayout(findRow);
    auto* optionRow = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    checks->addWidget(cbMatchCase);
    checks->addWidget(cbWholeWord);
    optionRow->addLayout(checks);
    optionRow->addWidget(direction);
    left->addLayout(optionRow);
    grid->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(btFindNext);
    right->addWidget(btCancel);
    right->addStretch(1);
    grid->addLayout(right);

    // Searching for an empty text is ruled out by disabling the button. The direct call after
    // connecting sets the first state, since no textChanged has been emitted yet.
    auto updateFind = [this] { btFindNext->setEnabled(!edFind->text().isEmpty()); };
    connect(edFind, &QLineEdit::textChanged, this, updateFind);
    updateFind();
    // The dialog does not search itself: it emits Find, and its owner reads FindText and Options.
    // The viewer connects the signal to FindNext.
    connect(btFindNext, &QPushButton::clicked, this, &TFindDialog::Find);
    SetStaticTabStops(this, ScreenReaderActive);
}

QString TFindDialog::FindText() const
{
    return edFind->text();
}

void TFindDialog::SetFindText(const QString& text)
{
    edFind->setText(text);
}

TFindOptions TFindDialog::Options() const
{
    return {rbDown->isChecked(), cbMatchCase->isChecked(), cbWholeWord->isChecked()};
}

void TFindDialog::SetDown(bool down)
{
    (down ? rbDown : rbUp)->setChecked(true);
}

// Shows the dialog at pos, or brings it to the front if it is already open. The size is settled
// first because the position is worked out for it, and the old text is selected so that typing
// replaces it.
void TFindDialog::Execute(QPoint pos)
{
    adjustSize();
    PositionForm(this, pos, false);
    show();
    raise();
    activateWindow();
    edFind->setFocus();
    edFind->selectAll();
}

// --- TShowTextDialog

TShowTextDialog::TShowTextDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(DlgText("Show text file"));
    imlGlyphs = new TSvgImageList(GlyphSize, this);
    imlGlyphs->AddBuiltin(
        QStringLiteral("dialogs"),
        {QStringLiteral("close"), QStringLiteral("doc-open"), QStringLiteral("printer"),
         QStringLiteral("doc-delete"), QStringLiteral("doc-view"), QStringLiteral("refresh"),
         QStringLiteral("goto-prev-sect"), QStringLiteral("goto-next-sect"),
         QStringLiteral("goto-prev-error"), QStringLiteral("goto-next-error"),
         QStringLiteral("font"), QStringLiteral("codepage"), QStringLiteral("doc-save-zip")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection()});

    pnTop = new QWidget(this);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    pnTop->setFixedHeight(ScaleToFormPpi(PanelHeight, this));
    // The panel has no layout. LayoutButtons places its buttons by hand, and the event filter
    // keeps the Close button at the right edge when the panel is resized.
    pnTop->installEventFilter(this);
    // A button without a caption becomes a narrow one with its glyph alone, so its hint is what
    // explains it. The position is left to LayoutButtons.
    auto newButton = [this](const QString& caption, int glyph, const QString& hint) {
        auto* b = new TNvButton(caption, pnTop);
        b->SetImages(imlGlyphs);
        b->SetImageIndex(glyph);
        b->SetLayout(caption.isEmpty() ? blGlyphTop : blGlyphLeft);
        b->setAutoDefault(false);
        b->setToolTip(hint);
        const int w = caption.isEmpty() ? GlyphButtonWidth : TextButtonWidth;
        b->resize(ScaleToFormPpi(w, this), ScaleToFormPpi(ButtonHeight, this));
        return b;
    };
    OpenBtn = newButton(DlgText("&Open"), giOpen, QString());
    ExportBtn = newButton(QString(), giSaveZip, DlgText("Save as zip"));
    UpdateBtn = newButton(QString(), giRefresh, DlgText("Update"));
    FontBtn = newButton(QString(), giFont, DlgText("Select font"));
    EncBtn = newButton(QString(), giCodepage, DlgText("Select codepage"));
    PrintBtn = newButton(DlgText("&Print"), giPrinter, QString());
    DeleteBtn = newButton(DlgText("&Delete"), giDelete, QString());
    SearchBtn = newButton(DlgText("&Search"), giView, QString());
    PrevSectBtn = newButton(QString(), giPrevSect, QString());
    NextSectBtn = newButton(QString(), giNextSect, QString());
    PrevErrBtn = newButton(QString(), giPrevError, QString());
    NextErrBtn = newButton(QString(), giNextError, QString());
    EndeBtn = newButton(DlgText("Close"), giClose, QString());
    EndeBtn->resize(ScaleToFormPpi(CloseButtonWidth, this), EndeBtn->height());
    EndeBtn->SetCancel(true);
    EndeBtn->SetModalResult(mrCancel);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // Undo would bring deleted text back into the memo alone, out of step with FRaw and with the
    // file already saved.
    Memo->setUndoRedoEnabled(false);
    // Without wrapping, one document block is one line on screen. SearchMemo relies on this when
    // it compares block numbers with the scroll bar.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Keyboard selection gives the read-only memo a text cursor, which searching, the line display
    // and the deletion of a selection work with.
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont memoFont(QStringLiteral("Courier New"), 8);
    memoFont.setStyleHint(QFont::TypeWriter);
    memoFont.setFixedPitch(true);
    Memo->setFont(memoFont);
    Memo->installEventFilter(this);

    StatusBar = new QStatusBar(this);
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setFixedWidth(ScaleToFormPpi(200, this));
    StatusPanel1 = new QLabel(StatusBar);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnTop);
    layout->addWidget(Memo, 1);
    layout->addWidget(StatusBar);

    // Both helper dialogs are children of the viewer and are destroyed with it. They report back
    // through a signal and a callback, so neither needs to know the viewer.
    FindDialog = new TFindDialog(this);
    connect(FindDialog, &TFindDialog::Find, this, [this] { FindNext(false); });
    ListSelectDialog = new TListSelectDialog(this);
    ListSelectDialog->FOnSelect = [this](int codePage) { SetCodePage(codePage); };

    connect(OpenBtn, &QPushButton::clicked, this, &TShowTextDialog::OpenBtnClick);
    connect(ExportBtn, &QPushButton::clicked, this, &TShowTextDialog::ExportBtnClick);
    connect(UpdateBtn, &QPushButton::clicked, this, &TShowTextDialog::UpdateBtnClick);
    connect(FontBtn, &QPushButton::clicked, this, &TShowTextDialog::FontBtnClick);
    connect(EncBtn, &QPushButton::clicked, this, &TShowTextDialog::EncBtnClick);
    connect(PrintBtn, &QPushButton::clicked, this, &TShowTextDialog::PrintBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TShowTextDialog::DeleteBtnClick);
    connect(SearchBtn, &QPushButton::clicked, this, &TShowTextDialog::SearchBtnClick);
    connect(PrevSectBtn, &QPushButton::clicked, this, &TShowTextDialog::PrevSectBtnClick);
    connect(NextSectBtn, &QPushButton::clicked, this, &TShowTextDialog::NextSectBtnClick);
    connect(PrevErrBtn, &QPushButton::clicked, this, &TShowTextDialog::PrevErrBtnClick);
    connect(NextErrBtn, &QPushButton::clicked, this, &TShowTextDialog::NextErrBtnClick);
    connect(Memo, &QPlainTextEdit::cursorPositionChanged, this, &TShowTextDialog::MemoChange);
    connect(Memo, &QPlainTextEdit::textChanged, this, &TShowTextDialog::MemoChange);

    auto shortcut = [this](const QKeySequence& keys, auto handler) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, handler);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { SearchBtnClick(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { FindNext(false); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); });
    shortcut(QKeySequence(Qt::Key_F11), [this] { ShowFocusedHint(); });

    resize(ScaleToFormPpi(973, this), ScaleToFormPpi(512, this));
    // FormShow resizes the window to LWidth, so it needs a valid value before the first Execute.
    LWidth = width();
    PrinterSettings = InitPrinterSettings();
    ExportPath = GetDocumentsDir();
    LayoutButtons(0xFFFF);
}

TShowTextDialog::~TShowTextDialog()
{
    // FIniName is set only by LoadViewSettings. A viewer that did not load its settings therefore
    // writes none, and an ini file that has vanished meanwhile is not created anew.
    if (FIniName.isEmpty() || !QFileInfo(FIniName).isFile())
        return;
    // An exception leaving a destructor would end the program, so a failed save is only logged.
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini->WriteInteger(ViewSection, QStringLiteral("Top"), y());
        ini->WriteInteger(ViewSection, QStringLiteral("Left"), x());
        ini->WriteInteger(ViewSection, QStringLiteral("Height"), height());
        ini->WriteInteger(ViewSection, QStringLiteral("Width"), width());
        ini->WriteString(ViewSection, QStringLiteral("ExportPath"), ExportPath);
        const QFont font = Memo->font();
        ini->WriteString(ViewSection, QStringLiteral("FontName"), font.family());
        ini->WriteInteger(ViewSection, QStringLiteral("FontSize"), font.pointSize());
        // The font style is stored as one number made of these bits; LoadViewSettings takes it
        // apart with the same constants.
        TFontStyles style = 0;
        if (font.bold())
            style |= fsBold;
        if (font.italic())
            style |= fsItalic;
        if (font.underline())
            style |= fsUnderline;
        if (font.strikeOut())
            style |= fsStrikeOut;
        ini->WriteInteger(ViewSection, QStringLiteral("FontStyle"), style);
        ini->Close();
    } catch (const EQvError& e) {
        qWarning().noquote() << "View settings not saved:" << e.Message();
    }
}

// Must run before Execute, which leaves out its own positioning once PosFromIni is set. A missing
// ini file leaves everything as it was, and then nothing is saved on destruction either.
void TShowTextDialog::LoadViewSettings(const QString& aIniName)
{
    if (aIniName.isEmpty() || !QFileInfo(aIniName).isFile())
        return;
    FIniName = aIniName;
    PosFromIni = true;
    const TMemIniFile ini(aIniName);
    // The current values serve as defaults, so a key missing from the ini file changes nothing.
    const int top = ini.ReadInteger(ViewSection, QStringLiteral("Top"), y());
    const int left = ini.ReadInteger(ViewSection, QStringLiteral("Left"), x());
    const int h = ini.ReadInteger(ViewSection, QStringLiteral("Height"), height());
    const int w = ini.ReadInteger(ViewSection, QStringLiteral("Width"), width());
    move(left, top);
    resize(w, h);
    ExportPath = ini.ReadString(ViewSection, QStringLiteral("ExportPath"), ExportPath);
    QFont font = Memo->font();
    font.setFamily(ini.ReadString(ViewSection, QStringLiteral("FontName"), font.family()));
    // A font sized in pixels reports a point size of -1, which may have been stored or come back
    // here as the default. Only positive sizes are passed on, as setPointSize accepts no others.
    const int size = ini.ReadInteger(ViewSection, QStringLiteral("FontSize"), font.pointSize());
    if (size > 0)
        font.setPointSize(size);
    const int style = ini.ReadInteger(ViewSection, QStringLiteral("FontStyle"), 0);
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    Memo->setFont(font);
    // Without this FormShow would set the window back to the width it had in the constructor.
    LWidth = width();
}

// The printer settings are taken over before the other Execute runs, so they change even when the
// viewer is already visible and the call does no more than switch the file.
void TShowTextDialog::Execute(const QString& title, const QString& textDatei,
                              const QString& prevCap1, const QString& nextCap1,
                              const QString& srchText1, const QString& prevCap2,
                              const QString& nextCap2, const QString& srchText2,
                              const QString& filter, QPoint aPos, int line, TShowDlgType dlgType,
                              TShowDlgButtons buttons, const TPrinterSettings& prtSettings,
                              int codePage)
{
    PrinterSettings = prtSettings;
    Execute(title, textDatei, prevCap1, nextCap1, srchText1, prevCap2, nextCap2, srchText2, filter,
            aPos, line, dlgType, buttons, codePage);
}

// Prepares the window and shows it; the file itself is read by showEvent through DisplayText. When
// the viewer is already visible, every argument but textDatei is ignored and the text is loaded
// directly. With stModal the call returns after the window was closed, otherwise at once.
void TShowTextDialog::Execute(const QString& title, const QString& textDatei,
                              const QString& prevCap1, const QString& nextCap1,
                              const QString& srchText1, const QString& prevCap2,
                              const QString& nextCap2, const QString& srchText2,
                              const QString& filter, QPoint aPos, int line, TShowDlgType dlgType,
                              TShowDlgButtons buttons, int codePage)
{
    const auto notFound = [&textDatei] {
        ErrorDialog(DlgText("File: ") + SafeFormat(DlgText("\"%s\" not found!"), {textDatei}));
    };
    if (isVisible()) {
        // The open viewer keeps its title and buttons; only the file changes.
        if (!QFileInfo(textDatei).isFile()) {
            notFound();
            return;
        }
        DisplayText(textDatei);
        SetCaption(textDatei);
        raise();
        activateWindow();
        return;
    }
    if (!PosFromIni)
        PositionForm(this, aPos, false);
    FTitle = title;
    SetCaption(textDatei);
    FFilter = filter;
    LPos = line;
    SectText = srchText1;
    PrevSectBtn->setToolTip(prevCap1);
    NextSectBtn->setToolTip(nextCap1);
    ErrText = srchText2;
    PrevErrBtn->setToolTip(prevCap2);
    NextErrBtn->setToolTip(nextCap2);
    LayoutButtons(buttons);
    // The list is filled only once, the first time a caller wants the code page button.
    if ((buttons & sbCodepage) && CodePageList.isEmpty())
        GetCodePageList(CodePageList, DlgText("Automatic"));
    // A code page chosen earlier in this viewer outlives a new Execute. The argument counts only
    // while the choice is still automatic.
    if (FCodePage == 0)
        FCodePage = codePage;
    FDlgType = dlgType;
    if (!QFileInfo(textDatei).isFile()) {
        notFound();
        return;
    }
    // Must be set before the window is shown: showEvent calls DisplayText with an empty name,
    // which means the file in TextName.
    TextName = textDatei;
    FormShow();
    if (dlgType == stModal) {
        // With nobody there to close the window, exec would not return.
        if (PromptsUnattended()) {
            qInfo().noquote() << "Text file not shown (no display):" << textDatei;
            return;
        }
        exec();
    } else {
        setModal(false);
        show();
    }
}

// Places the wanted buttons from left to right without gaps and hides the others. Some bits govern
// two buttons: sbOpen shows Open and Update, and sbSection and sbError each show a pair.
void TShowTextDialog::LayoutButtons(TShowDlgButtons buttons)
{
    const struct
    {
        TNvButton* Button;
        TShowDlgButtons Bit;
    } order[] = {{OpenBtn, sbOpen},        {ExportBtn, sbExport}, {UpdateBtn, sbOpen},
                 {FontBtn, sbFont},        {EncBtn, sbCodepage},  {PrintBtn, sbPrint},
                 {DeleteBtn, sbErase},     {SearchBtn, sbSearch}, {PrevSectBtn, sbSection},
                 {NextSectBtn, sbSection}, {PrevErrBtn, sbError}, {NextErrBtn, sbError}};
    const int top = ScaleToFormPpi(2, this);
    int x = ScaleToFormPpi(2, this);
    for (const auto& item : order) {
        if (buttons & item.Bit) {
            item.Button->move(x, top);
            item.Button->show();
            // Neighbours share their border pixel.
            x += item.Button->width() - 1;
        } else
            item.Button->hide();
    }
    // Close is shown whatever the bits say and stands at the right edge, apart from the row.
    EndeBtn->move(pnTop->width() - EndeBtn->width() - top, top);
}

void TShowTextDialog::SetCaption(const QString& fileName)
{
    setWindowTitle(FTitle + QStringLiteral(" [") + fileName + u']');
}

void TShowTextDialog::FormShow()
{
    ListSelectDialog->SetSorted(false);
    ListSelectDialog->FWidth = width() / 4;
    SelectProcessPrinter(PrinterSettings);
    PrintBtn->setEnabled(!PrinterSettings.PrtName.isEmpty());
    // Brings back the width the window had when it was last hidden, or the one read from the ini
    // file.
    resize(LWidth, height());
}

void TShowTextDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Reading the file again then would lose the user's place in the text.
    if (event->spontaneous())
        return;
    ScaleGlyphs();
    // The native window exists only from the first show on. This runs at every show, and the
    // unique connection keeps the glyphs from being scaled several times for one change of screen.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TShowTextDialog::ScaleGlyphs,
                Qt::UniqueConnection);
    SetStaticTabStops(this, ScreenReaderActive);
    // The text is what the window is for: always reachable by Tab.
    Memo->setFocusPolicy(Qt::StrongFocus);
    AdjustFormPos(this);
    DisplayText(QString());
    raise();
    activateWindow();
    Memo->setFocus();
}

void TShowTextDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Minimising does not count as closing: only a real hide stores the width for FormShow and
    // takes the helper dialogs away.
    if (!event->spontaneous()) {
        LWidth = width();
        FindDialog->hide();
        ListSelectDialog->hide();
    }
}

bool TShowTextDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Repeats the placing of the Close button from LayoutButtons, as the panel's width changes
    // with the window.
    if (watched == pnTop && event->type() == QEvent::Resize) {
        const int top = ScaleToFormPpi(2, this);
        EndeBtn->move(pnTop->width() - EndeBtn->width() - top, top);
    } else if (watched == Memo && event->type() == QEvent::KeyRelease) {
        // Acting on the release and skipping auto-repeat gives one question per key press, however
        // long the key is held.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat()
            && Memo->textCursor().hasSelection())
            DeleteSelection();
    }
    // The events are only observed: they go on to the panel and the memo.
    return QDialog::eventFilter(watched, event);
}

void TShowTextDialog::ScaleGlyphs()
{
    imlGlyphs->SetSize(ScaleToFormPpi(GlyphSize, this));
}

void TShowTextDialog::ShowFocusedHint()
{
    const QWidget* w = QApplication::focusWidget();
    if (w && !w->toolTip().isEmpty())
        ShowTypedMessage(w->toolTip(), mdtCustom);
}

// A hidden viewer needs no reload, since showEvent reads the file afresh.
void TShowTextDialog::ReloadText()
{
    if (isVisible())
        DisplayText(QString());
}

// Reads and decodes the file, or TextName again if fileName is empty. On failure TextName already
// names the new file while the memo still holds the old text, so the caller has to replace it, as
// ShowLoadError does. FLoaded stays false then, and DeleteSelection does nothing.
bool TShowTextDialog::LoadText(const QString& fileName)
{
    if (!fileName.isEmpty())
        TextName = fileName;
    // Nothing may be saved over the file now named until it was read.
    FLoaded = false;
    FRaw.clear();
    FLineStarts.clear();
    QFile file(TextName);
    if (TextName.isEmpty() || !QFileInfo(TextName).isFile() || file.size() > MaxTextSize
        || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Taken from the bytes as read, before decoding, so FileUnchanged can compare the file with
    // exactly what the memo was made from.
    FDigest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    if (!CodePageKnown(FCodePage)) {
        ErrorDialogAt(BottomRightPos(EncBtn),
                      DlgText("Invalid code page - Windows default is used!"), dmActiveForm);
        // The replacement stays in FCodePage, so the message does not come back at every reload.
        FCodePage = CpAnsi;
    }
    const QString text = DecodeTextBytes(data, FCodePage, FEncoding, &FLossless);
    SetRawText(text);
    FLoaded = true;
    return true;
}

namespace {

// The memo's text for Raw: every line break (CR LF, LF, CR, paragraph separator) one LF; the
// offsets in Raw where each memo line begins.
QString MemoLines(const QString& raw, QList<qsizetype>& starts)
{
    // The table begins with 0, as even an empty text has one line. It ends up with one entry more
    // than there are line breaks.
    starts.clear();
    starts.append(0);
    QString lines;
    lines.reserve(raw.size());
    const qsizetype n = raw.size();
    const QChar* p = raw.constData();
    qsizetype runStart = 0;
    // Example: "ab", CR LF, "cd", LF becomes "ab", LF, "cd", LF with the starts 0, 4 and 7. The 4
    // lies behind both bytes of the first break; the 7 is the empty line after the last one.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = p[i];
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator)
            continue;
        lines.append(p + runStart, i - runStart);
        lines.append(u'\n');
        // CR LF is one break: the LF is skipped here, or it would make an empty line of its own.
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        starts.append(i + 1);
        runStart = i + 1;
    }
    lines.append(p + runStart, n - runStart);
    return lines;
}

// The document holds the lines of Lines one to one (no character of Raw made a line of its own
// or vanished).
bool MirrorsLines(const QTextDocument& doc, const QString& lines, qsizetype lineCount)
{
    // A document counts one closing separator beyond its text, hence the + 1. Both counts are
    // needed, since a character could change without altering the number of lines.
    return doc.blockCount() == lineCount && doc.characterCount() == lines.size() + 1;
}

} // namespace

// FRaw, the line starts, the memo and FMapped belong together. When FMapped is false the text can
// still be read and searched, but RawPos gives no reliable offsets and DeleteSelection refuses to
// work.
void TShowTextDialog::SetRawText(const QString& raw)
{
    FRaw = raw;
    const QString lines = MemoLines(raw, FLineStarts);
    Memo->setPlainText(lines);
    FMapped = MirrorsLines(*Memo->document(), lines, FLineStarts.size());
}

// Translates a memo position into an offset in FRaw; valid only while FMapped is true. Example:
// for "ab", CR LF, "cd" the memo position 4 lies in block 1, which begins at 3 in the memo and at
// 4 in FRaw, so the result is 4 + 1 = 5.
qsizetype TShowTextDialog::RawPos(int memoPos) const
{
    const QTextBlock block = Memo->document()->findBlock(memoPos);
    return FLineStarts.value(block.blockNumber()) + (memoPos - block.position());
}

// The message takes the place of the text in the memo. It cannot be cut into the file, because
// LoadText has left FLoaded false.
void TShowTextDialog::ShowLoadError(const QString& fileName)
{
    Memo->setPlainText(QStringLiteral("*** ")
                       + SafeFormat(DlgText("Error loading file: \"%s\""), {fileName}));
    MemoChange();
}

void TShowTextDialog::DisplayText(const QString& fileName)
{
    const QString name = fileName.isEmpty() ? TextName : fileName;
    if (!LoadText(fileName)) {
        ShowLoadError(name);
        return;
    }
    QTextDocument* doc = Memo->document();
    // Lines as the user counts them: an empty line after the last break is none.
    int count = doc->blockCount();
    if (count > 0 && doc->lastBlock().length() <= 1)
        --count;
    // Lines are counted from 1, blocks from 0. An LPos of 0, below 0 or beyond the last line leads
    // to the end of the text; ShowPlainTextFile passes -1 for this. LPos is kept, so a reload goes
    // to the same line again.
    if (LPos > 0 && LPos <= count) {
        Memo->setTextCursor(QTextCursor(doc->findBlockByNumber(LPos - 1)));
        Memo->ensureCursorVisible();
    } else {
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        Memo->setTextCursor(cursor);
        Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    }
    MemoChange();
    // From the end of a log searching goes back in time.
    FindDialog->SetDown(false);
}

void TShowTextDialog::MemoChange()
{
    // Counts the document's blocks, so an empty line after the last break is included here, unlike
    // in DisplayText.
    const QTextCursor cursor = Memo->textCursor();
    StatusPanel0->setText(
        SafeFormat(DlgText(" Line: %u of %u"),
                   {unsigned(cursor.blockNumber() + 1), unsigned(Memo->document()->blockCount())}));
}

// --- Search and navigation

bool TShowTextDialog::FindNext(bool reverse)
{
    // Text and options come from the find dialog even when it is hidden, so F3 goes on with the
    // last search, including one started by the section and error buttons.
    const QString text = FindDialog->FindText();
    if (text.isEmpty())
        return false;
    if (SearchMemo(*Memo, false, text, FindDialog->Options(), reverse)) {
        MemoChange();
        return true;
    }
    InfoDialog(SafeFormat(DlgText("\"%s\" not found!"), {text}));
    return false;
}

void TShowTextDialog::SearchBtnClick()
{
    FindDialog->Execute(TopRightPos(SearchBtn));
}

// Leaves its text and direction in the find dialog, so F3 continues the same search. Case and
// whole-word settings chosen there apply here too. When nothing is found the cursor goes to the
// start of the text and the status bar says so instead of a dialog.
void TShowTextDialog::GoPrevious(const QString& text, const QString& noMore)
{
    FindDialog->SetFindText(text);
    FindDialog->SetDown(false);
    if (SearchMemo(*Memo, false, text, FindDialog->Options(), false))
        StatusPanel1->clear();
    else {
        Memo->moveCursor(QTextCursor::Start);
        StatusPanel1->setText(noMore);
    }
    MemoChange();
}

// The counterpart of GoPrevious: it asks SearchMemo for some extra lines below the match and goes
// to the end of the text when nothing is found.
void TShowTextDialog::GoNext(const QString& text, const QString& noMore)
{
    FindDialog->SetFindText(text);
    FindDialog->SetDown(true);
    if (SearchMemo(*Memo, true, text, FindDialog->Options(), false))
        StatusPanel1->clear();
    else {
        Memo->moveCursor(QTextCursor::End);
        Memo->ensureCursorVisible();
        StatusPanel1->setText(noMore);
    }
    MemoChange();
}

void TShowTextDialog::PrevSectBtnClick()
{
    GoPrevious(SectText, DlgText("No further sections!"));
}

void TShowTextDialog::NextSectBtnClick()
{
    GoNext(SectText, DlgText("No further sections!"));
}

void TShowTextDialog::PrevErrBtnClick()
{
    GoPrevious(ErrText, DlgText("No further errors!"));
}

void TShowTextDialog::NextErrBtnClick()
{
    GoNext(ErrText, DlgText("No further errors!"));
}

// --- Code page, file, font

void TShowTextDialog::EncBtnClick()
{
    TListSelectItems items;
    // Stays -1 when the current code page is not in the list, so no entry is handed over as
    // selected.
    int selected = -1;
    for (const TCodePageItem& item : CodePageList) {
        if (item.CodePage == FCodePage)
            selected = int(items.size());
        items.append({item.Name, item.CodePage});
    }
    ListSelectDialog->Assign(items, selected);
    ListSelectDialog->ShowList(BottomLeftPosOffset(EncBtn, QPoint(0, 2)), Memo->height());
}

// Decoding starts again from the file, not from the text in the memo, so a wrong choice before
// loses nothing.
void TShowTextDialog::SetCodePage(int codePage)
{
    FCodePage = codePage;
    DisplayText(QString());
}

void TShowTextDialog::UpdateBtnClick()
{
    DisplayText(QString());
}

void TShowTextDialog::OpenBtnClick()
{
    // The dialog is created once and kept. Directory, title and filters are set at each call,
    // because file and filter may have changed since.
    if (!OpenDialog) {
        OpenDialog = new QFileDialog(this);
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    OpenDialog->setDirectory(TextName.isEmpty() ? QString() : QFileInfo(TextName).absolutePath());
    OpenDialog->setWindowTitle(FTitle);
    QStringList filters;
    SetFileTypes(filters, FFilter);
    OpenDialog->setNameFilters(filters);
    OpenDialog->selectFile(QString());
    // The test for an unattended run comes first, so that exec is not reached when nobody could
    // answer it.
    if (PromptsUnattended() || OpenDialog->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog->selectedFiles();
    if (files.isEmpty())
        return;
    if (!LoadText(files.first()))
        ShowLoadError(files.first());
    // Set even if loading failed, as TextName names the chosen file by then and Update will try it
    // again.
    SetCaption(files.first());
}

void TShowTextDialog::FontBtnClick()
{
    if (!FontDialog) {
        FontDialog = new QFontDialog(this);
        FontDialog->setOption(QFontDialog::MonospacedFonts);
    }
    FontDialog->setCurrentFont(Memo->font());
    if (PromptsUnattended() || FontDialog->exec() != QDialog::Accepted)
        return;
    QFont font = FontDialog->selectedFont();
    // A font sized in pixels reports -1 and becomes 8 points; the rest is held between 6 and 24,
    // so 30 becomes 24.
    font.setPointSize(qBound(6, font.pointSize() > 0 ? font.pointSize() : 8, 24));
    font.setStyleHint(QFont::TypeWriter);
    Memo->setFont(font);
}

// --- Printing

void TShowTextDialog::PrintBtnClick()
{
    // The dialogs below run their own event loops, in which the button could be pressed again. The
    // flag keeps a second print from starting inside the first.
    if (FPrinting)
        return;
    FPrinting = true;
    const bool selection
        = Memo->textCursor().hasSelection() && ConfirmDialog(DlgText("Print selected lines?"));
    if (PromptsUnattended())
        qInfo().noquote() << "Print dialog not shown (no display):" << TextName;
    else
        PrintText(*Memo, false, selection, FTitle, TextName, windowTitle(), PrinterSettings, this);
    FPrinting = false;
    Memo->setFocus();
}

// --- Deleting

void TShowTextDialog::DeleteBtnClick()
{
    const QPoint at = TopLeftPosOffset(this, QPoint(200, 100));
    // With a selection the button removes only the selected text; the file itself is deleted only
    // when nothing is selected.
    if (Memo->textCursor().hasSelection()) {
        DeleteSelection();
        return;
    }
    if (ConfirmDialogAt(at, SafeFormat(DlgText("Delete file \"%s\"?"), {TextName}), mbYes)) {
        // A log a run writes into stays: deleted, the run would go on writing into a file
        // nobody sees.
        const quint32 err = DeleteUnlessLocked(TextName);
        if (err == ERROR_SUCCESS) {
            // The name stays in TextName, but the state of the loaded text is cleared, so no later
            // deletion of a selection can write the file back.
            FLoaded = false;
            FRaw.clear();
            FLineStarts.clear();
            Memo->clear();
        } else {
            ErrorDialog(SafeFormat(DlgText("Could not delete file \"%s\": %s"),
                                   {TextName, WinErrorMessage(err)}));
        }
    }
    if (FDlgType == stModal)
        done(mrCancel);
}

// Cuts the selection out of the file and then out of the memo. The file comes first: if it cannot
// be saved, memo and FRaw stay as they were and still match it.
void TShowTextDialog::DeleteSelection()
{
    QTextCursor cursor = Memo->textCursor();
    if (!FLoaded || !cursor.hasSelection())
        return;
    if (!ConfirmDialogAt(TopLeftPosOffset(this, QPoint(200, 100)), DlgText("Delete selected text?"),
                         mbYes))
        return;
    // The rest of the file must come back byte for byte, or it is not saved at all.
    if (!FMapped || !FLossless) {
        ErrorDialog(SafeFormat(
            DlgText("\"%s\" cannot be saved in its code page without changing the rest of it!"),
            {TextName}));
        return;
    }
    // Example: for "ab", CR LF, "cd" a selection from memo position 1 to 4 becomes 1 to 5 in FRaw.
    // What remains is "a" and "d", and the break goes with both its characters.
    const qsizetype from = RawPos(cursor.selectionStart());
    const qsizetype to = RawPos(cursor.selectionEnd());
    const QString raw = FRaw.left(from) + FRaw.mid(to);
    if (!SaveRawText(raw))
        return;
    FRaw = raw;
    const QString lines = MemoLines(raw, FLineStarts);
    cursor.removeSelectedText();
    Memo->setTextCursor(cursor);
    // Checked anew, because a cut can join two breaks. In "a", CR, "X", LF, "b" removing X leaves
    // CR LF, one break for FRaw but still two for the memo. FMapped is then false, and further
    // deletions are refused until the file is read again.
    FMapped = MirrorsLines(*Memo->document(), lines, FLineStarts.size());
}

// Compares the whole content with the digest, not size or time. A file that cannot be opened or
// read to its end counts as changed, so it is not overwritten.
bool TShowTextDialog::FileUnchanged() const
{
    QFile file(TextName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && file.error() == QFileDevice::NoError && hash.result() == FDigest;
}

// Writes raw in the encoding the file was read with and returns false after telling the user why
// it could not. Updating FRaw and the memo is left to the caller.
bool TShowTextDialog::SaveRawText(const QString& raw)
{
    // A run may have appended to the log meanwhile: those lines are not in the memo.
    if (!FileUnchanged()) {
        ErrorDialog(SafeFormat(DlgText("\"%s\" has changed since it was loaded!"), {TextName}));
        return false;
    }
    // A run that holds the log writes on into the file it opened: a replaced file would lose
    // every later line of it.
    if (FileLockHeld(TextName)) {
        ErrorDialog(SafeFormat(
            DlgText("\"%s\" is in use by a running task and cannot be saved now!"), {TextName}));
        return false;
    }
    const QByteArray bytes = EncodeTextBytes(raw, FEncoding);
    // The new text replaces the file a link points to, not the link.
    const QFileInfo info(TextName);
    TReplacingFile file(info.isSymLink() ? info.canonicalFilePath() : TextName);
    // The new file starts readable by its owner alone and gets the old file's bits before any text
    // is written. Each step runs only if the one before succeeded, so err holds the first failure
    // and Commit is not reached after one.
    quint32 err = file.Open(0600);
    if (err == ERROR_SUCCESS && ::fchmod(file.Handle(), FileMode(TextName)) != 0)
        err = WinErrorFromErrno(errno, TextName);
    if (err == ERROR_SUCCESS)
        err = file.Write(bytes.constData(), bytes.size());
    if (err == ERROR_SUCCESS)
        err = file.Commit();
    if (err != ERROR_SUCCESS) {
        ErrorDialog(SafeFormat(DlgText("Could not save file \"%s\": %s"),
                               {TextName, WinErrorMessage(err)}));
        return false;
    }
    // The file now holds these bytes. Without the new digest the next deletion would take the
    // viewer's own save for a foreign change.
    FDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return true;
}

// --- Export

void TShowTextDialog::ExportBtnClick()
{
    if (!SaveDialog) {
        SaveDialog = new QFileDialog(this);
        SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog->setFileMode(QFileDialog::AnyFile);
        SaveDialog->setDefaultSuffix(QStringLiteral("zip"));
    }
    SaveDialog->setWindowTitle(DlgText("Save text file as zip archive"));
    QStringList filters;
    SetFileTypes(filters,
                 DlgText("Zip archives")
                     + SafeFormat(QStringLiteral("|*%s"), {QStringLiteral(".zip")}));
    SaveDialog->setNameFilters(filters);
    SaveDialog->setDirectory(ExportPath);
    SaveDialog->selectFile(
        AddPath(ExportPath, NewExt(QFileInfo(TextName).fileName(), QStringLiteral("zip"))));
    if (PromptsUnattended() || SaveDialog->exec() != QDialog::Accepted)
        return;
    const QStringList files = SaveDialog->selectedFiles();
    if (files.isEmpty())
        return;
    // Remembered for the next export, whether or not this one succeeds, and stored in the ini file
    // by the destructor.
    ExportPath = QFileInfo(files.first()).absolutePath();
    SaveAsZip(files.first());
}

bool TShowTextDialog::SaveAsZip(const QString& zipName)
{
    const QFileInfo text(TextName);
    const QFileInfo zipInfo(zipName);
    // Canonical paths resolve symbolic links, so the text file is recognised under another name
    // too. A target that does not exist yet has no canonical path and cannot be the same file.
    if (zipInfo.exists() && zipInfo.canonicalFilePath() == text.canonicalFilePath()) {
        // Creating the archive would empty the file it is to hold.
        ErrorDialog(SafeFormat(DlgText("\"%s\" cannot be saved into itself!"), {TextName}));
        return false;
    }
    std::unique_ptr<TZipWrite> zip;
    try {
        zip = std::make_unique<TZipWrite>(zipName, text.absolutePath(), QByteArray(), 0,
                                          ZipBufferSize);
        zip->AddFile(TextName, true);
        zip->WriteDirectory();
        return true;
    } catch (const EQvError& e) {
        // An archive begun here and left unfinished is of no use to anybody.
        if (zip) {
            // The writer is destroyed first, so it is finished with the archive before the file is
            // removed. If its constructor threw, zip is still null and whatever lies at zipName is
            // left alone.
            zip.reset();
            QFile::remove(zipName);
        }
        ErrorDialog(e.Message());
        return false;
    }
}

// --- Entry routines

namespace {

// The position (0, -1) marks a call that neither loads nor saves the view settings, as the
// destructor writes only what LoadViewSettings had opened.
bool KeepsIniSettings(QPoint aPos)
{
    return aPos != QPoint(0, -1);
}

} // namespace

void ShowTextFile(const QString& title, const QString& textDatei, const QString& prevCap1,
                  const QString& nextCap1, const QString& srchText1, const QString& prevCap2,
                  const QString& nextCap2, const QString& srchText2, const QString& filter,
                  QPoint aPos, int line, TShowDlgType dlgType, TShowDlgButtons buttons,
                  const TPrinterSettings& prtSettings, int codePage)
{
    // Without a QApplication no dialog can be created, so the request only leaves a line in the
    // log.
    if (!WidgetsAvailable()) {
        qInfo().noquote() << "Text file not shown (no windows):" << textDatei;
        return;
    }
    if (dlgType == stModal && ShowTextDialog && ShowTextDialog->isVisible()) {
        // The user's open viewer stays as it is; the modal request gets its own window.
        TShowTextDialog own(QApplication::activeWindow());
        if (KeepsIniSettings(aPos))
            own.LoadViewSettings(TextViewerIniName());
        own.Execute(title, textDatei, prevCap1, nextCap1, srchText1, prevCap2, nextCap2, srchText2,
                    filter, aPos, line, dlgType, buttons, prtSettings, codePage);
        return;
    }
    if (!ShowTextDialog) {
        // Created without a parent, so it does not depend on any other window. The connection to
        // aboutToQuit has it deleted at the end of the program, which also saves its settings.
        ShowTextDialog = new TShowTextDialog();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, ShowTextDialog.data(),
                         &QObject::deleteLater);
        // Loaded only when the viewer is created. Later calls find position and font as the user
        // left them.
        if (KeepsIniSettings(aPos))
            ShowTextDialog->LoadViewSettings(TextViewerIniName());
    }
    ShowTextDialog->Execute(title, textDatei, prevCap1, nextCap1, srchText1, prevCap2, nextCap2,
                            srchText2, filter, aPos, line, dlgType, buttons, prtSettings, codePage);
    // A modal viewer serves one call. Deleting it stores the settings and sets the QPointer to
    // null, so the next call starts with a fresh one; a modeless viewer stays for reuse.
    if (dlgType == stModal)
        delete ShowTextDialog.data();
}

void ShowPlainTextFile(const QString& title, const QString& fileName, QPoint aPos,
                       TShowDlgType dlgType, TShowDlgButtons buttons,
                       const TPrinterSettings& prtSettings, bool atEnd, int codePage)
{
    ShowTextFile(title, fileName, QString(), QString(), QString(), QString(), QString(), QString(),
                 QString(), aPos, atEnd ? -1 : 1, dlgType, buttons, prtSettings, codePage);
}

bool PrintTextFile(const QString& fileName, const TPrinterSettings& prtSettings, int codePage)
{
    if (!WidgetsAvailable() || !QFileInfo(fileName).isFile())
        return false;
    // A viewer of its own: a viewer the user has open is neither changed nor closed.
    TShowTextDialog viewer;
    viewer.PrinterSettings = prtSettings;
    // Negative numbers are taken as automatic detection, the same as 0.
    viewer.FCodePage = codePage > 0 ? codePage : 0;
    // The viewer is never shown, so showEvent does not run and the file has to be loaded here. Its
    // settings are not loaded either, so the destructor writes none.
    if (!viewer.LoadText(fileName))
        return false;
    const QString caption = QFileInfo(fileName).fileName();
    viewer.setWindowTitle(caption);
    return PrintText(*viewer.Memo, true, false, caption, viewer.TextName, caption,
                     viewer.PrinterSettings);
}

} // namespace qv
