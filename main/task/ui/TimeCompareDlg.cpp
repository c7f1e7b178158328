/*
 * Lets the user edit how files are compared: the compare mode, a tolerance in seconds and the
 * one-hour summer-time rule. The constructor builds three stacked panels, Prepare loads the values
 * and cuts the window to the form wanted, and TakeValues reads the controls back. The long Execute
 * runs these in that order round the modal loop; the short one and the two free functions end in
 * it. Values reach the caller only after OK, so a cancelled run leaves the caller's variables as
 * they were.
 */
#include "task/ui/TimeCompareDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "task/CompareSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The height of one choice of the compare mode, and of the two size choices that an FTP
// destination with compression or encryption hides, in pixels at 96 ppi.
constexpr int ModeRowHeight = 21;
constexpr int SizeRowsHeight = 2 * ModeRowHeight;

} // namespace

TTimeCompareDialog::TTimeCompareDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Settings for file comparison"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);
    // The upper two panels get no bottom margin, because the top margin of the next panel already
    // makes the gap. Only the last one needs its own space below.
    const auto panel = [this, gap](const char* name, int bottom) {
        auto* pn = new QWidget(this);
        pn->setObjectName(QLatin1String(name));
        auto* pl = new QVBoxLayout(pn);
        pl->setContentsMargins(gap, gap, gap, bottom);
        return pn;
    };
    pnTop = panel("pnTop", 0);
    pnCenter = panel("pnCenter", 0);
    pnBottom = panel("pnBottom", gap);

    gbMode = new QGroupBox(_("Compare mode"), pnTop);
    gbMode->setObjectName(u"gbMode"_s);
    // Every choice takes one row of the same height, so that hiding the two size choices
    // takes exactly their rows off the panel.
    const int row = ScaleToFormPpi(ModeRowHeight, this);
    const auto radio = [this, row](const QString& text, const char* name) {
        auto* rb = new QRadioButton(text, gbMode);
        rb->setObjectName(QLatin1String(name));
        rb->setFixedHeight(row);
        return rb;
    };
    rbNewer = radio(_("Backup only files with newer timestamps"), "rbNewer");
    rbExact = radio(_("Backup all files with differing timestamps"), "rbExact");
    rbTimeSize
        = radio(_("Backup all files with differing timestamps or differing sizes"), "rbTimeSize");
    rbSizeOnly = radio(_("Backup all files with differing sizes, ignore timsteamps"), "rbSizeOnly");
    // Rounded at any pixel density, the two size choices still add up to the height taken off.
    rbSizeOnly->setFixedHeight(ScaleToFormPpi(SizeRowsHeight, this) - row);
    rbNewer->setChecked(true);
    auto* ml = new QVBoxLayout(gbMode);
    ml->setSpacing(0);
    for (QRadioButton* rb : {rbNewer, rbExact, rbTimeSize, rbSizeOnly})
        ml->addWidget(rb);
    pnTop->layout()->addWidget(gbMode);

    gbTime = new QGroupBox(_("Timestamp comparison"), pnCenter);
    gbTime->setObjectName(u"gbTime"_s);
    reTimeDiff = new QSpinBox(gbTime);
    reTimeDiff->setObjectName(u"reTimeDiff"_s);
    // The spin box forces values into this range, so a tolerance of 0 given to Prepare comes back
    // from TakeValues as 1.
    reTimeDiff->setRange(1, MaxTimeTolerance);
    reTimeDiff->setToolTip(_("Number of seconds"));
    cbDstIgnore = new QCheckBox(_("Ignore 1 hour winter/summer time difference"), gbTime);
    cbDstIgnore->setObjectName(u"cbDstIgnore"_s);
    auto* tl = new QVBoxLayout(gbTime);
    auto* tolerance = new QHBoxLayout;
    tolerance->addWidget(new QLabel(_("Time comparison tolerance in s:"), gbTime));
    tolerance->addWidget(reTimeDiff);
    tl->addLayout(tolerance);
    tl->addWidget(cbDstIgnore);
    pnCenter->layout()->addWidget(gbTime);

    btnOk = NewProgramOkButton(pnBottom);
    btnCancel = NewProgramCancelButton(pnBottom);
    static_cast<QVBoxLayout*>(pnBottom->layout())
        ->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    for (QWidget* pn : {pnTop, pnCenter, pnBottom}) {
        // Each height is frozen while all four choices are still shown. Prepare relies on this: it
        // adds up panel heights instead of asking the layout.
        pn->setFixedHeight(pn->sizeHint().height());
        main->addWidget(pn);
    }
    FTopHeight = pnTop->height();
    FTopPpi = FormPpi(this);
}

