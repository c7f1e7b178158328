/*
 * Decides which options a backup layout allows and keeps the task and the page in line with that.
 * CurrentState collects the task's flags and the facts of the machine, MethodControls turns them
 * into the state of the controls, and Refresh hands that to the view and, unless told otherwise,
 * writes it back into the task. A handler stores the user's choice in the task first and then
 * reaches Refresh, directly or through ApplyMethod and UpdateOptionControls, because the rules
 * read the task and not the page. An option the rules switch off is thereby lost from the task,
 * UseVss excepted.
 */
#include "editor/MethodSettings.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/NumberUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinDevUtils.h"
#include "editor/DestinationEdit.h"
#include "editor/TypeLists.h"
#include "engine/EngineTypes.h"
#include "platform/Gettext.h"
#include "platform/VolumeSnapshots.h"
#include "platform/WinApiUtils.h"
#include "services/VssUtils.h"
#include "task/ExtList.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

bool IsZipMode(int destMode)
{
    return destMode > 3;
}

// The trash is offered where a local file system holds the destination: the freedesktop trash
// has a folder on every such volume, a network share has none.
bool HasTrash(TFileSystem fs)
{
    return fs != fsNotAvail && fs != fsRemote;
}

// The name must start with '<' in every translation: UpdateOptionControls and ZipNameEditChange
// tell it from a name typed by the user by that character.
QString RootDirName()
{
    return _("<root directory>");
}

bool DefaultSnapshotPossible(const QString& path)
{
    if (!IsVssAvailable())
        return false;
    const QString volume = ExtractFileDrive(path);
    if (volume.isEmpty())
        return false;
    return SnapshotProviderFor(volume)->Supports(volume);
}

} // namespace

// Works out what the controls allow and show from the state alone, without touching the task. The
// order of the blocks matters, because later ones read results of earlier ones: the archive boxes
// need r.BackupMode, source deletion needs the final snapshot box, and the trash needs the final
// state of mcKeepSync. A state with both UseVss and DeleteFile comes out with the snapshot alone
// if a snapshot is possible; if not, UseVss does not block source deletion.
TMethodControls MethodControls(const TMethodState& s)
{
    TMethodControls r;
    const bool zip = IsZipMode(s.DestMode);
    const bool local = !s.Ftp;
    const bool localSingle = local && !zip;
    const bool xattrs = KeepsXattrs(s.TargetType);
    const bool oneDirMany = s.DestMode == 2 && s.SourceCount > 1;
    const auto box = [&r](TMethodControl c, bool enabled, bool checked) {
        r[c].Enabled = enabled;
        r[c].Checked = enabled && checked;
    };

    // Backup mode: the zip layouts always write new archives, one folder for several sources
    // cannot be updated in a clearing mode.
    r.BackupMode = zip ? 1 : oneDirMany ? 0 : s.BackupMode;
    r[mcBuModeCB].Enabled = !zip && !oneDirMany;

    // Archive bit
    const bool clearing = !zip && r.BackupMode != 0;
    // In a clearing mode the number decides both archive boxes, bit 2 for UseArch and bit 1 for
    // ArchBit: mode 3 ticks both, mode 2 UseArch alone. With "Update" the task's flags count, and
    // ArchBit needs UseArch; a zip layout accepts it without.
    const bool useArch = clearing ? (r.BackupMode & 2) != 0 : s.UseArch;
    const bool resetArch = clearing ? (r.BackupMode & 1) != 0 : s.ArchBit && (useArch || zip);
    r[mcUseArchivCB] = {!clearing, true, useArch};
    r[mcResArchivCB] = {!clearing, clearing || useArch || zip, resetArch};
    r[mcArchFile] = {useArch, !clearing && !zip, useArch && s.OnlyArch};
    r[mcCompareBtn] = {true, !clearing && !useArch && !zip, false};
    r[mcPreview].Shown = useArch ? (r[mcArchFile].Checked || clearing || zip) : zip;

    // Compression and encryption
    const bool copySummary = localSingle && (xattrs || s.TargetType == fsNotAvail) && !s.Encrypt
        && !s.Compress && s.CopySummary;
    // Encryption and the copy summary exclude each other. CopySummary counts only while neither
    // encryption nor compression is on, so in a state that has both, encryption wins and its box
    // stays usable.
    const bool cryptEnabled = !copySummary;
    const bool encrypt = cryptEnabled && s.Encrypt;
    bool compress = s.Compress;
    if (zip) {
        // Encrypted archives are written compressed.
        r[mcCompress].Enabled = !encrypt;
        if (encrypt)
            compress = true;
    } else {
        // As zip and encrypted, the files are zip archives too; their compression stays on.
        r[mcCompress].Enabled = !(s.CompressAsZip && s.Compress && encrypt);
    }
    r[mcCompress].Checked = compress;
    r[mcZipCompress] = {true, !zip && compress, !zip && compress && s.CompressAsZip};
    r[mcNoCompTypes].Shown = compress && r[mcCompress].Enabled;
    r[mcZipPanel].Shown = zip;
    r[mcZipName] = {s.DestMode != 5, zip, false};
    r[mcZipEncPanel].Shown = encrypt;
    // For separate files the box is locked but keeps its tick as long as encryption is on, so the
    // choice is still there when a zip layout follows.
    r[mcEncNames] = {zip, true, s.EncryptFilenames && encrypt};
    r[mcEncrypt] = {cryptEnabled, true, encrypt};
    box(mcFixPwd, encrypt, s.FixPassword);
    r[mcCryptPassword].Enabled = r[mcFixPwd].Checked;

    // Miscellaneous. A destination not reachable now (its file system unknown) keeps the
    // choices that depend on its file system for when it is back.
    const bool unknownFs = s.TargetType == fsNotAvail;
    // Example: CopyPermissions set in a local layout of separate files, with fsOk false. If the
    // file system is unknown, the box is locked yet ticked and Refresh writes true back; if it is
    // known, the tick goes and the task loses the choice.
    const auto fsBox = [&r, unknownFs](TMethodControl c, bool others, bool fsOk, bool checked) {
        r[c].Enabled = others && fsOk;
        r[c].Checked = others && (fsOk || unknownFs) && checked;
    };
    fsBox(mcCopySummary, localSingle && !encrypt && !compress, xattrs, s.CopySummary);
    fsBox(mcAltStreams, localSingle && !compress, xattrs, s.CopyAltStreams);
    fsBox(mcCopyPerms, localSingle, CarriesPermissions(s.TargetType), s.CopyPermissions);
    r[mcCreationTime] = {localSingle, true, !zip && s.CreationTime};
    r[mcNoAttributes].Shown = localSingle;
    r[mcVerify] = {true, true, s.Verify};
    r[mcDelDir] = {true, true, s.EmptyDirs};
    r[mcDriveId] = {true, s.DestMode == 0 || s.DestMode == 6, false};
    box(mcUseVss, s.SnapshotPossible, s.UseVss);
    box(mcSourceDelete, !r[mcUseVss].Checked, s.DeleteFile);
    box(mcFollowJunction, local && (s.DestMode == 0 || s.DestMode == 6), s.FollowJunctions);
    r[mcReplMode].Shown = local;

    // Synchronisation and security copies
    const bool syncGroup = !zip && !oneDirMany && r.BackupMode == 0;
    const int syncMode = syncGroup ? s.SyncMode : 0;
    r[mcSync] = {syncGroup, true, syncMode != 0};
    r[mcSyncWhen].Enabled = syncGroup && syncMode != 0;
    // Security copies do not need synchronisation. Besides separate files in "Update", layout 4
    // may have them, but not with a MaxZipSize set or over FTP.
    box(mcKeepBak, syncGroup || (s.DestMode == 4 && s.MaxZipSize == 0 && local), s.BakFiles);
    box(mcKeepSync, syncGroup && syncMode != 0, s.SyncFiles);
    const bool recycle
        = syncGroup && local && syncMode != 0 && !r[mcKeepSync].Checked && HasTrash(s.TargetType);
    r[mcSyncRecycle].Enabled = recycle;
    // A destination not reachable now keeps the user's choice for when it is.
    r[mcSyncRecycle].Checked
        = s.UseRecycler && (recycle || (s.TargetType == fsNotAvail && !r[mcKeepSync].Checked));
    r[mcBakName].Enabled = r[mcKeepBak].Checked;
    r[mcSyncName].Enabled = r[mcKeepSync].Checked;
    return r;
}

