#include "editor/ui/BackupForm.h"

namespace qv {

TBackupForm::TBackupForm(QWidget* parent)
    : QDialog(parent)
{
}

} // namespace qv