// aMode goes both ways: without a backup it is reset to cmNewer, so that the hidden choice and the
// caller's value agree. A mode with no button of its own selects rbNewer.
void TTimeCompareDialog::Prepare(bool isBackup, bool noSzComp, int& aMode, int aDiff, bool aDlSt)
{
    reTimeDiff->setValue(aDiff);
    cbDstIgnore->setChecked(aDlSt);
    pnTop->setVisible(isBackup);
    rbTimeSize->setVisible(isBackup && !noSzComp);
    rbSizeOnly->setVisible(isBackup && !noSzComp);
    // The window's width below follows the longest choice still shown.
    gbMode->updateGeometry();
    // From the height the panel was made with, so that a second call does not take the two
    // rows off twice.
    int height = pnCenter->height() + pnBottom->height();
    if (isBackup) {
        // A panel made 120 pixels high at 96 ppi stays at 120 with all choices and shrinks to 120
        // - 42 = 78 without the size choices.
        int top = ScaleBetweenPpi(FTopHeight, FTopPpi, FormPpi(this));
        if (noSzComp)
            top -= ScaleToFormPpi(SizeRowsHeight, this);
        pnTop->setFixedHeight(top);
        height += top;
    }
    // The layout must take in the changed visibility before sizeHint is read, or the width could
    // still belong to the former set of choices.
    layout()->activate();
    setFixedSize(sizeHint().width(), height);
    if (!isBackup)
        aMode = cmNewer;
    QRadioButton* rb = aMode == cmTime ? rbExact
        : aMode == cmTimeSize          ? rbTimeSize
        : aMode == cmSize              ? rbSizeOnly
                                       : rbNewer;
    rb->setChecked(true);
}

// The four radio buttons share one parent and exclude each other, so at most one test holds;
// cmNewer is what remains.
void TTimeCompareDialog::TakeValues(int& aMode, int& aDiff, bool& aDlSt) const
{
    aDiff = reTimeDiff->value();
    aDlSt = cbDstIgnore->isChecked();
    aMode = rbExact->isChecked()  ? cmTime
        : rbTimeSize->isChecked() ? cmTimeSize
        : rbSizeOnly->isChecked() ? cmSize
                                  : cmNewer;
}

// A negative x in aPos leaves the position to the window. With bottomPos, aPos is the lower left
// corner: y 500 and a height of 200 put the top at 300. The move therefore has to follow Prepare,
// which fixes the height.
bool TTimeCompareDialog::Execute(QPoint aPos, bool bottomPos, bool isBackup, bool noSzComp,
                                 int& aMode, int& aDiff, bool& aDlSt)
{
    // Prepare may overwrite the mode, so it works on a copy that is handed back only after OK.
    int mode = aMode;
    Prepare(isBackup, noSzComp, mode, aDiff, aDlSt);
    if (aPos.x() >= 0)
        move(bottomPos ? aPos - QPoint(0, height()) : aPos);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(mode, aDiff, aDlSt);
    aMode = mode;
    return true;
}

bool TTimeCompareDialog::Execute(QPoint aPos, int& aDiff, bool& aDlSt)
{
    // Without a backup the mode is forced to cmNewer, which means nothing to this caller and is
    // dropped.
    int discarded = 0;
    return Execute(aPos, false, false, false, discarded, aDiff, aDlSt);
}

bool EditCompareSettings(QPoint aPos, bool bottomPos, bool isBackup, bool noSzComp, int& aMode,
                         int& aDiff, bool& aDlSt)
{
    TTimeCompareDialog dialog;
    return dialog.Execute(aPos, bottomPos, isBackup, noSzComp, aMode, aDiff, aDlSt);
}

bool EditTimeTolerance(QPoint aPos, int& aDiff, bool& aDlSt)
{
    TTimeCompareDialog dialog;
    return dialog.Execute(aPos, aDiff, aDlSt);
}

} // namespace qv