// Turns the task's flags into the number MethodControls uses: ClearDest with UseArch and ArchBit
// gives 3, with ArchBit alone 1. ClearDest with neither flag gives 0, the same as "Update".
// BuModeCBCloseUp does the reverse.
int BackupModeOfTask(const TTaskData& task)
{
    if (IsZipMode(task.DestMode))
        return 1;
    if (!task.ClearDest)
        return 0;
    return (task.UseArch ? 2 : 0) + (task.ArchBit ? 1 : 0);
}

TMethodSettings::TMethodSettings(TBackupEditor& editor)
    : FEditor(editor)
{
    SetEnvironment({});
}

// An empty function in the environment is replaced by the system's own, so the other methods call
// them without testing. The constructor passes an empty environment for that reason.
void TMethodSettings::SetEnvironment(TMethodEnvironment environment)
{
    FEnv = std::move(environment);
    if (!FEnv.SnapshotPossible)
        FEnv.SnapshotPossible = DefaultSnapshotPossible;
    if (!FEnv.IsAdmin)
        FEnv.IsAdmin = IsAdminUser;
    if (!FEnv.FileSystem)
        FEnv.FileSystem = GetFileSystem;
}

// --- the rules applied

TMethodState TMethodSettings::CurrentState()
{
    // Besides collecting the flags, this call sets FSourceType through SourcesOnOneDrive when
    // there are sources. The snapshot test at the end goes from left to right: the check for an
    // empty list must stay first, since front() needs an entry, and several sources have to share
    // a drive because just the first one's path is asked.
    const TTaskData& t = FEditor.Task();
    TMethodState s;
    s.DestMode = t.DestMode;
    s.Ftp = t.BuFtp;
    s.TargetType = t.TargetType;
    s.SourceCount = int(t.SourceDirs.size());
    s.BackupMode = BackupModeOfTask(t);
    s.SyncMode = t.SyncMode;
    s.MaxZipSize = t.MaxZipSize;
    s.Compress = t.Compress;
    s.CompressAsZip = t.CompressAsZip;
    s.Encrypt = t.Encrypt > 0;
    s.FixPassword = t.FixPassword;
    s.EncryptFilenames = t.EncryptFilenames;
    s.UseArch = t.UseArch;
    s.ArchBit = t.ArchBit;
    s.OnlyArch = t.OnlyArch;
    s.CreationTime = t.CreationTime;
    s.CopyAltStreams = t.CopyAltStreams;
    s.CopySummary = t.CopySummary;
    s.CopyPermissions = t.CopyPermissions;
    s.Verify = t.Verify;
    s.EmptyDirs = t.EmptyDirs;
    s.DeleteFile = t.DeleteFile;
    s.UseVss = t.UseVss;
    s.UseRecycler = t.UseRecycler;
    s.BakFiles = t.BakFiles;
    s.SyncFiles = t.SyncFiles;
    s.FollowJunctions = t.FollowJunctions;
    // Every process here has the system's own bit width.
    s.SnapshotPossible = !t.SourceDirs.empty() && SourcesOnOneDrive()
        && FEnv.SnapshotPossible(t.SourceDirs.front()->SPath) && FEnv.IsAdmin();
    return s;
}

