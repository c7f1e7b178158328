/*
 * Lets the user pick a directory on an FTP server from a tree that is read level by level over one
 * open connection. Execute sets up the client, asks for a password if none was given, connects,
 * fills the first level and then runs the dialog modally. While it runs, Expanded and DirUp send
 * further requests through the same client. ReadChildren lists whatever directory the server is in
 * when it reads the root, so the session has to stand at FRoot between two reads. FFilling blocks
 * expand signals while the code itself changes the tree.
 */
#include "task/ui/FtpDirDlg.h"

#include "base/Prompts.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/StatWind.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "services/FtpPaths.h"
#include "task/FtpConnect.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The depth is stored in the node when it is created, 0 for the root, so that Expanded can tell
// ReadChildren whether it has to change the directory first.
constexpr int DepthRole = Qt::UserRole;
constexpr int TransferTimeout = 60000;

QString FtpConnectionTitle()
{
    return _("FTP connection");
}

QString SearchingText()
{
    return _("Searching for directories");
}

// Directory names in alphabetical order, whatever their case.
class TDirItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Names that differ only in case still need a fixed order: "Docs" and "docs" compare as 0 in
    // the first step, and the case-sensitive step then puts "Docs" first.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int order = text(0).compare(other.text(0), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : text(0) < other.text(0);
    }
};

// A node not read yet holds one empty child, so that it shows an expand button.
void AddDummyChild(QTreeWidgetItem* node)
{
    node->addChild(new QTreeWidgetItem);
}

} // namespace

TFtpDirDialog::TFtpDirDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"folder-up"_s}, parent)
{
    setWindowTitle(_("Select FTP subdirectory"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);

    edBaseDir = new QLineEdit(this);
    edBaseDir->setObjectName(u"edBaseDir"_s);
    edBaseDir->setReadOnly(true);
    // The labelled fields have their label as hint, for F11.
    edBaseDir->setToolTip(_("Root directory on FTP server"));
    btnDirUp = NewButton(QString(), u"folder-up"_s, this);
    btnDirUp->setObjectName(u"btnDirUp"_s);
    btnDirUp->setToolTip(_("One directory up"));
    tvSubDirs = new QTreeWidget(this);
    tvSubDirs->setObjectName(u"tvSubDirs"_s);
    tvSubDirs->setHeaderHidden(true);
    tvSubDirs->setColumnCount(1);
    tvSubDirs->setToolTip(_("Subdirectories:"));
    tvSubDirs->setMinimumSize(ScaleToFormPpi(320, this), ScaleToFormPpi(260, this));
    edSubDir = new QLineEdit(this);
    edSubDir->setObjectName(u"edSubDir"_s);
    edSubDir->setReadOnly(true);
    edSubDir->setToolTip(_("Selected subdirectory:"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gap / 2);
    grid->addWidget(NewBuddyLabel(_("Root directory on FTP server"), edBaseDir, this), 0, 0, 1, 2);
    grid->addWidget(edBaseDir, 1, 0);
    grid->addWidget(btnDirUp, 1, 1);
    grid->addWidget(NewBuddyLabel(_("Subdirectories:"), tvSubDirs, this), 2, 0, 1, 2);
    grid->addWidget(tvSubDirs, 3, 0, 1, 2);
    grid->addWidget(NewBuddyLabel(_("Selected subdirectory:"), edSubDir, this), 4, 0, 1, 2);
    grid->addWidget(edSubDir, 5, 0, 1, 2);
    grid->setRowStretch(3, 1);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addLayout(grid, 1);
    main->addSpacing(gap / 2);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));

    connect(tvSubDirs, &QTreeWidget::itemExpanded, this, &TFtpDirDialog::Expanded);
    connect(tvSubDirs, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    });
    // The signal also passes the previous item, which is not needed here. Without a current item
    // the field is emptied, so Execute does not return a path that is no longer selected.
    connect(tvSubDirs, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        edSubDir->setText(node ? NodePath(node) : QString());
    });
    connect(btnDirUp, &QPushButton::clicked, this, &TFtpDirDialog::DirUp);
}

