// The confirmation a restore or cleanup run asks for before it writes or deletes anything: the
// viewer shows the run's transfer list and lets the user change its selection. The windows
// install the viewer; without them the request is logged and answered No.
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

class TFileTransferList;

enum TConfMode : int { cmRestore = 0, cmRestoreZip = 1, cmCleanupFiles = 2, cmCleanUpDirs = 3 };
// What the file list's context menu offers.
enum TContextMode : int { cmNone = 0, cmView = 1, cmAll = 2 };

struct TConfirmRequest
{
    TConfMode CMode = cmRestore;
    TContextMode ContextMode = cmNone;
    QString Taskname;
    QString Source;
    QString sDest;
    QString sAlter; // "Mode: …"
    QString sTypen; // "Age: …"
    QString sFilter; // "Filter: …"
    QByteArray ACryptPwd;
    int AKeyMode = 0;
    bool ShowEmpty = false;
    int Anzahl = 0; // entries the scan found; 0 shows the no-match box
};

class TConfirmService
{
public:
    virtual ~TConfirmService() = default;
    // True when the user confirmed with at least one entry selected; the list's selection
    // flags are then what the run processes.
    virtual bool Execute(const TConfirmRequest& request, TFileTransferList& AFileList) = 0;
};

// Not owned; null returns to the default (logged, answered No).
void SetConfirmService(TConfirmService* service);
TConfirmService& ConfirmService();

bool ConfirmFileSelection(const TConfirmRequest& request, TFileTransferList& AFileList);

} // namespace qv
