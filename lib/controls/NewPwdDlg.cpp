/*
 * Asks for a new password, optionally twice, and rates it while it is typed. AnalysePassword
 * counts features of the text, PasswordPoints turns them into a sum and PasswordQuality maps the
 * sum to a percentage, which ShowQuality passes to the coloured bar. TNewPwdDialog's Execute
 * overloads all end in the one that takes a position and a QString; it resets the controls, stores
 * the rules for this run and shows the window. The free functions run a temporary dialog, and the
 * caller's password changes on OK only.
 */
#include "controls/NewPwdDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/NvButtons.h"
#include "controls/PasswordDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

// Points to the dialog while its Execute is showing the window and is null again afterwards.
TNewPwdDialog* NewPwdDialog = nullptr;

namespace {

// The values index the four-element arrays in AnalysePassword, so their order must match the order
// of the counters there.
enum TCharClass { ccUpper, ccLower, ccDigit, ccSymbol };

// Only the plain Latin letters and digits count as such; everything else is a symbol.
TCharClass ClassOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return ccUpper;
    if (u >= u'a' && u <= u'z')
        return ccLower;
    if (u >= u'0' && u <= u'9')
        return ccDigit;
    return ccSymbol;
}

// How many runs of three neighbours of Row occur in Text, forwards or backwards.
int CountRuns(QStringView row, const QString& text)
{
    // A run counts once however often it occurs: against the alphabet "abcd" gives 2 (abc, bcd),
    // "cba" gives 1 and "abcabc" gives 1.
    int count = 0;
    for (qsizetype k = 0; k + 3 <= row.size(); ++k) {
        const QString run = row.mid(k, 3).toString();
        QString reverse = run;
        std::reverse(reverse.begin(), reverse.end());
        if (text.contains(run) || text.contains(reverse))
            ++count;
    }
    return count;
}

QString AsciiLower(const QString& s)
{
    // Changes A to Z only, in line with ClassOf, so that "ABC" and "aBc" count as the same run.
    QString lower = s;
    for (QChar& c : lower)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return lower;
}

// The first two are those NewOkCancelButtons takes.
enum { giOk, giCancel, giBulb };

} // namespace

TPasswordAnalysis AnalysePassword(const QString& password)
{
    TPasswordAnalysis a;
    QString s = password;
    // Spaces earn nothing: they are removed before the length and all other features are counted.
    s.remove(QLatin1Char(' '));
    const int n = int(s.size());
    a.Length = n;
    // The 1-based position of the latest character of each class; 0 means none so far.
    int last[4] = {0, 0, 0, 0};
    int* counts[4] = {&a.UpperCount, &a.LowerCount, &a.DigitCount, &a.SymbolCount};
    int* consec[4] = {&a.ConsecUpper, &a.ConsecLower, &a.ConsecDigits, &a.ConsecSymbols};
    for (int i = 1; i <= n; ++i) {
        const TCharClass c = ClassOf(s.at(i - 1));
        // Counts a character whose direct predecessor has the same class, so "ABC" gives 2, not 3.
        if (last[c] != 0 && last[c] == i - 1) {
            ++*consec[c];
            ++a.ConsecTotal;
        }
        // Digits and symbols count as middle ones unless they are first or last: in "a1b2" only
        // the 1 does.
        if ((c == ccDigit || c == ccSymbol) && i > 1 && i < n)
            ++a.MiddleCount;
        ++*counts[c];
        last[c] = i;

        bool repeated = false;
        // Compares with every other position, and closer repeats weigh more: the share is n
        // divided by the distance.
        for (int j = 1; j <= n; ++j) {
            if (j != i && s.at(j - 1) == s.at(i - 1)) {
                repeated = true;
                a.RepeatPenalty += double(n) / std::abs(j - i);
            }
        }
        if (repeated) {
            ++a.RepeatCount;
            // The penalty is divided and rounded up after each repeated character, not once at the
            // end, so the order matters. For "aab", the first a gives 3, divided by 2 unique
            // characters and rounded up to 2; the second adds 3 and is divided by 1, giving 5.
            // When all characters repeat, UniqueCount reaches 0 and the division is left out.
            a.UniqueCount = n - a.RepeatCount;
            a.RepeatPenalty = a.UniqueCount != 0 ? std::ceil(a.RepeatPenalty / a.UniqueCount)
                                                 : std::ceil(a.RepeatPenalty);
        }
    }

    const QString lower = AsciiLower(s);
    a.SeqLetters = CountRuns(u"abcdefghijklmnopqrstuvwxyz", lower);
    a.SeqDigits = CountRuns(u"0123456789", lower);
    a.SeqSymbols = CountRuns(u"!@#$%^&+-/*=?()[]{}~", lower);
    a.SeqTotal = a.SeqLetters + a.SeqDigits + a.SeqSymbols;

    const int letters = a.UpperCount + a.LowerCount;
    if (letters > 0 && a.DigitCount == 0 && a.SymbolCount == 0)
        a.LettersOnly = n;
    if (a.DigitCount > 0 && letters == 0 && a.SymbolCount == 0)
        a.DigitsOnly = n;
    // Each condition adds 1, so the value runs from 0 to 5.
    a.Requirements = (n >= 8) + (a.UpperCount > 0) + (a.LowerCount > 0) + (a.DigitCount > 0)
        + (a.SymbolCount > 0);
    return a;
}

