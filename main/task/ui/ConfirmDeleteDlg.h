// The question before a task deletes its source files after the backup.
#pragma once

#include "controls/ProgramDialog.h"

class QCheckBox;
class QLabel;

namespace qv {

// Bits of the answer: which emptied folders at the source go as well.
inline constexpr qint32 DelSourceSubDirs = 1;
inline constexpr qint32 DelSourceRootDirs = 2;

// "Confirmation" that files will be deleted at the source.
class TConfirmDeleteDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TConfirmDeleteDialog(QWidget* parent = nullptr);

    // Shows the folder choices of DelDirs; "Yes" gives true with DelDirs set from them, "No"
    // gives false and leaves DelDirs.
    bool Execute(const QString& Titel, qint32& DelDirs);
    void Prepare(const QString& titel, qint32 delDirs);
    qint32 Choice() const;

    QLabel* imgIcon;
    QLabel* laWarning;
    QLabel* laQuestion;
    QCheckBox* cbDeleteDirs;
    QCheckBox* cbDelRootDir;
    TNvButton* btnYes;
    TNvButton* btnNo;

public slots:
    void done(int result) override;
};

bool ConfirmSourceDelete(const QString& Titel, qint32& DelDirs);

} // namespace qv
