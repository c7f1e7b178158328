// Picking a remote directory from the tree of an FTP server, read on demand.
#pragma once

#include "controls/ProgramDialog.h"
#include "services/ExtFtp.h"

#include <memory>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

// What the picker connects with: the values being edited in the settings window.
struct TFtpDirRequest
{
    QString Host;
    QString Username;
    // The remote directory of the settings: created when missing, shown as the tree's root.
    QString Directory;
    QString Password;
    int Port = 21;
    TCertInfos CertInfos;
    int SecureMode = 0;
    // The protocol log; none when empty.
    QString LogName;
    bool Passive = true;
    bool Utf8 = false;
    bool UseIPv6 = false;
    int CertVerify = pvAuthorities;
    QString Fingerprint;
};

// "Select FTP subdirectory": connects, shows the tree below the remote directory and reads
// each level when it is expanded. The client lives only for one Execute.
class TFtpDirDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TFtpDirDialog(QWidget* parent = nullptr);

    // True when the user confirmed a directory, which is then in SubDir. A failed connection
    // shows "Connection to FTP server failed" and gives false.
    bool Execute(const TFtpDirRequest& request, QString& subDir);

    QTreeWidget* tvSubDirs;
    QLineEdit* edBaseDir;
    QLineEdit* edSubDir;
    TNvButton* btnDirUp;
    TNvButton* btnOk;
    TNvButton* btnCancel;

    // The remote path of a node: the texts of its ancestors joined by "/", from the root.
    QString NodePath(const QTreeWidgetItem* node) const;
    // The tree's root.
    QString Root() const { return FRoot; }
    void DirUp();
    // How often the server was asked for a directory list, for the tests.
    int ListReads() const { return FListReads; }

private:
    void FillTree();
    void ReadChildren(QTreeWidgetItem* node, int depth);
    void Expanded(QTreeWidgetItem* node);
    void ShowBaseDir();

    std::unique_ptr<TExtFtp> FTP;
    QString FRoot;
    QString FHost;
    int FPort = 21;
    bool FUseIPv6 = false;
    bool FSecure = false;
    int FListReads = 0;
    bool FFilling = false;
};

bool SelectFtpDir(const TFtpDirRequest& request, QString& subDir);

} // namespace qv
