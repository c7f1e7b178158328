/*
 * Looks for the first password a run would have to prompt for and turns a quiet run away before it
 * could block there. CheckRunPasswords takes the case from MissingRunPassword, words it through
 * MissingPasswordText and puts it into the run log, the exit code and, when enabled, the event
 * log.
 */
#include "engine/RunPasswords.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"

using namespace Qt::StringLiterals;

namespace qv {

TMissingPassword MissingRunPassword(const TTaskData& task)
{
    // A stored CryptPwd counts only together with FixPassword; with either one missing the run
    // would ask.
    if (task.Encrypt > 0 && (!task.FixPassword || task.CryptPwd.isEmpty()))
        return mpEncryption;
    if (task.BuFtp) {
        // Without a user name the run logs in as "anonymous" and asks nothing.
        const TFtpParams& ftp = task.FtpPar;
        if (!ftp.Username.isEmpty() && ftp.Password.isEmpty())
            return mpFtpServer;
        // Reached only when the server lacks nothing; Mode 0 skips the proxy even if a proxy user
        // name is stored.
        if (ftp.Proxy.Mode != 0 && !ftp.Proxy.Username.isEmpty() && ftp.Proxy.Password.isEmpty())
            return mpFtpProxy;
    }
    return mpNone;
}

QString MissingPasswordText(TMissingPassword missing)
{
    switch (missing) {
    case mpEncryption:
        return _("No stored encryption password for a run without prompts");
    case mpFtpServer:
        return _("No stored password of the FTP server for a run without prompts");
    case mpFtpProxy:
        return _("No stored password of the FTP proxy server for a run without prompts");
    default:
        return QString();
    }
}

bool CheckRunPasswords(const TTaskData& task, int nr, const QString& taskPath,
                       TInteraction interAct, TRunLog& log, TMainWindowServices& mainWindow)
{
    // A mode that is not quiet passes unchecked, since the run can ask later.
    if (!IsQuietMode(interAct))
        return true;
    const TMissingPassword missing = MissingRunPassword(task);
    if (missing == mpNone)
        return true;
    const QString error = _("Invalid task configuration") + u": "_s + taskPath;
    const QString reason = MissingPasswordText(missing);
    log.WriteToLog(1, u"  *** "_s + error);
    log.WriteToLog(1, u"      "_s + reason);
    mainWindow.SetExitCode(exInvalidTask, nr);
    if (mainWindow.EventLogEnabled())
        WriteProgramEvent(EventBackupFailed, {error + u" ("_s + reason + u')'});
    return false;
}

} // namespace qv
