// The groups "Synchronize backup directory" and "Security backup of old file versions" that the
// options page shows; their rules and handlers are the settings page's logic.
#pragma once

#include "editor/MethodSettings.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace qv {

class TSyncGroups : public QWidget
{
    Q_OBJECT

public:
    TSyncGroups(TMethodSettings& method, QWidget* parent = nullptr);

    // Shows the states the rules decided and the task's values.
    void Apply(const TMethodControls& c, const TTaskData& task);
    // Runs a handler; an exception is shown, never passed to the event loop.
    std::function<void(const std::function<void()>&)> Guard;

    QGroupBox* gbSync = nullptr;
    QComboBox* cbSync = nullptr;
    QRadioButton* rbSyncBefore = nullptr;
    QRadioButton* rbSyncAfter = nullptr;
    QCheckBox* cbSyncRecycle = nullptr;
    QGroupBox* gbSecure = nullptr;
    QCheckBox* KeepBakCB = nullptr;
    QCheckBox* KeepSyncCB = nullptr;
    QPushButton* BakNameBtn = nullptr;
    QPushButton* SyncNameBtn = nullptr;

private:
    void Run(const std::function<void()>& handler);

    TMethodSettings& FMethod;
};

} // namespace qv
