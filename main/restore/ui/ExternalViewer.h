// The dialog "Select external programs": the program that shows a file of a backup, the program
// that compares it with the current file, and that program's options.
#pragma once

#include "controls/DefaultIconDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;

namespace qv {

class TExternalViewerDialog : public TDefaultIconDialog
{
    Q_OBJECT

public:
    explicit TExternalViewerDialog(QWidget* parent = nullptr);

    // Shows the three values; on OK they take the texts as they stand (true), else they keep
    // their values (false).
    bool Execute(QString& ViewProg, QString& CompProg, QString& CompOpt);

    // The folder the program picker starts in for the text of a program field: its folder, or
    // the system's folder of programs for an empty field.
    static QString InitialDir(const QString& text);

    void btViewerClick();
    void btCompareClick();

    QGroupBox* gbViewer;
    QLineEdit* edViewer;
    TNvButton* btViewer;
    QLabel* lblViewerNote;
    QGroupBox* gbCompare;
    QLineEdit* edCompare;
    TNvButton* btCompare;
    QLabel* lblOptions;
    QLineEdit* edOptions;
    QLabel* lblCompareNote;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;

private:
    // The executable file the user picked; empty when none was.
    QString PickProgram(const QString& current, const QString& title);
};

// Runs the dialog over the active window; what Execute returned.
bool SelectExternalPrograms(QString& ViewProg, QString& CompProg, QString& CompOpt);

} // namespace qv