// Runs the rules on the current task and shows the result. With writeBack the effective values go
// into the task as well, so an option that a layout rules out is forgotten, not merely hidden.
// SetSyncMode passes false because its callers may still be changing the task: writing back a
// half-changed state could drop options that the finished one allows.
void TMethodSettings::Refresh(bool writeBack)
{
    TTaskData& t = FEditor.Task();
    FControls = MethodControls(CurrentState());
    const TMethodControls& c = FControls;
    if (!writeBack) {
        if (FView)
            FView->ApplyMethodControls(c, t);
        if (OnControlsApplied)
            OnControlsApplied(c);
        return;
    }
    // The task keeps what the page shows, so that a save writes no option the rules switched off.
    t.ClearDest = c[mcBuModeCB].Enabled && c.BackupMode != 0;
    t.UseArch = c[mcUseArchivCB].Checked;
    t.ArchBit = c[mcResArchivCB].Checked;
    t.OnlyArch = c[mcArchFile].Checked;
    t.Compress = c[mcCompress].Checked;
    if (IsZipMode(t.DestMode))
        t.CompressAsZip = false;
    if (!c[mcEncrypt].Checked && t.Encrypt > 0)
        t.Encrypt = 0;
    t.EncryptFilenames = c[mcEncNames].Checked;
    t.FixPassword = c[mcFixPwd].Checked;
    // Without FixPassword no password may stay in the task; when the rules switch encryption off,
    // the stored password therefore goes as well.
    if (!t.FixPassword)
        t.CryptPwd.clear();
    t.CopySummary = c[mcCopySummary].Checked;
    t.CopyAltStreams = c[mcAltStreams].Checked;
    t.CopyPermissions = c[mcCopyPerms].Checked;
    t.CreationTime = c[mcCreationTime].Checked;
    // Whether a snapshot can be made depends on the machine of the moment (the source mounted,
    // the user's rights): a task opened elsewhere keeps its choice.
    if (c[mcUseVss].Enabled)
        t.UseVss = c[mcUseVss].Checked;
    t.DeleteFile = c[mcSourceDelete].Checked;
    t.FollowJunctions = c[mcFollowJunction].Checked;
    t.BakFiles = c[mcKeepBak].Checked;
    t.SyncFiles = c[mcKeepSync].Checked;
    t.UseRecycler = c[mcSyncRecycle].Checked;
    if (!c[mcSync].Enabled)
        t.SyncMode = 0;
    if (FView)
        FView->ApplyMethodControls(c, t);
    if (OnControlsApplied)
        OnControlsApplied(c);
}

void TMethodSettings::Changed()
{
    if (!Busy())
        FEditor.ChangeEditStatus(esChanged);
}

QPoint TMethodSettings::Pos(TMethodAnchor anchor) const
{
    return FView ? FView->AnchorPos(anchor) : CenterOnMainForm;
}

QPoint TMethodSettings::ProcessGroupPos() const
{
    return FEditor.View().AnchorPos(eaProcessGroup);
}

void TMethodSettings::UpdateMethodControls()
{
    ApplyMethod(true);
}