int PasswordPoints(const TPasswordAnalysis& a)
{
    // Example "Abc1": 16 for the length, 6 for the upper-case letter, 4 for the lower-case ones
    // and 4 for the digit make 30; 2 for the neighbours b and c and 3 for the run abc are taken
    // off, leaving 25. The three requirements met are one too few for that bonus. The sum can be
    // negative.
    const int n = a.Length;
    int points = 4 * n;
    if (a.UpperCount > 0 && a.UpperCount < n)
        points += 2 * (n - a.UpperCount);
    if (a.LowerCount > 0 && a.LowerCount < n)
        points += 2 * (n - a.LowerCount);
    if (a.DigitCount > 0 && a.DigitCount < n)
        points += 4 * a.DigitCount;
    points += 6 * a.SymbolCount;
    if (a.DigitsOnly == 0)
        points += 2 * a.MiddleCount;
    if (a.Requirements > 3)
        points += 2 * a.Requirements;
    points -= a.LettersOnly + a.DigitsOnly + int(a.RepeatPenalty);
    points -= 2 * (a.ConsecUpper + a.ConsecLower + a.ConsecDigits);
    points -= 3 * (a.SeqLetters + a.SeqDigits + a.SeqSymbols);
    return points;
}

int PasswordQuality(const QString& password)
{
    // The curve flattens towards the top: 25 points give 22 percent, and the upper limit of 500
    // points gives 99, so 100 is not reached.
    const int points = std::clamp(PasswordPoints(AnalysePassword(password)), 0, 500);
    // nearbyint rounds halves to even in the default rounding mode.
    const double quality = std::nearbyint((1.0 - std::exp(-points / 100.0) / 0.993) * 100.0);
    // At 0 points the formula falls slightly below zero and rounds to -1, which becomes 0 here.
    return std::max(0, int(quality));
}

bool CheckNewPassword(QLineEdit* pwd, QLineEdit* repPwd, int minLen, const QString& minLenMsg,
                      const QString& mismatchMsg)
{
    const QString text = pwd->text();
    // Two empty entries are accepted whatever the minimum length, which allows choosing no
    // password.
    if (text == repPwd->text() && (text.isEmpty() || text.size() >= minLen))
        return true;
    // The length is reported before a mismatch, and the focus goes to the entry that has to be
    // corrected.
    if (text.size() < minLen) {
        ErrorDialog(SafeFormat(minLenMsg, {minLen}));
        pwd->setFocus();
    } else {
        ErrorDialog(mismatchMsg);
        repPwd->setFocus();
    }
    return false;
}

void DrawQualityBar(QPainter& painter, const QRect& rect, int percent, const QColor& background,
                    const QColor& textColor)
{
    percent = std::clamp(percent, 0, 100);
    // The gradient spans the whole bar and the part beyond the percentage is painted over, so the
    // colour at the split shows the rating: red for low, yellow around the middle, green for high.
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    gradient.setColorAt(0.0, QColor(0xFF, 0x00, 0x00));
    gradient.setColorAt(0.5, QColor(0xFF, 0xFF, 0x00));
    gradient.setColorAt(1.0, QColor(0x00, 0x80, 0x00));
    painter.fillRect(rect, gradient);
    // For a width of 110 and 50 percent the split lies 55 pixels from the left and the rest is 55
    // wide; QRect::right() is the last pixel inside, hence the + 1.
    const int split = rect.left() + rect.width() * percent / 100;
    const QRect rest(split, rect.top(), rect.right() - split + 1, rect.height());
    painter.fillRect(rest, background);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    // Dark text stays readable on the colours, the window's text colour on its background.
    const QString text = QString::number(percent) + u'%';
    // The same centred text is drawn twice, each time clipped to one side of the split, so a digit
    // across the split changes colour there. The restore ends the clipping for the caller's
    // painter.
    painter.save();
    painter.setClipRect(QRect(rect.left(), rect.top(), split - rect.left(), rect.height()));
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.setClipRect(rest);
    painter.setPen(textColor);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void TQualityImage::SetPercent(int percent)
{
    // An unchanged value needs no repaint; this is called for every change of the text.
    if (percent == FPercent)
        return;
    FPercent = percent;
    update();
}

void TQualityImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawQualityBar(painter, rect(), FPercent, palette().color(QPalette::Window),
                   palette().color(QPalette::WindowText));
}

