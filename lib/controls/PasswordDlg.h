// The password prompt.
#pragma once

#include "base/Prompts.h"

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>

#include <initializer_list>

class QLabel;
class QLineEdit;
class QWidget;

namespace qv {

class TNvButton;
class TSvgImageList;

// --- Shared by the password windows

// A password window waits for a person: without a display none is shown (PromptsUnattended).
// True, after logging the request (never a password), when the window must not be shown.
bool PasswordPromptNotShown(const QString& title);
// A button of the bottom row: glyph left of the caption, ending the dialog with ModalResult.
TNvButton* PasswordDialogButton(const QString& caption, int imageIndex, int modalResult,
                                TSvgImageList* images, QWidget* parent);

// What the password windows share: OK closes only when CanCloseOk agrees, closing without a
// button is Cancel, the window stays inside the work area of its monitor, and F11 shows the
// hint of the focused control in the self-closing message box (with PlaceholderHints an edit's
// placeholder text before its hint).
class TPasswordForm : public QDialog
{
    Q_OBJECT

public:
    TPasswordForm(QWidget* parent, bool placeholderHints);

public slots:
    void done(int result) override;

protected:
    virtual bool CanCloseOk() { return true; }
    void showEvent(QShowEvent* event) override;
    // Sized to the contents and placed at Pos, shown modally: the modal result.
    int ShowModalAt(QPoint pos);

    // The layout pieces of the password windows.
    // An entry that hides what is typed, with Placeholder as its hint.
    static QLineEdit* NewPasswordEdit(const QString& placeholder, QWidget* parent);
    // The default OK button and the Cancel button of the bottom row; the first two glyphs of
    // Images are those of OK and Cancel.
    static void NewOkCancelButtons(const QString& okCaption, const QString& cancelCaption,
                                   TSvgImageList* images, QWidget* parent, TNvButton*& ok,
                                   TNvButton*& cancel);
    // The panels from top to bottom without gaps, the window as large as they need.
    void StackPanels(std::initializer_list<QWidget*> panels);

private:
    void ShowFocusedHint();

    bool FPlaceholderHints;
};

// Asks for an existing password, optionally with a Skip button.
class TPasswordDialog : public TPasswordForm
{
    Q_OBJECT

public:
    explicit TPasswordDialog(QWidget* parent = nullptr);

    // mrOk, mrYes (Skip) or mrCancel; Pwd is set on mrOk only. Pos (-1, -1) centres the window
    // on the main window.
    int Execute(QPoint pos, const QString& title, const QString& prompt, bool skip, QString& pwd);
    // The same with the password as UTF-8 bytes, the form the encryption layer takes.
    int Execute(QPoint pos, const QString& title, const QString& prompt, bool skip,
                QByteArray& pwd);
    int Execute(QPoint pos, const QString& title, const QString& prompt, QByteArray& pwd);
    int Execute(const QString& title, const QString& prompt, QByteArray& pwd);

    QWidget* pnTop;
    QWidget* pnInput;
    QWidget* pnBottom;
    QLabel* lblPrompt;
    QLabel* Label1;
    QLineEdit* edtPwd;
    TNvButton* bbPaste;
    TNvButton* OKBtn;
    TNvButton* btnSkip;
    TNvButton* CancelBtn;
    TSvgImageList* imlGlyphs;

private:
    void bbPasteClick();
    void SizePrompt(const QString& prompt);
};

// The window being shown, nullptr while there is none.
extern TPasswordDialog* PasswordDialog;

// Runs the password window (what the prompt service of a program with windows shows): mrOk
// with the typed password, mrYes for Skip, mrCancel; Pwd set on mrOk only.
int ShowPasswordWindow(const TPasswordRequest& request, QString& pwd);

// Through the prompt service, with the password as UTF-8 bytes; the modal result, Pwd set on
// mrOk only.
int AskPasswordAnsi(QPoint pos, const QString& title, const QString& prompt, bool skip,
                    QByteArray& pwd);
int AskPasswordAt(QPoint pos, const QString& title, const QString& prompt, bool skip,
                  QByteArray& pwd);
// At the centre of the main window.
int AskPassword(const QString& title, const QString& prompt, bool skip, QByteArray& pwd);
// True on OK; no Skip button.
bool AskPasswordAtOk(QPoint pos, const QString& title, const QString& prompt, QByteArray& pwd);

} // namespace qv