// Brings the rest of the task in line with a DestMode that is already stored. If the sources do
// not fit the layout, CheckMethodForSources has told the user and the layout falls back to 6
// (archives) or 0 (separate files), the two that it accepts for any set of sources. The flags are
// settled before UpdateOptionControls, whose Refresh works out the controls from them.
void TMethodSettings::ApplyMethod(bool resetBackupMode)
{
    TTaskData& t = FEditor.Task();
    if (!CheckMethodForSources(QString(), QString(), -1)) {
        t.DestMode = IsZipMode(t.DestMode) ? 6 : 0;
        if (FView)
            FView->ShowDestMode(t.DestMode);
    }
    const bool zip = IsZipMode(t.DestMode);
    if (zip || (t.DestMode == 2 && t.SourceDirs.size() > 1))
        SetSyncMode(0);
    // Another layout starts with "Update"; the archive boxes of "Update" stay as they were. The
    // same layout applied again (a source was added or removed) keeps the user's backup mode.
    const bool otherLayout = FAppliedMode >= 0 && t.DestMode != FAppliedMode;
    // FAppliedMode is compared before it is overwritten; a negative value counts as no earlier
    // layout, so nothing is reset then. Example: a click that goes from 0 to 1 with ClearDest set
    // returns the task to "Update" and clears UseArch, ArchBit and OnlyArch.
    FAppliedMode = t.DestMode;
    if (resetBackupMode && otherLayout && t.ClearDest) {
        t.ClearDest = false;
        t.UseArch = t.ArchBit = t.OnlyArch = false;
    }
    if (zip)
        t.ClearDest = false;
    if (t.DestMode >= 5)
        t.BakFiles = false;
    if (zip)
        t.SyncFiles = false;
    UpdateOptionControls();
    FEditor.Destination().UpdateDestInfo();
    Changed();
}

void TMethodSettings::UpdateOptionControls()
{
    TTaskData& t = FEditor.Task();
    FEditor.Destination().ShowLogSummary(_("Log: ") + LogModeText(t.TaskProtMode));
    // Layout 5 uses the root directory's name, and a name that starts with '<' already is left as
    // it is. Example: coming from layout 4 with the name "Backup", UserZipName becomes "Backup"
    // and ZipName the bare root name; going back to 4 puts "Backup" in again.
    if (t.DestMode == 5) {
        if (!t.ZipName.startsWith(u'<')) {
            // Coming from another layout the user's name is kept for the way back; a task read
            // in this layout holds the part after the root directory's name, which stays.
            const bool otherLayout = FZipNameMode >= 0 && FZipNameMode != 5;
            if (otherLayout)
                t.UserZipName = t.ZipName;
            t.ZipName = RootDirName() + (otherLayout ? QString() : StoredZipName(5, t.ZipName));
        }
    } else if (IsZipMode(t.DestMode) && t.ZipName.startsWith(u'<')) {
        t.ZipName = t.UserZipName;
    }
    FZipNameMode = t.DestMode;
    if (FView)
        FView->ShowZipName(t.ZipName);
    ShowZipSizeText();
    Refresh();
}

void TMethodSettings::UpdateOptionAvailability()
{
    Refresh();
}

void TMethodSettings::UpdateProcessControls()
{
    Refresh();
}

void TMethodSettings::UpdateCryptControls()
{
    Refresh();
}

void TMethodSettings::ShowDestMode()
{
    TTaskData& t = FEditor.Task();
    // A number outside 0 to 7 is corrected before the layout is shown or applied: 9 becomes 4, -1
    // becomes 0.
    if (t.DestMode < 0 || t.DestMode > 7)
        t.DestMode = IsZipMode(t.DestMode) ? 4 : 0;
    if (FView)
        FView->ShowDestMode(t.DestMode);
    // As after a click on the radio button.
    const bool busy = FEditor.UpdateBusy;
    // The flag marks the page as being filled, not edited, and gets its earlier value back
    // afterwards. Passing false to ApplyMethod keeps ClearDest and the archive flags of the task
    // even when its layout differs from the one applied before.
    FEditor.UpdateBusy = true;
    ApplyMethod(false);
    FEditor.UpdateBusy = busy;
}

void TMethodSettings::ShowBackupMode()
{
    TTaskData& t = FEditor.Task();
    if (t.ClearDest && !IsZipMode(t.DestMode)) {
        t.ClearDest = t.UseArch || t.ArchBit;
        if (t.ClearDest)
            SetSyncMode(0);
    } else {
        t.ClearDest = false;
    }
    Refresh();
}

// --- synchronisation

int TMethodSettings::SetSyncMode(int value)
{
    // Returns the mode in force afterwards, which is still 0 when the user declines. A value
    // outside 1 to 3 switches synchronisation off together with SyncFiles and UseRecycler.
    // Refresh(false) is used throughout, so callers have to run a writing Refresh themselves where
    // they need one.
    TTaskData& t = FEditor.Task();
    if (value <= 0 || value > 3) {
        t.SyncMode = 0;
        t.SyncFiles = false;
        t.UseRecycler = false;
        Refresh(false);
        return 0;
    }
    // The warning comes when synchronisation goes from off to on while the options page is
    // current. Changing from one mode to another, or setting a mode while another page is current,
    // asks nothing.
    if (t.SyncMode == 0 && FEditor.View().CurrentMainPage() == epOptions) {
        const QString msg
            = _("Enabling synchronization will delete files at your backup directory.\nTo retain "
                "a copy of these files you can check either the option\n\"Security backup on "
                "synchronization\" to rename these files\nto \"<name>.sync.<ext>\" instead of "
                "deleting them or,\nif the destination is on a local drive, the option \"Move "
                "to trash\".\n=> Enable synchronization?");
        if (!ConfirmDialogAt(Pos(maSyncBox), msg)) {
            Refresh(false);
            return t.SyncMode;
        }
    }
    if (FEditor.SelectedIndex() >= 0)
        for (auto& e : t.SourceDirs)
            e->SyncCount = 0;
    t.SyncMode = value;
    Refresh(false);
    return t.SyncMode;
}

