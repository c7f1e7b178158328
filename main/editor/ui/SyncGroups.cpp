/*
 * Builds the two groups for synchronization and security copies and links them to a
 * TMethodSettings. A user's action goes through Run to a handler of FMethod; the state to show
 * comes back through Apply, which sets the widgets from the control table and the task. The
 * widgets keep no settings of their own. The connections use signals that only user actions raise,
 * so Apply can set values without calling the handlers again.
 */
#include "editor/ui/SyncGroups.h"

#include "base/Prompts.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

// FMethod is held by reference, so the settings object must outlive this widget.
TSyncGroups::TSyncGroups(TMethodSettings& method, QWidget* parent)
    : QWidget(parent)
    , FMethod(method)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    gbSync = new QGroupBox(_("Synchronize backup directory"), this);
    gbSync->setObjectName(u"gbSync"_s);
    auto* sync = new QGridLayout(gbSync);
    cbSync = new QComboBox(gbSync);
    cbSync->setObjectName(u"cbSync"_s);
    // The position of a line is the value of SyncMode, from 0 for "Off" to 3 for "Selected files,
    // delete other". Moving or inserting a line would change what a stored mode means.
    cbSync->addItems({_("Off"), _("All files"), _("Selected files, retain other"),
                      _("Selected files, delete other")});
    rbSyncBefore = new QRadioButton(_("Before backup"), gbSync);
    rbSyncBefore->setObjectName(u"rbSyncBefore"_s);
    rbSyncAfter = new QRadioButton(_("After backup"), gbSync);
    rbSyncAfter->setObjectName(u"rbSyncAfter"_s);
    rbSyncAfter->setChecked(true);
    // The freedesktop trash of the destination's volume.
    cbSyncRecycle = new QCheckBox(_("Move to trash"), gbSync);
    cbSyncRecycle->setObjectName(u"cbSyncRecycle"_s);
    sync->addWidget(cbSync, 0, 0, 1, 2);
    sync->addWidget(rbSyncBefore, 1, 0);
    sync->addWidget(rbSyncAfter, 1, 1);
    sync->addWidget(cbSyncRecycle, 2, 0, 1, 2);
    layout->addWidget(gbSync);

    gbSecure = new QGroupBox(_("Security backup of old file versions"), this);
    gbSecure->setObjectName(u"gbSecure"_s);
    auto* secure = new QGridLayout(gbSecure);
    KeepBakCB = new QCheckBox(_("During backup"), gbSecure);
    KeepBakCB->setObjectName(u"KeepBakCB"_s);
    KeepSyncCB = new QCheckBox(_("During synchronization"), gbSecure);
    KeepSyncCB->setObjectName(u"KeepSyncCB"_s);
    BakNameBtn = new QPushButton(_("Settings ..."), gbSecure);
    BakNameBtn->setObjectName(u"BakNameBtn"_s);
    BakNameBtn->setToolTip(_("Security copies during backups"));
    SyncNameBtn = new QPushButton(_("Settings ..."), gbSecure);
    SyncNameBtn->setObjectName(u"SyncNameBtn"_s);
    SyncNameBtn->setToolTip(_("Security copies during synchronization"));
    secure->addWidget(KeepBakCB, 0, 0);
    secure->addWidget(BakNameBtn, 0, 1);
    secure->addWidget(KeepSyncCB, 1, 0);
    secure->addWidget(SyncNameBtn, 1, 1);
    layout->addWidget(gbSecure);

    // activated comes only from a choice by the user, even of the line already shown;
    // currentIndexChanged would also answer setCurrentIndex in Apply.
    connect(cbSync, &QComboBox::activated, this,
            [this](int index) { Run([this, index] { FMethod.cbSyncCloseUp(index); }); });
    // Each button sends its own fixed value, true for before and false for after, so a click on
    // the one already checked just sends the same value again.
    connect(rbSyncBefore, &QRadioButton::clicked, this,
            [this] { Run([this] { FMethod.rbSyncClick(true); }); });
    connect(rbSyncAfter, &QRadioButton::clicked, this,
            [this] { Run([this] { FMethod.rbSyncClick(false); }); });
    connect(cbSyncRecycle, &QCheckBox::clicked, this,
            [this](bool on) { Run([this, on] { FMethod.cbSyncRecycleClick(on); }); });
    connect(KeepBakCB, &QCheckBox::clicked, this,
            [this](bool on) { Run([this, on] { FMethod.KeepBakCBClick(on); }); });
    connect(KeepSyncCB, &QCheckBox::clicked, this,
            [this](bool on) { Run([this, on] { FMethod.KeepSyncCBClick(on); }); });
    connect(BakNameBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FMethod.BakNameBtnClick(); }); });
    connect(SyncNameBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FMethod.SyncNameBtnClick(); }); });
}

// Uses the Guard if one is set, otherwise RunShowingError, so handlers don't run bare in the event
// loop.
void TSyncGroups::Run(const std::function<void()>& handler)
{
    if (Guard)
        Guard(handler);
    else
        RunShowingError(handler);
}

// Enabled states come from c throughout. The check boxes take their ticks from c too, while the
// mode and the before/after choice are read from the task.
void TSyncGroups::Apply(const TMethodControls& c, const TTaskData& task)
{
    const auto box = [&c](QCheckBox* b, TMethodControl id) {
        b->setEnabled(c[id].Enabled);
        b->setChecked(c[id].Checked);
    };
    cbSync->setEnabled(c[mcSync].Enabled);
    cbSync->setCurrentIndex(std::clamp(task.SyncMode, 0, 3));
    // Both radio buttons follow the one entry mcSyncWhen, so they are enabled or grey together.
    rbSyncBefore->setEnabled(c[mcSyncWhen].Enabled);
    rbSyncAfter->setEnabled(c[mcSyncWhen].Enabled);
    (task.SyncBefore ? rbSyncBefore : rbSyncAfter)->setChecked(true);
    box(cbSyncRecycle, mcSyncRecycle);
    box(KeepBakCB, mcKeepBak);
    box(KeepSyncCB, mcKeepSync);
    BakNameBtn->setEnabled(c[mcBakName].Enabled);
    SyncNameBtn->setEnabled(c[mcSyncName].Enabled);
}

} // namespace qv
