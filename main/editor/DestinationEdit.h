// The destination panel's logic: a local or network folder (also in the volume-label form) or
// an FTP server, the folder picker, placeholders, the destination history and its text menu,
// the destination information and the drive identifier.
#pragma once

#include "editor/BackupEditor.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

struct TFtpParams;

// The pages of the destination panel.
enum TDestPage : int { dpWin = 0, dpFtp = 1 };

// Places of the destination panel (and its neighbours) at which its dialogs appear.
enum TDestAnchor : int {
    daToolsBottomLeft, // the bottom-left corner of btnDestTools
    daToolsBottomRight, // the bottom-right corner of btnDestTools
    daBoxBottomLeft, // just below the bottom-left corner of BuZiel
    daDriveId, // the bottom-right corner of the drive-identifier panel
    daPhPathBtn, // the bottom-right corner of the placeholder button beside edFolder
};

// How many entries of the destination history the box's drop-down list shows at a time; it
// holds, and the ini keeps, up to MaxDestHistory.
inline constexpr int DestHistoryShown = 8;

// What the destination logic asks of the panel.
class TDestinationView
{
public:
    virtual ~TDestinationView() = default;

    virtual TDestPage DestPage() const = 0;
    // The page of pcDest, and btnDestDir's image and hint for it.
    virtual void ShowDestPage(TDestPage page) = 0;
    // The radio buttons, without running their handlers.
    virtual void CheckDestKind(bool ftp) = 0;
    // edtFtp.
    virtual void ShowFtpText(const QString& text) = 0;
    // The text of BuZiel; setting it runs no change handler.
    virtual QString DestText() const = 0;
    virtual void SetDestText(const QString& text) = 0;
    // The caret of BuZiel put at Pos (0-based).
    virtual void SetDestCaret(int pos) = 0;
    virtual void FocusDest() = 0;
    // The items of BuZiel with item Selected chosen (-1: the text stays).
    virtual void ShowDestHistory(const QStringList& items, int selected) = 0;
    virtual QStringList DestHistory() const = 0;
    virtual void SetDestHint(const QString& hint) = 0;
    // The helper items for a local destination shown (and "FTP connection" hidden), or the
    // other way round.
    virtual void ShowLocalDestItems(bool local) = 0;
    // paTaskLog.
    virtual void ShowLogSummary(const QString& text) = 0;
    virtual QPoint DestAnchorPos(TDestAnchor anchor) const = 0;
};

// The folder field of the directory tools page for the path placeholders.
class TFolderFieldView
{
public:
    virtual ~TFolderFieldView() = default;
    virtual int SelectedTreeFolders() const = 0;
    // The selection of edFolder replaced by Text (inserted at the caret when nothing is
    // selected).
    virtual void ReplaceFolderSelection(const QString& text) = 0;
    virtual void SetFolderText(const QString& text) = 0;
    virtual void ClearTreeSelection() = 0;
};

// The dialogs the destination panel opens.
class TDestinationDialogs
{
public:
    virtual ~TDestinationDialogs() = default;
    // The FTP settings dialog of a backup on page APage; true when confirmed.
    virtual bool EditFtpSettings(TFtpParams& aFtpPar, int aPage) = 0;
    // The shared folder picker; true with Dir the chosen folder.
    virtual bool BrowseDirectory(const QString& title, bool hidden, bool fileView,
                                 const QString& homeDir, QString& dir)
        = 0;
    // The placeholder dialog with the date and time placeholders, or with the path ones;
    // empty for none.
    virtual QString SelectPlaceholder(QPoint pos, bool pathPlaceholders) = 0;
    // The text dialog; true on OK with Text the entry.
    virtual bool EnterText(QPoint pos, const QString& title, const QString& desc, QString& text)
        = 0;
    // The list dialog in which entries can be removed but not edited; true on OK.
    virtual bool PruneList(QPoint pos, const QString& title, const QString& desc, QStringList& list)
        = 0;
};

// The result of a free-space query: its success, the free and the total bytes.
using TDestSpaceEnd = std::function<void(bool success, qint64 nFree, qint64 nTotal)>;
// Starts the free-space query of Path (OnEnd on the main thread); the call it returns abandons
// it.
using TDestSpaceQuery
    = std::function<std::function<void()>(const QString& path, TDestSpaceEnd onEnd)>;

class TDestinationEdit
{
public:
    explicit TDestinationEdit(TBackupEditor& editor);
    ~TDestinationEdit();
    TDestinationEdit(const TDestinationEdit&) = delete;
    TDestinationEdit& operator=(const TDestinationEdit&) = delete;

    // Not owned; null: none (the calls then only change the task).
    void SetView(TDestinationView* view);
    void SetDialogs(TDestinationDialogs* dialogs);
    void SetFolderField(TFolderFieldView* field);
    // The free-space query of a destination on a server; by default a thread of its own, so
    // the hint never waits for an unreachable share.
    TDestSpaceQuery StartFreeSpaceQuery;

    // Switches between the folder (FtpPage false) and the FTP page; false when the FTP
    // settings were cancelled.
    bool SwitchDestinationPage(bool ftpPage, bool askFtp);
    // The page that fits the destination kind, the dependent options and the destination hint.
    void UpdateDestInfo();
    // The drive identifier in the hints and on its panel.
    void ShowDriveId();
    // The task reader's destination and FTP address.
    void AddDestinationHistory(const QString& dest);
    void ShowFtpAddress(const QString& url);
    // Edits the drive identifier.
    void paDriveIdClick();
    // The log summary label of the destination panel ("Log: " and the log options' text).
    void ShowLogSummary(const QString& text);

    // --- the handlers of the panel
    void rbWinClick();
    void rbFtpClick();
    void btnDestDirClick();
    void btnVolumeClick();
    void pmiPlaceholderClick();
    void PhPathBtnClick();
    // Caret tracking of BuZiel (Caret 0-based).
    void BuZielEnter();
    void BuZielExit(int caret);
    void BuZielKeyUp(int caret);
    // An entry of the history chosen (-1: none).
    void BuZielCloseUp(int index);
    // The text of BuZiel changed by the user (typing or the text menu).
    void BuZielChange(bool fromMenu);
    void itmClearListClick();
    void itmEditItemClick();

    // --- the destination history (the box's items; without a panel a list of its own).
    QStringList History() const;
    void SetHistory(const QStringList& history);
    // The caret position remembered for a placeholder (0: the end).
    int Tag = 0;

private:
    void ChangeBufferSize(int from, int to);
    void AbandonFreeSpaceQuery();
    void ShowHistory(const QStringList& history, int selected);
    void SetDestination(const QString& text);
    void Changed();

    TBackupEditor& FEditor;
    TDestinationView* FView = nullptr;
    TDestinationDialogs* FDialogs = nullptr;
    TFolderFieldView* FField = nullptr;
    QStringList FHistory;
    // Dropped by a query's result once the hint moved on or the editor went.
    std::shared_ptr<int> FQueryToken;
    std::function<void()> FAbandonQuery;
};

} // namespace qv
