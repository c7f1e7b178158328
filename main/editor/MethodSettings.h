// The settings page's logic: the destination layout, backup mode and archive bit, compression,
// zip name and size, encryption with its fixed password, the network account and comparison
// settings, synchronisation, security copies, snapshots and the deletion of the sources, with
// the one function that decides which of those controls are enabled, shown or forced.
#pragma once

#include "editor/BackupEditor.h"
#include "task/SecCopies.h"

#include <QPoint>
#include <QString>

#include <array>
#include <functional>

namespace qv {

// The controls whose state the enabling rules decide, on the settings page, in the
// synchronisation and security-copy groups of the options page, and on other parts' pages
// (cbNoAttributes, gbReplMode, cbFollowJunction, the preview items).
enum TMethodControl : int {
    mcBuModeCB,
    mcUseArchivCB,
    mcResArchivCB,
    mcArchFile,
    mcCompareBtn,
    mcCompress,
    mcZipCompress,
    mcNoCompTypes, // lbComp, NoCompList and TypBtn
    mcZipPanel, // pnZip
    mcZipName, // ZipNameEdit and PhZipBtn
    mcZipEncPanel, // pnZipEnc
    mcEncNames,
    mcEncrypt, // cbEncrypt (the controls of pnCrypt)
    mcFixPwd,
    mcCryptPassword,
    mcCreationTime,
    mcAltStreams,
    mcCopySummary,
    mcCopyPerms,
    mcVerify,
    mcDelDir,
    mcSourceDelete,
    mcDriveId,
    mcUseVss,
    mcSync, // cbSync
    mcSyncWhen, // rbSyncBefore and rbSyncAfter
    mcSyncRecycle,
    mcKeepBak,
    mcKeepSync,
    mcBakName,
    mcSyncName,
    mcNoAttributes,
    mcReplMode,
    mcFollowJunction,
    mcPreview, // the preview items of the source-list and task menus
    mcCount
};

struct TControlState
{
    bool Enabled = true;
    bool Shown = true;
    // For check boxes: the value the box shows (a disabled box is unchecked where the rules say).
    bool Checked = false;
};

// Everything the enabling rules depend on: the task's values and what the machine says.
struct TMethodState
{
    int DestMode = 0;
    bool Ftp = false;
    TFileSystem TargetType = fsNotAvail;
    int SourceCount = 0;
    // 0 "Update" to 3 "Incremental".
    int BackupMode = 0;
    int SyncMode = 0;
    qint64 MaxZipSize = 0;
    bool Compress = false;
    bool CompressAsZip = false;
    bool Encrypt = false;
    bool FixPassword = false;
    bool EncryptFilenames = false;
    bool UseArch = false;
    bool ArchBit = false;
    bool OnlyArch = false;
    bool CreationTime = false;
    bool CopyAltStreams = false;
    bool CopySummary = false;
    bool CopyPermissions = false;
    bool Verify = false;
    bool EmptyDirs = false;
    bool DeleteFile = false;
    bool UseVss = false;
    bool UseRecycler = false;
    bool BakFiles = false;
    bool SyncFiles = false;
    bool FollowJunctions = false;
    // A snapshot can be taken of the sources: all on one volume, a snapshot provider for the
    // first one's volume, and the rights to make it.
    bool SnapshotPossible = false;
};

struct TMethodControls
{
    std::array<TControlState, mcCount> C {};
    // The index BuModeCB shows.
    int BackupMode = 0;
    TControlState& operator[](TMethodControl c) { return C[size_t(c)]; }
    const TControlState& operator[](TMethodControl c) const { return C[size_t(c)]; }
};

// The enabling rules of the settings page and the synchronisation groups, as one function.
TMethodControls MethodControls(const TMethodState& s);
// The backup-mode index the task's flags stand for.
int BackupModeOfTask(const TTaskData& task);

// Places at which the part's questions appear.
enum TMethodAnchor : int {
    maPasswordButton, // the top-right corner of btnCryptPassword
    maSyncBox, // below cbSync
    maZipSize, // the bottom-right corner of cbZipSize
    maCompareButton, // the button "Comparison settings"
    maPhZipButton, // the bottom-right corner of PhZipBtn
    maSecButton, // the security-copy settings buttons
};

// What the part shows in its window.
class TMethodSettingsView
{
public:
    virtual ~TMethodSettingsView() = default;
    // The states and values of every control the rules decide; the task's values besides.
    virtual void ApplyMethodControls(const TMethodControls& controls, const TTaskData& task) = 0;
    // The radio button of the layout checked and its page shown (no handler runs).
    virtual void ShowDestMode(int mode) = 0;
    // The zip name shown in ZipNameEdit.
    virtual void ShowZipName(const QString& name) = 0;
    // The text of the zip-size list ("unlimited" for 0).
    virtual void ShowZipSize(const QString& text) = 0;
    virtual void ShowNoCompTypes(const QString& text) = 0;
    virtual void ShowDriveIdTexts(const QString& methodHint, const QString& panelText) = 0;
    // The editor's caption, the title of the deletion's confirmation.
    virtual QString EditorCaption() const = 0;
    virtual QPoint AnchorPos(TMethodAnchor anchor) const = 0;
};

// The task and control dialogs the part opens; true on OK.
class TMethodDialogs
{
public:
    virtual ~TMethodDialogs() = default;
    virtual bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings& bakSec) = 0;
    virtual bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings& syncSec) = 0;
    virtual bool ConfirmSourceDelete(const QString& title, qint32& delDirs) = 0;
    virtual bool EditCompareSettings(QPoint pos, bool noSzComp, int& mode, int& diff, bool& dlSt)
        = 0;
    virtual bool EditAccount(const QString& title, const QString& hint, QString& user, QString& pwd)
        = 0;
    // A new password with confirmation, hidden input and MinLen.
    virtual bool NewPassword(QPoint pos, const QString& title, QString& pwd, int minLen) = 0;
    // A placeholder of the kind "date and time", empty when none was chosen.
    virtual QString SelectTimePlaceholder(QPoint pos) = 0;
};

