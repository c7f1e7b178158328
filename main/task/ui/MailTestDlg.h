// The window "Mail delivery status": how a test mail went, with the SMTP protocol log to show
// or delete.
#pragma once

#include "base/Prompts.h"
#include "controls/ProgramDialog.h"

class QGroupBox;
class QLabel;

namespace qv {

class TSvgImageList;

// Created on first use and kept until the program ends.
class TMailTestDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TMailTestDialog(QWidget* parent = nullptr);

    // Shows Text beside the icon of MsgType (none for mtCustom) until OK; always true.
    bool Execute(const QString& text, const QString& logName, TMsgDlgType msgType);

    void ShowLog();
    void DeleteLog();

    QLabel* imgIcon;
    QLabel* lblText;
    QGroupBox* gbLog;
    TNvButton* btnShow;
    TNvButton* btnDelete;
    TNvButton* btnOk;

private:
    void UpdateLogButtons();

    TSvgImageList* FIcons;
    QString FLogName;
};

// The window being kept; nullptr before the first result was shown.
TMailTestDialog* MailTestDialog();

void ShowMailTestResult(const QString& text, const QString& logName, TMsgDlgType msgType);

} // namespace qv
