// The page "Other options" of the task editor: a place for the synchronisation and security-copy
// groups, the mail report, the programs before and after a backup, and the fifteen option
// sub-pages chosen from a list, each applied by "Apply changes".
#pragma once

#include "editor/OptionPages.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace qv {

class TBackupForm;
class TRadioGroup;
class TWindowOptionDialogs;

class TOptionsPage : public QWidget, public TOptionPagesView
{
    Q_OBJECT

public:
    explicit TOptionsPage(QWidget* parent = nullptr);
    ~TOptionsPage() override;

    // Puts the page in place of the form's page "Other options" and joins it to the form's
    // editor with the windows of its dialogs; the page belongs to the form afterwards.
    static TOptionsPage* Install(TBackupForm& form);

    // Where the page's handlers go (not owned); the page installs itself as its view.
    void SetOptions(TOptionPages* options);
    TOptionPages* Options() const { return FOptions; }
    // The dialogs the page's logic opens (owned by the page once installed).
    TWindowOptionDialogs& Dialogs() const { return *FDialogs; }
    // Runs a handler; an exception is shown, never passed to the event loop.
    std::function<void(const std::function<void()>&)> Guard;

    // --- TOptionPagesView
    void ShowOptionValues(int index, const TOptionValues& values) override;
    TOptionValues OptionValues() const override;
    void EnableApply(bool enabled) override;
    QPoint ApplyCorner() const override;
    QPoint PlaceholderCorner() const override;
    void FocusTaskPwd() override;
    void InsertLogName(const QString& text) override;
    void FocusLogName() override;
    void ShowMailChecked(bool checked) override;
    bool MailChecked() const override;
    void ShowExtProgram(bool pre, bool checked, const QString& hint) override;
    bool EditorActive() const override;

    // The area at the top for the synchronisation and security-copy groups (with a layout).
    QWidget* paSyncArea = nullptr;
    QGroupBox* gbMail = nullptr;
    QCheckBox* cbMail = nullptr;
    QPushButton* MailBtn = nullptr;
    QGroupBox* gbExtProg = nullptr;
    QCheckBox* cbPreC = nullptr;
    QCheckBox* cbPostC = nullptr;
    QPushButton* ExtBtn = nullptr;
    QListWidget* lbOptions = nullptr;
    QStackedWidget* pcOptions = nullptr;
    QPushButton* btnApply = nullptr;
    // Task description
    QWidget* tsDesc = nullptr;
    QPlainTextEdit* meDesc = nullptr;
    // Task security
    QWidget* tsSecurity = nullptr;
    QLineEdit* edTaskPwd = nullptr;
    QLineEdit* edConfPwd = nullptr;
    QLabel* laPwdNotice = nullptr;
    // Log file
    QWidget* tsLogFile = nullptr;
    QRadioButton* rbDefLog = nullptr;
    QRadioButton* rbTaskLog = nullptr;
    QLineEdit* edLogname = nullptr;
    QToolButton* btLogReset = nullptr;
    QToolButton* btLogPh = nullptr;
    QCheckBox* cbDelLog = nullptr;
    QLabel* laDirLabel = nullptr;
    QLabel* laLogDir = nullptr;
    // Log settings
    QWidget* tsLog = nullptr;
    TRadioGroup* rgMode = nullptr;
    QGroupBox* gbLogOptions = nullptr;
    QCheckBox* cbWarning = nullptr;
    QCheckBox* cbPrint = nullptr;
    QCheckBox* cbErrSummary = nullptr;
    QPushButton* bbLogReset = nullptr;
    // Filename processing
    QWidget* tsFilenames = nullptr;
    QRadioButton* rbChgNot = nullptr;
    QRadioButton* rbChgLower = nullptr;
    QRadioButton* rbChgUpper = nullptr;
    QGroupBox* gbReplMode = nullptr;
    QRadioButton* rbNoRepl = nullptr;
    QRadioButton* rbRepl = nullptr;
    QLineEdit* edReplChar = nullptr;
    // Junction points
    QWidget* tsJunction = nullptr;
    QCheckBox* cbIgnoreJunctions = nullptr;
    QCheckBox* cbJunctions = nullptr;
    QCheckBox* cbFollowJunction = nullptr;
    // Copy settings
    QWidget* tsBuffer = nullptr;
    QLabel* laBuffer = nullptr;
    QSpinBox* reBuffer = nullptr;
    QPushButton* btnRestBuf = nullptr;
    QCheckBox* cbUseCache = nullptr;
    QCheckBox* cbNoAttributes = nullptr;
    // Copy time out
    QWidget* tsTimeout = nullptr;
    QSpinBox* reTimeout = nullptr;
    QSpinBox* reTimeoutMax = nullptr;
    // Copy priority
    QWidget* tsPriority = nullptr;
    TRadioGroup* rgPriority = nullptr;
    QCheckBox* cbReduceLoad = nullptr;
    // Transfer speed
    QWidget* tsSpeed = nullptr;
    QSpinBox* reSpeed = nullptr;
    // Timestamp file, Skip directories, Scan directories, Status display, Removable media
    QWidget* tsTimestamp = nullptr;
    QCheckBox* cbTimestamp = nullptr;
    QWidget* tsSkip = nullptr;
    QCheckBox* cbSkipDir = nullptr;
    QWidget* tsScanDirs = nullptr;
    QCheckBox* cbScanDirs = nullptr;
    QWidget* tsDisplay = nullptr;
    QCheckBox* cbNoDisplay = nullptr;
    QCheckBox* cbErrorList = nullptr;
    QWidget* tsMedia = nullptr;
    QCheckBox* cbNoVolume = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildGroups();
    void BuildSubPages();
    void Connect();
    // Runs a handler of the logic unless the page is being filled.
    void Run(const std::function<void(TOptionPages&)>& handler);
    // The folder of the log shortened to the width of its sub-page.
    void ShowLogDir();

    TOptionPages* FOptions = nullptr;
    std::unique_ptr<TWindowOptionDialogs> FDialogs;
    QString FLogDir;
    // The controls are being filled from a record: their signals are no edits.
    bool FFilling = false;
};

} // namespace qv