// --- TNewPwdDialog

TNewPwdDialog::TNewPwdDialog(QWidget* parent)
    : TPasswordForm(parent, true)
{
    imlGlyphs = new TSvgImageList(16, this);
    // The names must stand in the order of giOk, giCancel, giBulb.
    imlGlyphs->AddBuiltin(QStringLiteral("dialogs"),
                          {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("bulb")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlGlyphs->Collection()});

    const int gap = ScaleToFormPpi(10, this);

    paPwd = new QWidget(this);
    laPwd = new QLabel(DlgText("Enter password:"), paPwd);
    edtPwd = NewPasswordEdit(DlgText("Password"), paPwd);
    laPwd->setBuddy(edtPwd);
    btnShow = new TNvSpeedButton(paPwd);
    // A group that may have no button down lets this single button work as a toggle, whose state
    // btnShowClick reads.
    btnShow->SetGroupIndex(1);
    btnShow->SetAllowAllUp(true);
    btnShow->SetImages(imlGlyphs);
    btnShow->SetImageIndex(giBulb);
    btnShow->setToolTip(DlgText("Show password"));
    const int edtHeight = edtPwd->sizeHint().height();
    btnShow->setFixedSize(edtHeight + 2, edtHeight + 2);
    connect(btnShow, &QAbstractButton::clicked, this, &TNewPwdDialog::btnShowClick);
    auto* pwdRow = new QHBoxLayout;
    // The entry gives way to the button by a fifth more than its width.
    pwdRow->setSpacing(btnShow->width() / 5);
    pwdRow->addWidget(edtPwd, 1);
    pwdRow->addWidget(btnShow);
    auto* pwdLayout = new QVBoxLayout(paPwd);
    pwdLayout->setContentsMargins(gap, gap, gap, gap / 2);
    pwdLayout->addWidget(laPwd);
    pwdLayout->addLayout(pwdRow);

    paConfirm = new QWidget(this);
    laRepPwd = new QLabel(DlgText("Repeat password:"), paConfirm);
    edtRepPwd = NewPasswordEdit(DlgText("Confirm password"), paConfirm);
    laRepPwd->setBuddy(edtRepPwd);
    auto* confirmLayout = new QVBoxLayout(paConfirm);
    confirmLayout->setContentsMargins(gap, gap / 2, gap, gap / 2);
    confirmLayout->addWidget(laRepPwd);
    confirmLayout->addWidget(edtRepPwd);

    paBottom = new QWidget(this);
    Label1 = new QLabel(DlgText("Quality:"), paBottom);
    imgBar = new TQualityImage(paBottom);
    imgBar->setFixedSize(ScaleToFormPpi(110, this), ScaleToFormPpi(20, this));
    NewOkCancelButtons(DlgText("OK"), DlgText("Cancel"), imlGlyphs, paBottom, OKBtn, CancelBtn);
    auto* bottomLayout = new QHBoxLayout(paBottom);
    bottomLayout->setContentsMargins(gap, gap, gap, gap);
    bottomLayout->addWidget(Label1);
    bottomLayout->addWidget(imgBar);
    bottomLayout->addStretch(1);
    bottomLayout->addSpacing(gap);
    bottomLayout->addWidget(OKBtn);
    bottomLayout->addWidget(CancelBtn);

    StackPanels({paPwd, paConfirm, paBottom});

    // Connected after the bar and its label exist, since ShowQuality uses both.
    connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::ShowQuality);
    edtPwd->installEventFilter(this);
    SetStaticTabStops(this, ScreenReaderActive);
    ShowQuality();
}