// What the rules ask of the machine; the defaults ask the real one, tests put in their own.
struct TMethodEnvironment
{
    // A snapshot of the volume holding Path can be made here.
    std::function<bool(const QString& path)> SnapshotPossible;
    // The program runs with administrator rights.
    std::function<bool()> IsAdmin;
    std::function<TFileSystem(const QString& path)> FileSystem;
};

class TMethodSettings
{
public:
    explicit TMethodSettings(TBackupEditor& editor);
    TMethodSettings(const TMethodSettings&) = delete;
    TMethodSettings& operator=(const TMethodSettings&) = delete;

    // Not owned; null for none.
    void SetView(TMethodSettingsView* view) { FView = view; }
    void SetDialogs(TMethodDialogs* dialogs) { FDialogs = dialogs; }
    void SetEnvironment(TMethodEnvironment environment);

    // The dependent controls after a change of layout (and of "as zip").
    void UpdateMethodControls();
    // Everything that follows from the method, destination, log options and summary box.
    void UpdateOptionControls();
    void UpdateOptionAvailability();
    void UpdateProcessControls();
    void UpdateCryptControls();
    // The layout and the backup mode of the task shown on the page.
    void ShowDestMode();
    void ShowBackupMode();
    // Sets the synchronisation mode and its dependent controls; the mode shown afterwards.
    int SetSyncMode(int value);
    // The layout fits the sources (with ANewDir of volume AVolName added in place of entry
    // ASkipIndex, -1 for none); shows its own message when it does not.
    bool CheckMethodForSources(const QString& aNewDir, const QString& aVolName, int aSkipIndex);
    // Every source lies on the volume of the first; sets the task's SourceType.
    bool SourcesOnOneDrive();
    // The file system of the first source, as SourcesOnOneDrive found it.
    TFileSystem SourceType() const { return FSourceType; }
    // The key mode of a run with the password ActPwd: 1 (128 bits) or 3 (256 bits).
    int GetCryptKeyMode(const QByteArray& actPwd) const;
    // The drive identifier in the hints of the two layouts that separate drives and on the
    // panel "Drive identifier" of the group "Miscellaneous".
    void ShowDriveIdTexts(const QString& methodHint, const QString& panelText);
    // The task's types not to compress shown again below "No compression for these types:".
    void ShowNoCompTypes();
    // "Connect to network resource using different credentials".
    void btnAccountClick();

