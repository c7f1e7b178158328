/*
 * Shows the character codes 0 to 255 as a grid in a modal dialog and hands back the one picked.
 * The grid remembers the focused cell as row and column; mouse, keys and the hexadecimal field
 * move it through FocusCell, which refuses header cells and positions beyond the edge. The dialog
 * keeps no code of its own, SelectedCode works it out from the focused cell. SelectCharacter sets
 * the font, sizes and places the dialog, runs it, and reads the code while the dialog still
 * exists.
 */
#include "controls/CharTableDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/WinUtilsUi.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

constexpr int PointSize = 8;
constexpr int TextOffset = 3;

QFont FontAtPoints(const QString& family)
{
    QFont font(family);
    font.setPointSize(PointSize);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

} // namespace

// --- TCharGrid

TCharGrid::TCharGrid(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SetFonts(font().family(), font().family());
}

void TCharGrid::FocusCell(int row, int col)
{
    if (row < 1 || row >= CellCount || col < 1 || col >= CellCount)
        return;
    if (row == FRow && col == FCol)
        return;
    // The old cell must be marked for repainting before FRow and FCol change, or its highlight
    // would stay on the screen.
    update(CellRect(FRow, FCol));
    FRow = row;
    FCol = col;
    update(CellRect(FRow, FCol));
}

void TCharGrid::SetCellSize(int size)
{
    // Cells never get smaller than 8 pixels. The size policy is fixed, so the layout has to be
    // told that sizeHint now gives another size.
    FCellSize = qMax(size, 8);
    updateGeometry();
    update();
}

void TCharGrid::SetFonts(const QString& headerFont, const QString& charFont)
{
    FHeaderFont = FontAtPoints(headerFont);
    FCharFont = FontAtPoints(charFont);
    update();
}

QRect TCharGrid::CellRect(int row, int col) const
{
    // One pixel of grid line between and around the cells.
    return QRect(col * (FCellSize + 1) + 1, row * (FCellSize + 1) + 1, FCellSize, FCellSize);
}

QSize TCharGrid::sizeHint() const
{
    // Each cell brings one line pixel and the last line closes the grid: 17 × (20 + 1) + 1 = 358
    // pixels at the default size.
    const int side = CellCount * (FCellSize + 1) + 1;
    return QSize(side, side);
}

// The inverse of CellRect. With cells of 20 pixels, x = 45 gives 45 / 21 = column 2, which covers
// 43 to 62; the line pixel at 42 counts to the same column. Header cells and points outside give
// false, and row and col are then not to be used.
bool TCharGrid::CellAt(QPoint p, int& row, int& col) const
{
    if (p.x() < 0 || p.y() < 0)
        return false;
    col = p.x() / (FCellSize + 1);
    row = p.y() / (FCellSize + 1);
    return row >= 1 && row < CellCount && col >= 1 && col < CellCount;
}

void TCharGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    // Fills the gaps too; the cells painted over it leave this colour visible as grid lines.
    painter.fillRect(rect(), pal.color(QPalette::Mid));
    for (int row = 0; row < CellCount; ++row)
        for (int col = 0; col < CellCount; ++col) {
            const QRect r = CellRect(row, col);
            const bool header = row == 0 || col == 0;
            const bool focused = row == FRow && col == FCol;
            QColor back = pal.color(header ? QPalette::Button : QPalette::Base);
            QColor text = pal.color(header ? QPalette::ButtonText : QPalette::Text);
            if (focused) {
                // The focused cell stays marked in a paler colour while the keyboard focus is
                // elsewhere, for example in the hexadecimal field.
                back = pal.color(hasFocus() ? QPalette::Highlight : QPalette::Midlight);
                text = pal.color(hasFocus() ? QPalette::HighlightedText : QPalette::Text);
            }
            painter.fillRect(r, back);
            if (row == 0 && col == 0)
                continue;
            // Headers show the index less one as two hexadecimal digits, so column 11 reads 0A.
            // The other cells show the UTF-16 unit of their code: row 5, column 2 is 4 × 16 + 1 =
            // 65, the letter A.
            QString s;
            if (row == 0)
                s = QStringLiteral("%1").arg(col - 1, 2, 16, QLatin1Char('0')).toUpper();
            else if (col == 0)
                s = QStringLiteral("%1").arg(row - 1, 2, 16, QLatin1Char('0')).toUpper();
            else
                s = QChar(char16_t((row - 1) * 16 + (col - 1)));
            painter.setFont(header ? FHeaderFont : FCharFont);
            painter.setPen(text);
            painter.drawText(r.adjusted(TextOffset, TextOffset, 0, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
        }
}

void TCharGrid::mousePressEvent(QMouseEvent* event)
{
    int row = 0;
    int col = 0;
    if (CellAt(event->position().toPoint(), row, col))
        FocusCell(row, col);
    setFocus(Qt::MouseFocusReason);
}

void TCharGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    int row = 0;
    int col = 0;
    if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), row, col)) {
        FocusCell(row, col);
        emit CellDoubleClicked();
    }
}

