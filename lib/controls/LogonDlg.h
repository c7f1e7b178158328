// The logon prompt (user, password, domain), also for network shares.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace qv {

class TNvButton;
class TSvgImageList;

// Asks for a user name and a password, optionally with a Skip button. The name box can keep
// a history of earlier names in an ini file section.
class TLogonDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TLogonDialog(QWidget* parent = nullptr);
    // Saves the name history when LoadFromIni named a file and a section.
    ~TLogonDialog() override;

    // mrOk, mrCancel, or mrIgnore for Skip. User and Pwd change on mrOk only. Without a display
    // nobody could answer: mrCancel at once.
    int Execute(const QString& title, const QString& hint, bool showSkip, QString& user,
                QString& pwd);
    // Fills the name box from the history in that section; call it before Execute.
    void LoadFromIni(const QString& iniName, const QString& iniSection);

    QLabel* laHinweis;
    QLabel* Label1;
    QComboBox* cbName;
    QLabel* PwdLabel;
    QLineEdit* PwdEdit;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;
    TNvButton* SkipBtn;
    TSvgImageList* imlGlyphs;

public slots:
    // Closing the window counts as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowFocusedHint();
    void ScreenChanged();

    QString FIniName;
    QString FSection;
    bool FScreenHooked = false;
};

// Creates the dialog, runs it and frees it; the result of TLogonDialog::Execute.
int AskLogon(const QString& title, const QString& hint, bool showSkip, QString& user, QString& pwd);

// Makes the logon dialog the prompt of interactive network-share connections.
void InstallNetCredentialPrompt();

} // namespace qv
