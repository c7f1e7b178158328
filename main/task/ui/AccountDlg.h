// The user account with which a task connects the network share of its destination or source.
#pragma once

#include "controls/ProgramDialog.h"

class QLabel;
class QLineEdit;

namespace qv {

// The user name and password of a network account. The password stays in the window's field
// only while the window is open.
class TAccountDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TAccountDialog(QWidget* parent = nullptr);

    // True on OK, with User and Pwd as typed; both unchanged otherwise. Confirm asks for the
    // password twice and checks both entries and MinLen on OK; Show offers "Show password".
    bool Execute(const QString& title, const QString& hint, QString& user, QString& pwd,
                 bool confirm, bool show, int minLen);
    void Prepare(const QString& title, const QString& hint, const QString& user,
                 const QString& pwd, bool confirm, bool show, int minLen);
    void TakeValues(QString& user, QString& pwd) const;

    QWidget* pnTop;
    QLabel* laHint;
    QLineEdit* edtName;
    QLineEdit* edtPwd;
    QWidget* pnConfirm;
    QLineEdit* edtRepPwd;
    QWidget* pnBottom;
    TNvButton* btnShow;
    TNvButton* btnOk;
    TNvButton* btnCancel;

public slots:
    // With Confirm, OK closes only with equal entries of at least the minimum length.
    void done(int result) override;

private:
    void ShowPasswordClick(bool shown);

    bool FConfirm = false;
    int FMinLen = 0;
};

// What the account button of a task's editor asks with: "User account for connection to" and,
// on the next line, the destination or source.
QString AccountHint(const QString& path);

// Creates the dialog, runs Execute and frees it.
bool EditAccount(const QString& title, const QString& hint, QString& user, QString& pwd,
                 bool confirm, bool show, int minLen);

} // namespace qv