// Walks from the node up to the root and puts each name in front. For b below a below the root
// /pub the path grows from "b" to "a/b" to "/pub/a/b".
QString TFtpDirDialog::NodePath(const QTreeWidgetItem* node) const
{
    QString path;
    for (; node; node = node->parent())
        path = path.isEmpty() ? node->text(0) : IncludeTrailingSlash(node->text(0)) + path;
    return path;
}

void TFtpDirDialog::ShowBaseDir()
{
    // The scheme follows the connection in use, also after moving up.
    QString url = FSecure ? u"ftps://"_s : u"ftp://"_s;
    // Square brackets keep the colons of an IPv6 address apart from the colon before the port.
    url += FUseIPv6 ? u'[' + FHost + u']' : FHost;
    edBaseDir->setText(url + u':' + QString::number(FPort) + IncludeLeadingSlash(FRoot));
}

// Adds one child for each directory the server lists. The caller must have removed the old
// children, as nothing here looks for duplicates. A directory that can't be entered or listed
// simply gets no children.
void TFtpDirDialog::ReadChildren(QTreeWidgetItem* node, int depth)
{
    QString saved;
    if (!FTP->ReadCurrentDir(saved))
        saved.clear();
    // The root is read without a change of directory, because the connection already stands there.
    // Deeper nodes are entered by their full path.
    const bool entered = depth == 0 || FTP->ChangeToDir(NodePath(node));
    TDirectoryList dirs;
    if (entered) {
        ++FListReads;
        if (FTP->GetDirList(dirs)) {
            tvSubDirs->setUpdatesEnabled(false);
            const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
            for (int i = 0; i < dirs.Count(); ++i) {
                auto* child = new TDirItem(node, {dirs.Strings(i)});
                child->setData(0, DepthRole, depth + 1);
                child->setIcon(0, closed);
                AddDummyChild(child);
            }
            tvSubDirs->setUpdatesEnabled(true);
        }
    }
    // Goes back to where the session was. If the root is collapsed and expanded again, it is read
    // with depth 0, which would otherwise list the subdirectory visited last.
    if (depth != 0 && !saved.isEmpty())
        FTP->ChangeToDir(saved);
}

void TFtpDirDialog::FillTree()
{
    // Keeps setExpanded below from calling Expanded, which would throw away the level just read
    // and ask the server for it again.
    FFilling = true;
    tvSubDirs->clear();
    auto* root = new TDirItem(tvSubDirs, {FRoot});
    root->setData(0, DepthRole, 0);
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    try {
        ReadChildren(root, 0);
    } catch (const std::exception& e) {
        // What was read so far stays.
        qWarning("Reading the FTP directories stopped: %s", e.what());
    }
    tvSubDirs->sortItems(0, Qt::AscendingOrder);
    root->setExpanded(true);
    // Making the root current also fills edSubDir, so OK without a further choice returns the root
    // directory.
    tvSubDirs->setCurrentItem(root);
    FFilling = false;
}

// Runs at each expansion, also of a node that was read before, so collapsing and expanding a node
// refreshes it. The old children, or the dummy child, go first.
void TFtpDirDialog::Expanded(QTreeWidgetItem* node)
{
    if (FFilling || !FTP)
        return;
    FFilling = true;
    qDeleteAll(node->takeChildren());
    // An exception must not leave a slot that Qt's event loop has called, so it ends here with a
    // log line.
    try {
        ReadChildren(node, node->data(0, DepthRole).toInt());
    } catch (const std::exception& e) {
        qWarning("Reading the FTP directories stopped: %s", e.what());
    }
    tvSubDirs->sortItems(0, Qt::AscendingOrder);
    // The dummy child is gone by now. An empty directory therefore loses its expand button and
    // keeps the closed icon.
    node->setIcon(0,
                  style()->standardIcon(node->childCount() > 0 ? QStyle::SP_DirOpenIcon
                                                               : QStyle::SP_DirClosedIcon));
    tvSubDirs->scrollToItem(node);
    FFilling = false;
}