void TMethodSettings::cbSyncCloseUp(int index)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    // Refusing to give up source deletion turns the choice into 0: a running synchronisation is
    // then switched off, and otherwise the final Refresh puts the box back.
    if (t.DeleteFile && index != 0) {
        const QString msg = _("Deleting of files at source and synchronization are "
                              "incompatible!")
            + u"\n"_s
            + _("Deleting of files at source will be disabled by the program - continue?");
        if (ConfirmDialogAt(CenterOnMainForm, msg))
            t.DeleteFile = false;
        else
            index = 0;
    }
    if (index >= 1 && index <= 3 && index != t.SyncMode)
        SetSyncMode(index);
    else if (index == 0 && t.SyncMode != 0)
        SetSyncMode(0);
    else
        Refresh();
    FEditor.UpdateTaskCaption();
    Changed();
}

void TMethodSettings::rbSyncClick(bool before)
{
    if (Busy())
        return;
    FEditor.Task().SyncBefore = before;
    Changed();
}

void TMethodSettings::cbSyncRecycleClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().UseRecycler = checked;
    Refresh();
    Changed();
}

// --- sources against the layout

bool TMethodSettings::SourcesOnOneDrive()
{
    // Compares the entries with the first one: the same drive is enough, and failing that the same
    // volume label, ignoring case. An empty drive or label matches nothing. FSourceType is set to
    // the first source's file system on the way, which DstBtnClick uses; with no sources it keeps
    // its old value.
    const TTaskData& t = FEditor.Task();
    if (t.SourceDirs.empty())
        return true;
    const TExtensionList& first = *t.SourceDirs.front();
    FSourceType = FEnv.FileSystem(first.SPath);
    const QString drive = ExtractFileDrive(first.SPath);
    for (size_t i = 1; i < t.SourceDirs.size(); ++i) {
        const TExtensionList& e = *t.SourceDirs[i];
        if (!drive.isEmpty() && SameDirName(drive, ExtractFileDrive(e.SPath)))
            continue;
        if (!first.VName.isEmpty() && first.VName.compare(e.VName, Qt::CaseInsensitive) == 0)
            continue;
        return false;
    }
    return true;
}

// With aNewDir empty the sources are checked against each other, as ApplyMethod needs it.
// Otherwise the new folder is checked against the list, leaving out the entry at aSkipIndex; -1
// leaves out none. A refusal shows its message here, so callers need not show another. Layouts 0
// and 6 pass with every set of sources, and so does an empty list in any layout.
bool TMethodSettings::CheckMethodForSources(const QString& aNewDir, const QString& aVolName,
                                            int aSkipIndex)
{
    const TTaskData& t = FEditor.Task();
    if (t.SourceDirs.empty())
        return true;
    const int n = int(t.SourceDirs.size());
    const auto entry = [&t](int i) -> const TExtensionList& { return *t.SourceDirs[size_t(i)]; };
    const int mode = t.DestMode;
    // Example: /home/a/docs and /mnt/b/docs end in the same name, so layouts 3 and 5 refuse the
    // pair. The comparison regards case: Docs and docs may stand together.
    if (mode == 3 || mode == 5) {
        bool unique = true;
        if (aNewDir.isEmpty()) {
            for (int i = 0; i < n && unique; ++i)
                for (int j = i + 1; j < n && unique; ++j)
                    unique = ExtractLastDir(entry(i).SPath) != ExtractLastDir(entry(j).SPath);
        } else {
            const QString name = ExtractLastDir(aNewDir);
            for (int i = 0; i < n && unique; ++i)
                unique = i == aSkipIndex || ExtractLastDir(entry(i).SPath) != name;
        }
        if (!unique) {
            ErrorDialogAt(ProcessGroupPos(),
                          SafeFormat(_("The selected method \"%s\" requires\nunique names of the "
                                       "last subdirectory of each selected path!"),
                                     {_("Separated by root directory")}));
            return false;
        }
    }
    if (mode == 1 || mode == 2 || mode == 4 || mode == 7) {
        const bool withNew = !aNewDir.isEmpty();
        const QString refDrive = ExtractFileDrive(withNew ? aNewDir : entry(0).SPath);
        const QString refLabel = withNew ? aVolName : entry(0).VName;
        // A new folder is itself the reference, so the loop starts at entry 0; without one, entry
        // 0 is the reference and need not be compared with itself.
        for (int i = withNew ? 0 : 1; i < n; ++i) {
            if (i == aSkipIndex)
                continue;
            const TExtensionList& e = entry(i);
            if (!refDrive.isEmpty() && SameDirName(refDrive, ExtractFileDrive(e.SPath)))
                continue;
            if (!refLabel.isEmpty() && refLabel.compare(e.VName, Qt::CaseInsensitive) == 0)
                continue;
            ErrorDialogAt(
                ProcessGroupPos(),
                SafeFormat(_("If a task contains more than one source drive, you must "
                             "use\neither the method \"%s\" and \"%s\"\nor \"%s\" and \"%s\"!"),
                           {_("Separate files"), _("Separate directories for drives"),
                            _("Zip archive(s)"), _("Separated by drive and subdirectory")}));
            return false;
        }
    }
    return true;
}

