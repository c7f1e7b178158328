#include "task/ui/TimeCompareDlg.h"

#include "base/Prompts.h"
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

TTimeCompareDialog::TTimeCompareDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Settings for file comparison"));
    gbMode = new QGroupBox(_("Compare mode"), this);
    gbMode->setObjectName(u"gbMode"_s);
    const auto radio = [this](const QString& text, const char* name) {
        auto* rb = new QRadioButton(text, gbMode);
        rb->setObjectName(QLatin1String(name));
        return rb;
    };
    rbNewer = radio(_("Backup only files with newer timestamps"), "rbNewer");
    rbExact = radio(_("Backup all files with differing timestamps"), "rbExact");
    rbTimeSize
        = radio(_("Backup all files with differing timestamps or differing sizes"), "rbTimeSize");
    rbSizeOnly = radio(_("Backup all files with differing sizes, ignore timsteamps"), "rbSizeOnly");
    rbNewer->setChecked(true);
    auto* ml = new QVBoxLayout(gbMode);
    for (QRadioButton* rb : {rbNewer, rbExact, rbTimeSize, rbSizeOnly})
        ml->addWidget(rb);
    gbTime = new QGroupBox(_("Timestamp comparison"), this);
    gbTime->setObjectName(u"gbTime"_s);
    reTimeDiff = new QSpinBox(gbTime);
    reTimeDiff->setObjectName(u"reTimeDiff"_s);
    reTimeDiff->setRange(1, MaxTimeTolerance);
    reTimeDiff->setToolTip(_("Number of seconds"));
    cbDstIgnore = new QCheckBox(_("Ignore 1 hour winter/summer time difference"), gbTime);
    cbDstIgnore->setObjectName(u"cbDstIgnore"_s);
    auto* tl = new QVBoxLayout(gbTime);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(_("Time comparison tolerance in s:"), gbTime));
    row->addWidget(reTimeDiff);
    tl->addLayout(row);
    tl->addWidget(cbDstIgnore);
    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(gbMode);
    main->addWidget(gbTime);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TTimeCompareDialog::Prepare(bool isBackup, bool noSzComp, int& aMode, int aDiff, bool aDlSt)
{
    reTimeDiff->setValue(aDiff);
    cbDstIgnore->setChecked(aDlSt);
    gbMode->setVisible(isBackup);
    rbTimeSize->setVisible(isBackup && !noSzComp);
    rbSizeOnly->setVisible(isBackup && !noSzComp);
    if (!isBackup)
        aMode = cmNewer;
    QRadioButton* rb = aMode == cmTime ? rbExact
        : aMode == cmTimeSize          ? rbTimeSize
        : aMode == cmSize              ? rbSizeOnly
                                       : rbNewer;
    rb->setChecked(true);
}

void TTimeCompareDialog::TakeValues(int& aMode, int& aDiff, bool& aDlSt) const
{
    aDiff = reTimeDiff->value();
    aDlSt = cbDstIgnore->isChecked();
    aMode = rbExact->isChecked()  ? cmTime
        : rbTimeSize->isChecked() ? cmTimeSize
        : rbSizeOnly->isChecked() ? cmSize
                                  : cmNewer;
}

bool TTimeCompareDialog::Execute(QPoint aPos, bool bottomPos, bool isBackup, bool noSzComp,
                                 int& aMode, int& aDiff, bool& aDlSt)
{
    int mode = aMode;
    Prepare(isBackup, noSzComp, mode, aDiff, aDlSt);
    adjustSize();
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