bool TNewPwdDialog::Execute(QPoint pos, const QString& title, QString& pwd, bool confirm, bool show,
                            int minLen)
{
    // Leaves before any control or the caller's password is touched.
    if (PasswordPromptNotShown(title))
        return false;
    setWindowTitle(title);
    // A reused dialog may still show the password in clear; setting the button alone does not
    // reset the entries, so the click handler is called as well.
    btnShow->SetDown(false);
    btnShowClick();
    // Only with Show are both entries filled with the present password, so that an unchanged one
    // passes the comparison.
    if (show) {
        edtPwd->setText(pwd);
        edtRepPwd->setText(pwd);
    } else {
        edtPwd->clear();
        edtRepPwd->clear();
    }
    // Filling the entries above may already have rated the text by the minimum length of an
    // earlier run, so ShowQuality is called again once the new one is stored.
    FConf = confirm;
    FMinLen = minLen;
    btnShow->setVisible(show);
    paConfirm->setVisible(confirm);
    edtRepPwd->setFocusPolicy(confirm ? Qt::StrongFocus : Qt::NoFocus);
    edtPwd->setFocus();
    ShowQuality();
    NewPwdDialog = this;
    const int result = ShowModalAt(pos);
    NewPwdDialog = nullptr;
    if (result != mrOk)
        return false;
    pwd = edtPwd->text();
    return true;
}

bool TNewPwdDialog::Execute(QPoint pos, const QString& title, QByteArray& pwd, bool confirm,
                            bool show, int minLen)
{
    QString typed;
    if (!Execute(pos, title, typed, confirm, show, minLen))
        return false;
    // Converted on OK only. The minimum length counts the characters of the typed string, not the
    // UTF-8 bytes.
    pwd = typed.toUtf8();
    return true;
}

bool TNewPwdDialog::Execute(const QString& title, QString& pwd, bool confirm, bool show, int minLen)
{
    return Execute(CenterOnMainForm, title, pwd, confirm, show, minLen);
}

bool TNewPwdDialog::Execute(const QString& title, QByteArray& pwd, bool confirm, bool show,
                            int minLen)
{
    return Execute(CenterOnMainForm, title, pwd, confirm, show, minLen);
}

bool TNewPwdDialog::CanCloseOk()
{
    // Without the repeat entry neither the comparison nor the minimum length holds back OK.
    return !FConf
        || CheckNewPassword(edtPwd, edtRepPwd, FMinLen,
                            DlgText("Minimum length of password is %u characters"),
                            DlgText("Passwords do not match!"));
}

bool TNewPwdDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Refreshes the rating when the entry loses the focus; the event is passed on, so the entry
    // still handles it.
    if (watched == edtPwd && event->type() == QEvent::FocusOut)
        ShowQuality();
    return QDialog::eventFilter(watched, event);
}

void TNewPwdDialog::btnShowClick()
{
    // Both entries switch together, so the repeated password is never readable while the first is
    // hidden or the other way round.
    const QLineEdit::EchoMode mode = btnShow->Down() ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(mode);
    edtRepPwd->setEchoMode(mode);
}

void TNewPwdDialog::ShowQuality()
{
    const QString text = edtPwd->text();
    // A text below the minimum length shows 0 whatever its rating: with a minimum of 8, "Abc1"
    // shows 0, with 4 it shows 22.
    imgBar->SetPercent(text.size() < FMinLen ? 0 : PasswordQuality(text));
    // The bar is only painted, so its value is also given as text for a screen reader.
    imgBar->setAccessibleName(Label1->text() + u' ' + QString::number(imgBar->Percent()) + u'%');
}

// --- free functions

bool NewPasswordAt(QPoint pos, const QString& title, QByteArray& pwd, bool confirm, bool show,
                   int minLen)
{
    // The dialog lives for this one call, so nothing typed is carried over to the next.
    TNewPwdDialog dialog;
    return dialog.Execute(pos, title, pwd, confirm, show, minLen);
}

bool NewPassword(const QString& title, QByteArray& pwd, bool confirm, bool show, int minLen)
{
    return NewPasswordAt(CenterOnMainForm, title, pwd, confirm, show, minLen);
}

bool NewUnicodePasswordAt(QPoint pos, const QString& title, QString& pwd, bool confirm, bool show,
                          int minLen)
{
    TNewPwdDialog dialog;
    return dialog.Execute(pos, title, pwd, confirm, show, minLen);
}

bool NewUnicodePassword(const QString& title, QString& pwd, bool confirm, bool show, int minLen)
{
    return NewUnicodePasswordAt(CenterOnMainForm, title, pwd, confirm, show, minLen);
}

bool EditUnicodePasswordAt(QPoint pos, const QString& title, QString& pwd)
{
    // Neither a repeat entry nor the show button, and the entry starts empty. Without the repeat
    // entry the 8 affects the quality bar only.
    return NewUnicodePasswordAt(pos, title, pwd, false, false, 8);
}

bool EditPasswordAt(QPoint pos, const QString& title, QByteArray& pwd)
{
    return NewPasswordAt(pos, title, pwd, false, false, 8);
}

} // namespace qv