int TMethodSettings::GetCryptKeyMode(const QByteArray& actPwd) const
{
    return CryptKeyMode(FEditor.Task().Encrypt, actPwd);
}

void TMethodSettings::ShowDriveIdTexts(const QString& methodHint, const QString& panelText)
{
    if (FView)
        FView->ShowDriveIdTexts(methodHint, panelText);
}

void TMethodSettings::ShowNoCompTypes()
{
    if (!FView)
        return;
    const QStringList& types = FEditor.Task().AktNoComp;
    QStringList shown;
    for (const QString& s : types)
        shown << ExtDisplayText(s);
    FView->ShowNoCompTypes(shown.join(u", "_s));
}

// --- method and processing

void TMethodSettings::MethodPageClick(int mode)
{
    if (Busy() || mode < 0 || mode > 7)
        return;
    TTaskData& t = FEditor.Task();
    if (IsZipMode(mode))
        t.CopySummary = false;
    t.DestMode = mode;
    UpdateMethodControls();
}

void TMethodSettings::MethodRadioClick(int mode)
{
    if (Busy() || mode < 0 || mode > 7)
        return;
    FEditor.Task().DestMode = mode;
    UpdateMethodControls();
}

void TMethodSettings::cbCompressClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    t.Compress = checked;
    t.CompressAsZip = checked && !IsZipMode(t.DestMode) && t.CompressAsZip;
    Refresh();
    Changed();
}

void TMethodSettings::cbZipCompressClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().CompressAsZip = checked;
    UpdateMethodControls();
}

void TMethodSettings::cbCopySummaryClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    t.CopySummary = checked;
    // A copy summary needs separate files, so ticking it in an archive layout moves the task to
    // layout 0. With encryption or compression on, the rules take the tick away again in Refresh.
    if (checked && IsZipMode(t.DestMode)) {
        t.DestMode = 0;
        if (FView)
            FView->ShowDestMode(0);
        UpdateMethodControls();
    }
    UpdateOptionControls();
    Changed();
}

void TMethodSettings::ShowZipSizeText()
{
    if (!FView)
        return;
    const qint64 size = FEditor.Task().MaxZipSize;
    FView->ShowZipSize(size <= 0 ? _("unlimited") : FormatByteSize(size, false, true, QChar()));
}

// Sizes start at 65536 bytes: 65535 and a plain 0 are refused, and "unlimited" is the way to 0. A
// refused text sets 0 too, so it counts as a change when a limit was set before.
void TMethodSettings::SetZipSize(const QString& text)
{
    TTaskData& t = FEditor.Task();
    const qint64 before = t.MaxZipSize;
    const QString s = text.trimmed();
    qint64 size = 0;
    if (s.compare(_("unlimited"), Qt::CaseInsensitive) == 0) {
        t.MaxZipSize = 0;
    } else if (TryStrToByteSize(s, size, QChar()) && size > 65535) {
        t.MaxZipSize = size;
    } else {
        ErrorDialogAt(Pos(maZipSize), _("Invalid size value!"));
        t.MaxZipSize = 0;
        ShowZipSizeText();
    }
    if (t.MaxZipSize != before) {
        Refresh();
        Changed();
    }
}

// In layout 5 the edit holds the program's name, so its text is not stored. Elsewhere UserZipName
// follows the edit, except for a text starting with '<', which would be no use as the name to
// return to from layout 5.
void TMethodSettings::ZipNameEditChange(const QString& text)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    if (t.DestMode == 5)
        return;
    t.ZipName = text;
    if (!text.startsWith(u'<'))
        t.UserZipName = text;
    Changed();
}

// Puts the placeholder in place of the selection. The clamps keep the positions inside the stored
// name: with "Backup", a start of 9 and a length of 4 become 6 and 0, which appends it. In layout
// 5 it follows the root name after a hyphen and replaces an earlier one.
void TMethodSettings::PhZipBtnClick(int selStart, int selLength)
{
    if (!FDialogs)
        return;
    const QString ph = FDialogs->SelectTimePlaceholder(Pos(maPhZipButton));
    if (ph.isEmpty())
        return;
    TTaskData& t = FEditor.Task();
    if (t.DestMode == 5) {
        t.ZipName = RootDirName() + u'-' + ph;
    } else {
        const int start = std::clamp(selStart, 0, int(t.ZipName.size()));
        const int len = std::clamp(selLength, 0, int(t.ZipName.size()) - start);
        t.ZipName = t.ZipName.left(start) + ph + t.ZipName.mid(start + len);
        t.UserZipName = t.ZipName;
    }
    if (FView)
        FView->ShowZipName(t.ZipName);
    FEditor.ChangeEditStatus(esChanged);
}

// --- backup mode and archive bit

void TMethodSettings::BuModeCBCloseUp(int index)
{
    if (Busy() || index < 0 || index > 3)
        return;
    TTaskData& t = FEditor.Task();
    t.UseArch = index == 2 || index == 3;
    t.ArchBit = index == 1 || index == 3;
    t.ClearDest = index != 0;
    if (index != 0)
        t.OnlyArch = false;
    // A clearing mode leaves nothing to synchronise, as the task reader has it.
    if (t.ClearDest && t.SyncMode != 0)
        SetSyncMode(0);
    Refresh();
    Changed();
}