    // The state of the controls as last applied (the options page reads cbNoAttributes,
    // gbReplMode and cbFollowJunction from it, the menus the preview items).
    const TMethodControls& Controls() const { return FControls; }
    // Called after every application of the rules (the options page refreshes cbNoAttributes,
    // gbReplMode and cbFollowJunction, the menus their preview items).
    std::function<void(const TMethodControls&)> OnControlsApplied;
    // The rules' inputs taken from the task and the machine.
    TMethodState CurrentState();
    // What the stored form of a fixed password hides and what it does not protect.
    static QString FixedPasswordNote();

    // --- handlers
    // "Separate files" or "Zip archive(s)" chosen: Mode is the layout of the radio checked on
    // the page shown.
    void MethodPageClick(int mode);
    // One of the eight layout radios.
    void MethodRadioClick(int mode);
    void cbCompressClick(bool checked);
    void cbZipCompressClick(bool checked);
    void cbCopySummaryClick(bool checked);
    // The text of the zip-size list taken (close-up and exit).
    void SetZipSize(const QString& text);
    void ZipNameEditChange(const QString& text);
    void PhZipBtnClick(int selStart, int selLength);
    void BuModeCBCloseUp(int index);
    void UseArchivCBClick(bool checked);
    void ResArchivCBClick(bool checked);
    void cbArchFileClick(bool checked);
    void KeepBakCBClick(bool checked);
    void KeepSyncCBClick(bool checked);
    void BakNameBtnClick();
    void SyncNameBtnClick();
    void cbEncryptClick(bool checked);
    // Encrypt 1 automatic, 2 128 bit, 3 256 bit.
    void rbEncClick(int encrypt);
    void cbEncNamesClick(bool checked);
    void btnCryptPasswordClick();
    // A click of the user on "Use fixed password" (programmatic changes never come here).
    void cbFixPwdClick(bool checked);
    void DstBtnClick();
    void cbSyncCloseUp(int index);
    void rbSyncClick(bool before);
    void cbSyncRecycleClick(bool checked);
    void cbUseVssClick(bool checked);
    void cbSourceDeleteClick(bool checked);
    // The plain boxes of "Miscellaneous": mcCreationTime, mcAltStreams, mcCopyPerms, mcVerify,
    // mcDelDir.
    void OptionBoxClick(TMethodControl box, bool checked);

private:
    // The layout applied to the dependent controls; a user's choice also resets the backup mode.
    void ApplyMethod(bool resetBackupMode);
    // The layout the dependent controls were last applied for.
    int FAppliedMode = -1;
    // The layout the zip name was last shown for.
    int FZipNameMode = -1;
    // Computes the rules, writes the forced values back to the task (unless WriteBack is false:
    // the task reader sets the synchronisation mode before the rest of the task is read) and
    // shows the result.
    void Refresh(bool writeBack = true);
    void Changed();
    bool Busy() const { return FEditor.UpdateBusy; }
    QPoint Pos(TMethodAnchor anchor) const;
    QPoint ProcessGroupPos() const;
    // Asks for the current fixed password; true when it was typed correctly.
    bool ConfirmCurrentPassword(const QString& question);
    void ShowZipSizeText();

    TBackupEditor& FEditor;
    TMethodSettingsView* FView = nullptr;
    TMethodDialogs* FDialogs = nullptr;
    TMethodEnvironment FEnv;
    TMethodControls FControls;
    TFileSystem FSourceType = fsNotAvail;
    // The key length chosen last, used when encryption is switched on.
    int FKeyChoice = 1;
    bool FInSourceDelete = false;
};

} // namespace qv
