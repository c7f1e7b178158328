// The folder of a source directory, typed or picked, which may contain placeholders.
#pragma once

#include "controls/ProgramDialog.h"

#include <QPoint>

class QLabel;
class QLineEdit;

namespace qv {

// "Select directory to be backed up".
class TPhDirDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TPhDirDialog(QWidget* parent = nullptr);

    // Shows Dir at APos with ACaption above it (no caption line when it is empty); on OK Dir is
    // the typed text, placeholders kept.
    bool Execute(QPoint APos, const QString& ACaption, QString& Dir);
    void Prepare(QPoint aPos, const QString& aCaption, const QString& dir);

    QLabel* laHint;
    QLineEdit* edFolder;
    TNvButton* bbPlaceholder;
    TNvButton* bbDirMode;
    TNvButton* btnOk;
    TNvButton* btnCancel;

private:
    void PlaceholderClick();
    void DirModeClick();

    // The client height as created, with the caption line.
    int FFullHeight = 0;
};

bool SelectPlaceholderDir(QPoint APos, const QString& ACaption, QString& Dir);

} // namespace qv