void TMethodSettings::UseArchivCBClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    t.UseArch = checked;
    // Clearing UseArch takes the other two flags with it. In an archive layout ArchBit may be
    // ticked again on its own afterwards.
    if (!checked)
        t.ArchBit = t.OnlyArch = false;
    UpdateOptionControls();
    Changed();
}

void TMethodSettings::ResArchivCBClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().ArchBit = checked;
    UpdateOptionControls();
    Changed();
}

void TMethodSettings::cbArchFileClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().OnlyArch = checked;
    UpdateOptionControls();
    Changed();
}

// --- security copies

void TMethodSettings::KeepBakCBClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().BakFiles = checked;
    Refresh();
    Changed();
}

void TMethodSettings::KeepSyncCBClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    t.SyncFiles = checked;
    // Keeping renamed copies and moving to the trash are alternatives, so ticking this box drops
    // the other choice.
    if (checked)
        t.UseRecycler = false;
    Refresh();
    Changed();
}

void TMethodSettings::BakNameBtnClick()
{
    if (!FDialogs)
        return;
    TTaskData& t = FEditor.Task();
    const TBakOptions options = t.BuFtp ? boFTP : t.DestMode == 4 ? boZip : boDefault;
    if (FDialogs->EditBakSecSettings(options, t.DestMode == 0, t.BakSec))
        FEditor.ChangeEditStatus(esChanged);
}

void TMethodSettings::SyncNameBtnClick()
{
    if (!FDialogs)
        return;
    TTaskData& t = FEditor.Task();
    if (FDialogs->EditSyncSecSettings(t.BuFtp, t.DestMode == 0, t.SyncSec))
        FEditor.ChangeEditStatus(esChanged);
}

// --- encryption

QString TMethodSettings::FixedPasswordNote()
{
    return _("The fixed password is kept in the task file in a hidden form only: anyone who can "
             "read the task file and has this program can recover it. The task file is made "
             "readable by you alone; keep it and its copies private. Without a fixed password "
             "the password is asked for at each run and never stored.");
}

bool TMethodSettings::ConfirmCurrentPassword(const QString& question)
{
    const TTaskData& t = FEditor.Task();
    TPasswordRequest request;
    request.Pos = Pos(maPasswordButton);
    request.Title = _("Use fixed password");
    request.Prompt = question + u"\n"_s + _("Type the current password to confirm the change!");
    QString typed;
    if (Prompts().Password(request, typed) != mrOk)
        return false;
    const bool ok = typed == t.CryptPwd;
    typed.fill(QChar(0));
    if (!ok)
        ErrorDialogAt(request.Pos, _("The entered password is invalid!"));
    return ok;
}

void TMethodSettings::cbEncryptClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    if (!checked && !t.CryptPwd.isEmpty()) {
        if (!ConfirmDialogAt(Pos(maPasswordButton),
                             _("Do you really want to disable the encryption?"))) {
            Refresh();
            return;
        }
        t.CryptPwd.fill(QChar(0));
        t.CryptPwd.clear();
        t.FixPassword = false;
    }
    // The key length chosen is kept for switching the encryption on again.
    if (!checked && t.Encrypt > 0)
        FKeyChoice = t.Encrypt;
    // FKeyChoice brings back the key length used before: a task with 3 that is switched off and on
    // again has 3. rbEncClick changes it even while encryption is off.
    t.Encrypt = checked ? FKeyChoice : 0;
    if (t.BuFtp && t.Encrypt > 0 && t.Compress && t.CompareMode > 1)
        t.CompareMode = 0;
    // EncChg tells whether the on-off state differs from LastCrypt, and is false without
    // CompressAsZip. Example: LastCrypt 0 and Encrypt 2 give true; switching encryption off again
    // gives false. The key length plays no part.
    t.EncChg = t.CompressAsZip ? (t.Encrypt != 0) != (t.LastCrypt != 0) : false;
    Refresh();
    Changed();
}

void TMethodSettings::rbEncClick(int encrypt)
{
    if (Busy() || encrypt < 1 || encrypt > 3)
        return;
    FKeyChoice = encrypt;
    TTaskData& t = FEditor.Task();
    if (t.Encrypt > 0)
        t.Encrypt = encrypt;
    Changed();
}

void TMethodSettings::cbEncNamesClick(bool checked)
{
    if (Busy())
        return;
    FEditor.Task().EncryptFilenames = checked;
    Refresh();
    Changed();
}

// A stored password is asked for before a new one can be entered. An empty or cancelled entry
// leaves the task as it was; a new one also switches FixPassword on, since Refresh would otherwise
// clear it.
void TMethodSettings::btnCryptPasswordClick()
{
    TTaskData& t = FEditor.Task();
    if (!t.CryptPwd.isEmpty()
        && !ConfirmCurrentPassword(_("Do you really want to change the password?")))
        return;
    if (!FDialogs)
        return;
    QString pwd;
    if (!FDialogs->NewPassword(Pos(maPasswordButton), _("File encryption"), pwd,
                               ProgramSettings.OtherSettings.MinPwdLength))
        return;
    if (pwd.isEmpty())
        return;
    t.CryptPwd = pwd;
    t.FixPassword = true;
    pwd.fill(QChar(0));
    Refresh();
    FEditor.ChangeEditStatus(esChanged);
}