void TFtpDirDialog::DirUp()
{
    if (!FTP)
        return;
    // When no parent is left, the root of the server is used.
    QString parent = ExtractFtpParentDir(ExcludeTrailingSlash(FRoot));
    if (parent.isEmpty())
        parent = u"/"_s;
    // The server moves first. FRoot and the tree change only after it has accepted, since
    // ReadChildren lists the server's current directory under the name in FRoot.
    if (!FTP->SetRemoteDir(parent))
        return;
    FRoot = parent;
    StatusWindow().ShowStatus(CenterOnMainForm, FtpConnectionTitle(), SearchingText(), false, 0);
    // Lets the status window paint before the reads block the event loop.
    QApplication::processEvents();
    FillTree();
    StatusWindow().close();
    ShowBaseDir();
}

// Sets subDir only on OK; a cancelled prompt, a failed connection and Cancel leave it as it was.
// The client settings must be complete before DoConnect.
bool TFtpDirDialog::Execute(const TFtpDirRequest& request, QString& subDir)
{
    const TCertInfos& certs = request.CertInfos;
    FTP = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile,
                                    certs.KeyFile, certs.Password);
    FTP->SetSecureTransfer(request.SecureMode);
    FTP->Host = request.Host;
    FTP->Port = request.Port;
    FTP->Username = request.Username;
    FTP->Passive = request.Passive;
    FTP->ForceUtf8 = request.Utf8;
    FTP->UseIPv6 = request.UseIPv6;
    FTP->UseHost = false;
    FTP->SetLogname(request.LogName);
    FTP->SetWriteLogFile(!request.LogName.isEmpty());
    FTP->ReadTimeout = TransferTimeout;
    FTP->VerifyPeerMode = request.CertVerify;
    FTP->PeerFingerprint = request.Fingerprint;
    FTP->OnConfirmCert = [](const TCerticateInfo& info) { return ConfirmCertificate(info); };
    FHost = request.Host;
    FPort = request.Port;
    FUseIPv6 = request.UseIPv6;
    FSecure = request.SecureMode > 0;
    FRoot = IncludeLeadingSlash(request.Directory);
    ShowBaseDir();

    bool result = false;
    // A copy, so that a password typed at the prompt serves this connection and the request stays
    // unchanged.
    QString password = request.Password;
    // A cancelled password prompt is the user's choice, no failure to report.
    if (!password.isEmpty()
        || AskFtpConnectPassword(request.Host, request.Port, request.Username, false, password)) {
        StatusWindow().ShowStatus(CenterOnMainForm, FtpConnectionTitle(),
                                  _("Trying to connect to FTP server") + u": "_s + request.Host,
                                  false, 0);
        QApplication::processEvents();
        FTP->Password = TSecretText(password);
        bool connected = FTP->DoConnect(1, true);
        if (connected) {
            // Missing levels are made, so that the tree starts at the directory of the settings.
            FTP->SetRemoteDir(request.Directory);
            // The directory reported after the change replaces the requested text, so that the
            // root node names the place that is really listed. The fallbacks are the client's own
            // record and then "/".
            const QString current = FTP->GetCurrentDir();
            FRoot = current.isEmpty() ? FTP->CurrentDir() : current;
            if (FRoot.isEmpty())
                FRoot = u"/"_s;
            ShowBaseDir();
            StatusWindow().SetStatus(SearchingText());
            FillTree();
            StatusWindow().close();
            // The connection stays open while the dialog runs, because expanding nodes and moving
            // up need it.
            if (ExecModal() == mrOk) {
                subDir = edSubDir->text();
                result = true;
            }
            FTP->Disconnect();
        } else {
            StatusWindow().close();
            ErrorDialog(_("Connection to FTP server failed") + u"\r\n"_s + FTP->IndyError());
        }
    }
    // Must come after IndyError has been read. From here on Expanded and DirUp do nothing, as both
    // check the pointer.
    FTP.reset();
    return result;
}

bool SelectFtpDir(const TFtpDirRequest& request, QString& subDir)
{
    TFtpDirDialog dialog;
    return dialog.Execute(request, subDir);
}

} // namespace qv
