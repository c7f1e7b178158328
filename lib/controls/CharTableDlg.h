// A character table to insert characters into a text field.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace qv {

// 17 × 17 cells: row 0 and column 0 carry the hexadecimal digits, cell (r, c) of the others the
// character (r − 1) × 16 + (c − 1). The focused cell never is a header cell.
class TCharGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CellCount = 17;
    static constexpr int DefaultCellSize = 20;

    explicit TCharGrid(QWidget* parent = nullptr);

    int Row() const { return FRow; }
    int Col() const { return FCol; }
    // Rows and columns outside 1 to 16 are ignored.
    void FocusCell(int row, int col);
    int CellSize() const { return FCellSize; }
    void SetCellSize(int size);
    // Fonts of the headers and of the characters, drawn at 8 points.
    void SetFonts(const QString& headerFont, const QString& charFont);
    QRect CellRect(int row, int col) const;

    QSize sizeHint() const override;

signals:
    void CellDoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool CellAt(QPoint p, int& row, int& col) const;

    int FRow = 1;
    int FCol = 1;
    int FCellSize = DefaultCellSize;
    QFont FHeaderFont;
    QFont FCharFont;
};

class TCharTableDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TCharTableDialog(QWidget* parent = nullptr);

    // Draws the characters in AFontName (the grid's own font when empty).
    void SetGridFont(const QString& fontName);
    // The character of the focused cell.
    quint16 SelectedCode() const;

    TCharGrid* CharGrid;
    QLabel* lbValue;
    QLineEdit* leValue;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    QString DefFontName;
    QString GridFontName;

private:
    void leValueChange(const QString& text);
};

// The chosen character code, 0 when cancelled.
quint16 SelectCharacter(QPoint pos, const QString& fontName);

} // namespace qv
