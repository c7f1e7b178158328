// Entering a new password with its strength shown.
#pragma once

#include "controls/PasswordDlg.h"

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QLineEdit;
class QPainter;
class QWidget;

namespace qv {

class TNvSpeedButton;

// What the strength rating counts in a password (spaces removed).
struct TPasswordAnalysis
{
    int Length = 0;
    int UpperCount = 0;
    int LowerCount = 0;
    int DigitCount = 0;
    int SymbolCount = 0;
    // Digits and symbols neither first nor last.
    int MiddleCount = 0;
    int Requirements = 0;
    int LettersOnly = 0;
    int DigitsOnly = 0;
    int UniqueCount = 0;
    int RepeatCount = 0;
    // Holds whole numbers after each repeat found.
    double RepeatPenalty = 0;
    int ConsecUpper = 0;
    int ConsecLower = 0;
    int ConsecDigits = 0;
    int ConsecSymbols = 0;
    int ConsecTotal = 0;
    int SeqLetters = 0;
    int SeqDigits = 0;
    int SeqSymbols = 0;
    int SeqTotal = 0;
};

TPasswordAnalysis AnalysePassword(const QString& password);
// The points of an analysis, before they are clamped.
int PasswordPoints(const TPasswordAnalysis& analysis);
// Strength of a new password from 0 to 99.
int PasswordQuality(const QString& password);

// The closing check of a new password typed twice: true when both entries are equal and the
// password is empty or at least MinLen long; otherwise an error box tells why (MinLenMsg, a
// pattern for MinLen, or MismatchMsg: the callers translate them in their own text domain) and
// the entry to correct gets the focus.
bool CheckNewPassword(QLineEdit* pwd, QLineEdit* repPwd, int minLen, const QString& minLenMsg,
                      const QString& mismatchMsg);

// The quality bar: drawn anew at each paint, so it stays sharp on a monitor of any density.
class TQualityImage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    int Percent() const { return FPercent; }
    void SetPercent(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FPercent = 0;
};

// Takes a new password, optionally twice, and rates it while it is typed.
class TNewPwdDialog : public TPasswordForm
{
    Q_OBJECT

public:
    explicit TNewPwdDialog(QWidget* parent = nullptr);

    // True and Pwd := the entry on OK; Pwd unchanged otherwise. Show offers the show button and
    // starts with Pwd in the entries (empty ones otherwise); Confirm asks for the password
    // twice and checks both entries and MinLen on OK.
    bool Execute(QPoint pos, const QString& title, QString& pwd, bool confirm, bool show,
                 int minLen);
    // With the password as UTF-8 bytes; the entries start empty.
    bool Execute(QPoint pos, const QString& title, QByteArray& pwd, bool confirm, bool show,
                 int minLen);
    bool Execute(const QString& title, QString& pwd, bool confirm, bool show, int minLen);
    bool Execute(const QString& title, QByteArray& pwd, bool confirm, bool show, int minLen);

    QWidget* paPwd;
    QLabel* laPwd;
    QLineEdit* edtPwd;
    TNvSpeedButton* btnShow;
    QWidget* paConfirm;
    QLabel* laRepPwd;
    QLineEdit* edtRepPwd;
    QWidget* paBottom;
    QLabel* Label1;
    TQualityImage* imgBar;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;
    TSvgImageList* imlGlyphs;

protected:
    // With Confirm, the closing check of the two entries.
    bool CanCloseOk() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnShowClick();
    void ShowQuality();

    bool FConf = false;
    int FMinLen = 0;
};

// The window being shown, nullptr while there is none.
extern TNewPwdDialog* NewPwdDialog;

// Draws the quality bar into Rect: the gradient from red over yellow to green up to Percent,
// Background beyond, a black frame and the percentage in the middle.
void DrawQualityBar(QPainter& painter, const QRect& rect, int percent, const QColor& background,
                    const QColor& textColor);

bool NewPasswordAt(QPoint pos, const QString& title, QByteArray& pwd, bool confirm, bool show,
                   int minLen);
bool NewPassword(const QString& title, QByteArray& pwd, bool confirm, bool show, int minLen);
bool NewUnicodePasswordAt(QPoint pos, const QString& title, QString& pwd, bool confirm, bool show,
                          int minLen);
bool NewUnicodePassword(const QString& title, QString& pwd, bool confirm, bool show, int minLen);
// Once, without the show button, with a minimum length of 8 for the bar.
bool EditUnicodePasswordAt(QPoint pos, const QString& title, QString& pwd);
bool EditPasswordAt(QPoint pos, const QString& title, QByteArray& pwd);

} // namespace qv