// With a password stored, the current one has to be typed before the box may change. Ticking a box
// that was off asks for a new password, and a cancelled or empty entry leaves it off. The password
// held before is replaced in either direction.
void TMethodSettings::cbFixPwdClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    const bool buttonEnabled = t.FixPassword;
    if (!t.CryptPwd.isEmpty()
        && !ConfirmCurrentPassword(_("Do you really want to remove the password?"))) {
        // The box returns to its state.
        Refresh();
        return;
    }
    QString pwd;
    bool fix = checked;
    if (checked && !buttonEnabled) {
        if (!FDialogs
            || !FDialogs->NewPassword(Pos(maPasswordButton), _("File encryption"), pwd,
                                      ProgramSettings.OtherSettings.MinPwdLength)
            || pwd.isEmpty())
            fix = false;
    }
    t.CryptPwd.fill(QChar(0));
    t.CryptPwd = fix ? pwd : QString();
    pwd.fill(QChar(0));
    t.FixPassword = fix;
    Refresh();
    Changed();
}

// --- account and comparison

void TMethodSettings::btnAccountClick()
{
    if (!FDialogs)
        return;
    TTaskData& t = FEditor.Task();
    if (FDialogs->EditAccount(_("Data backup"),
                              _("User account for connection to") + u"\n"_s + t.Destination,
                              t.UserAccount, t.UserPwd))
        FEditor.ChangeEditStatus(esChanged);
}

void TMethodSettings::DstBtnClick()
{
    if (!FDialogs)
        return;
    TTaskData& t = FEditor.Task();
    bool dlSt;
    // With bit 2 of DstIgnore set, the starting value for the dialog is derived: true when the
    // file systems differ and one of them is FAT or exFAT, so FAT to exFAT gives true and FAT to
    // FAT false. SourcesOnOneDrive is called for FSourceType; its answer is not needed.
    if ((t.DstIgnore & 2) != 0) {
        SourcesOnOneDrive();
        const auto fat = [](TFileSystem fs) { return fs == fsExtFat || fs == fsFat; };
        dlSt = FSourceType != t.TargetType && (fat(FSourceType) || fat(t.TargetType));
    } else {
        dlSt = (t.DstIgnore & 1) != 0;
    }
    const bool noSzComp = t.BuFtp && (t.Compress || t.Encrypt > 0);
    if (FDialogs->EditCompareSettings(Pos(maCompareButton), noSzComp, t.CompareMode, t.DeltaTime,
                                      dlSt)) {
        // Storing 1 or 0 removes bit 2, so the next call takes the user's choice instead of
        // deriving one.
        t.DstIgnore = dlSt ? 1 : 0;
        FEditor.ChangeEditStatus(esChanged);
    }
}

// --- snapshots, source deletion, plain boxes

void TMethodSettings::cbUseVssClick(bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    t.UseVss = checked;
    if (checked)
        t.DeleteFile = false;
    Refresh();
    Changed();
}

// FInSourceDelete blocks a second entry while the dialogs are open or Refresh sets the box. When
// the settings page is not the current one, a click does not count as a choice, and Refresh puts
// the box back to the task's value.
void TMethodSettings::cbSourceDeleteClick(bool checked)
{
    if (Busy() || FInSourceDelete)
        return;
    TTaskData& t = FEditor.Task();
    if (FEditor.View().CurrentMainPage() != epSettings) {
        Refresh();
        return;
    }
    FInSourceDelete = true;
    if (checked) {
        // A copy, so that the dialog's answer reaches the task after both questions are accepted
        // and not before.
        qint32 delDirs = t.DelSourceDelDir;
        bool ok = FDialogs
            && FDialogs->ConfirmSourceDelete(FView ? FView->EditorCaption() : QString(), delDirs);
        if (ok && t.SyncMode != 0) {
            const QString msg = _("Deleting of files at source and synchronization are "
                                  "incompatible!")
                + u"\n"_s + _("Synchronization will be disabled by the program - continue?");
            ok = ConfirmDialogAt(CenterOnMainForm, msg);
        }
        if (ok) {
            t.DeleteFile = true;
            t.DelSourceDelDir = delDirs;
            t.Verify = true;
            SetSyncMode(0);
            FEditor.UpdateTaskCaption();
        } else {
            t.DeleteFile = false;
            t.DelSourceDelDir = 0;
        }
    } else {
        t.DeleteFile = false;
    }
    Refresh();
    FInSourceDelete = false;
    Changed();
}

void TMethodSettings::OptionBoxClick(TMethodControl box, bool checked)
{
    if (Busy())
        return;
    TTaskData& t = FEditor.Task();
    switch (box) {
    case mcCreationTime:
        t.CreationTime = checked;
        break;
    case mcAltStreams:
        t.CopyAltStreams = checked;
        break;
    case mcCopyPerms:
        t.CopyPermissions = checked;
        break;
    case mcVerify:
        t.Verify = checked;
        break;
    case mcDelDir:
        t.EmptyDirs = checked;
        break;
    // A box not listed here changes nothing and does not mark the task.
    default:
        return;
    }
    Refresh();
    Changed();
}

} // namespace qv