// The arrows rely on FocusCell to ignore a step off the grid, so the focus stops at the edges and
// does not wrap. Home and End stay within the row.
void TCharGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        FocusCell(FRow, FCol - 1);
        break;
    case Qt::Key_Right:
        FocusCell(FRow, FCol + 1);
        break;
    case Qt::Key_Up:
        FocusCell(FRow - 1, FCol);
        break;
    case Qt::Key_Down:
        FocusCell(FRow + 1, FCol);
        break;
    case Qt::Key_Home:
        FocusCell(FRow, 1);
        break;
    case Qt::Key_End:
        FocusCell(FRow, CellCount - 1);
        break;
    default:
        // The base class ignores the key, so it travels on to the dialog, which can then act on
        // Enter and Esc.
        QWidget::keyPressEvent(event);
    }
}

// --- TCharTableDialog

TCharTableDialog::TCharTableDialog(QWidget* parent)
    : TInputDialogBase(parent)
{
    setWindowTitle(DlgText("Character table"));
    CharGrid = new TCharGrid(this);
    CharGrid->setObjectName(QStringLiteral("CharGrid"));
    CharGrid->SetCellSize(ScaleToFormPpi(TCharGrid::DefaultCellSize, this));
    DefFontName = CharGrid->font().family();
    GridFontName = DefFontName;
    lbValue = new QLabel(DlgText("Hex value:"), this);
    leValue = new QLineEdit(this);
    leValue->setObjectName(QStringLiteral("leValue"));
    leValue->setMaxLength(4);
    leValue->setFixedWidth(ScaleToFormPpi(60, this));
    lbValue->setBuddy(leValue);
    btnOk = NewOkButton(this);
    btnOk->setText(DlgText("Select"));
    btnCancel = NewCancelButton(this);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbValue);
    bottom->addWidget(leValue);
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CharGrid, 0, Qt::AlignHCenter);
    layout->addLayout(bottom);
    // The dialog follows the size its layout asks for and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // textEdited reports only typing by the user, not text set by the program.
    connect(leValue, &QLineEdit::textEdited, this, &TCharTableDialog::leValueChange);
    // A double click ends the dialog with the same result that SelectCharacter takes as
    // acceptance.
    connect(CharGrid, &TCharGrid::CellDoubleClicked, this, [this] { done(mrOk); });
    CharGrid->setFocus();
}

void TCharTableDialog::SetGridFont(const QString& fontName)
{
    // Only the characters change their font; the headers keep the default one, so their digits
    // stay readable with a symbol font.
    GridFontName = fontName.isEmpty() ? DefFontName : fontName;
    CharGrid->SetFonts(DefFontName, GridFontName);
}

quint16 TCharTableDialog::SelectedCode() const
{
    return quint16((CharGrid->Row() - 1) * 16 + (CharGrid->Col() - 1));
}

// Moves the focus as soon as the typed text is a valid code: 41 is 65, so row 65 / 16 + 1 = 5 and
// column 65 % 16 + 1 = 2. Empty text, other letters and values above FF leave the focused cell as
// it was.
void TCharTableDialog::leValueChange(const QString& text)
{
    bool ok = false;
    const int code = text.trimmed().toInt(&ok, 16);
    if (ok && code >= 0 && code <= 0xFF)
        CharGrid->FocusCell(code / 16 + 1, code % 16 + 1);
}

quint16 SelectCharacter(QPoint pos, const QString& fontName)
{
    auto dialog = std::make_unique<TCharTableDialog>();
    dialog->SetGridFont(fontName);
    // The size must be final before the placement, which fits the window into the work area by its
    // width and height.
    dialog->adjustSize();
    PositionForm(dialog.get(), pos, false);
    return dialog->ExecModal() == mrOk ? dialog->SelectedCode() : 0;
}

} // namespace qv
