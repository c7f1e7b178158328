// The page "Task settings" of the editor: the backup method (separate files or zip archives and
// their layouts), the backup mode with the archive bit, the file processing (compression, zip
// name and size, encryption with its fixed password), the miscellaneous copy options and the
// snapshot of the sources.
#pragma once

#include "editor/MethodSettings.h"
#include "editor/ui/MethodDialogs.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace qv {

class TBackupForm;
class TSyncGroups;

class TSettingsPage : public QWidget, public TMethodSettingsView
{
    Q_OBJECT

public:
    // Installs itself as the view of the editor's method settings, with the window dialogs.
    explicit TSettingsPage(TBackupEditor& editor, QWidget* parent = nullptr);
    ~TSettingsPage() override;

    // Puts the page in place of the form's placeholder "Task settings", makes the form's
    // gbProcess this page's group, and creates the synchronisation groups for the options page
    // (SyncGroups, parented to the form and hidden until that page puts them in its layout).
    static TSettingsPage* Install(TBackupForm& form);

    // The groups of the options page that follow these rules (not owned); null for none.
    void SetSyncGroups(TSyncGroups* groups) { FSync = groups; }
    TSyncGroups* SyncGroups() const { return FSync; }
    // Other dialogs (tests); null returns to the windows.
    void SetDialogs(TMethodDialogs* dialogs);
    // Runs a handler; an exception is shown, never passed to the event loop.
    std::function<void(const std::function<void()>&)> Guard;
    // The preview items of the menus follow this (the rules' mcPreview).
    std::function<void(bool shown)> ShowPreviewItems;

    // --- TMethodSettingsView
    void ApplyMethodControls(const TMethodControls& controls, const TTaskData& task) override;
    void ShowDestMode(int mode) override;
    void ShowZipName(const QString& name) override;
    void ShowZipSize(const QString& text) override;
    void ShowNoCompTypes(const QString& text) override;
    void ShowDriveIdTexts(const QString& methodHint, const QString& panelText) override;
    QString EditorCaption() const override;
    QPoint AnchorPos(TMethodAnchor anchor) const override;

    // "Backup method"
    QGroupBox* gbMethod = nullptr;
    QRadioButton* rbSingle = nullptr;
    QRadioButton* rbZip = nullptr;
    QStackedWidget* pcMethod = nullptr;
    QWidget* tsSingle = nullptr;
    QWidget* tsZip = nullptr;
    QRadioButton* rbDrives = nullptr;
    QRadioButton* rbOrigin = nullptr;
    QRadioButton* rbOneDir = nullptr;
    QRadioButton* rbRoot = nullptr;
    QRadioButton* rbOneZip = nullptr;
    QRadioButton* rbZipRoot = nullptr;
    QRadioButton* rbZipDir = nullptr;
    QRadioButton* rbZipOrg = nullptr;
    // "Backup mode"
    QGroupBox* gbBuMode = nullptr;
    QComboBox* BuModeCB = nullptr;
    QCheckBox* UseArchivCB = nullptr;
    QCheckBox* ResArchivCB = nullptr;
    QCheckBox* cbArchFile = nullptr;
    QPushButton* btnCompare = nullptr;
    // "File processing"
    QGroupBox* gbProcess = nullptr;
    QWidget* paCompress = nullptr;
    QCheckBox* cbCompress = nullptr;
    QCheckBox* cbZipCompress = nullptr;
    QLabel* lbComp = nullptr;
    QLabel* NoCompList = nullptr;
    QToolButton* TypBtn = nullptr;
    QWidget* pnZip = nullptr;
    QLineEdit* ZipNameEdit = nullptr;
    QToolButton* PhZipBtn = nullptr;
    QComboBox* cbZipSize = nullptr;
    QWidget* pnZipEnc = nullptr;
    QRadioButton* rbEncAuto = nullptr;
    QRadioButton* rbEnc128 = nullptr;
    QRadioButton* rbEnc256 = nullptr;
    QCheckBox* cbEncNames = nullptr;
    QWidget* pnCrypt = nullptr;
    QCheckBox* cbEncrypt = nullptr;
    QCheckBox* cbFixPwd = nullptr;
    QPushButton* btnCryptPassword = nullptr;
    // What the stored form of the fixed password hides and what not.
    QLabel* lbPwdNote = nullptr;
    // "Miscellaneous"
    QGroupBox* gbOther = nullptr;
    QCheckBox* cbCreationTime = nullptr;
    QCheckBox* cbAltStreams = nullptr;
    QCheckBox* cbCopySummary = nullptr;
    QCheckBox* cbCopyPerms = nullptr;
    QCheckBox* cbVerify = nullptr;
    QCheckBox* cbDelDir = nullptr;
    QCheckBox* cbSourceDelete = nullptr;
    QLabel* paDriveId = nullptr;
    // Snapshots
    QGroupBox* gbVss = nullptr;
    QCheckBox* cbUseVss = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void Connect();
    void Run(const std::function<void()>& handler);
    TMethodSettings& Method() const;
    QRadioButton* ModeRadio(int mode) const;
    // The layout of the radio checked on the page shown.
    int CheckedModeOfPage(bool zipPage) const;

    TBackupEditor& FEditor;
    TWindowMethodDialogs FWindowDialogs;
    TSyncGroups* FSync = nullptr;
};

} // namespace qv
