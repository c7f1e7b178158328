// The task editor window "Configure backup task": the editor half of the backup-task window
// over the editor's logic (editor/BackupEditor), with its areas, pages and menus.
#pragma once

#include "editor/BackupEditor.h"

#include <QDialog>

namespace qv {

class TBackupForm : public QDialog
{
    Q_OBJECT

public:
    explicit TBackupForm(QWidget* parent = nullptr);
};

} // namespace qv
