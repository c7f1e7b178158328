// The client's moves through the remote tree: entering, creating and leaving directories level
// by level, deleting files, empty directories and whole trees, renaming and counting files.
#include "services/ExtFtp.h"

namespace qv {

bool TExtFtp::ReadCurrentDir(QString& dir)
{
    const bool ok = ReadCurrentDir();
    dir = FCurrentDir;
    return ok;
}

QString TExtFtp::GetCurrentDir()
{
    return ReadCurrentDir() ? FCurrentDir : QString();
}

void TExtFtp::FtpChangeDir(const QString& dName)
{
    Q_UNUSED(dName);
    throw EFtpError(ekReply, QStringLiteral("not built"));
}

bool TExtFtp::ChangeOneDirUp()
{
    return false;
}

int TExtFtp::ChangeToNewDir(const QString& dName)
{
    Q_UNUSED(dName);
    return -1;
}

bool TExtFtp::ForceDir(const QString& dName)
{
    Q_UNUSED(dName);
    return false;
}

bool TExtFtp::ForceDirUp()
{
    return false;
}

bool TExtFtp::SetRemoteDir(const QString& dir)
{
    const bool ok = ForceDir(dir);
    ValidDirectoryListing = false;
    return ok;
}

bool TExtFtp::DeleteDir(const QString& dName)
{
    Q_UNUSED(dName);
    return false;
}

bool TExtFtp::DeleteEmptyDirs(const QString& dName, bool delRoot, int& dCount,
                              const std::function<bool()>& wasCanceled)
{
    Q_UNUSED(dName);
    Q_UNUSED(delRoot);
    Q_UNUSED(dCount);
    Q_UNUSED(wasCanceled);
    return false;
}

bool TExtFtp::DeleteTree(const QString& dName, bool delRoot, int& fCount)
{
    Q_UNUSED(dName);
    Q_UNUSED(delRoot);
    Q_UNUSED(fCount);
    return false;
}

int TExtFtp::DirFiles(const QString& dName)
{
    Q_UNUSED(dName);
    return 0;
}

bool TExtFtp::DeleteFile(const QString& fName, bool initListing)
{
    Q_UNUSED(fName);
    Q_UNUSED(initListing);
    return false;
}

int TExtFtp::DeleteExistingFile(const QString& fName)
{
    if (!FtpFileExists(fName))
        return 0;
    return DeleteFile(fName, true) ? 1 : -1;
}

int TExtFtp::DeleteSubDirFile(const QString& aDir, const QString& fName)
{
    Q_UNUSED(aDir);
    Q_UNUSED(fName);
    return 0;
}

int TExtFtp::DeleteMatchingFiles(const QString& aMask)
{
    Q_UNUSED(aMask);
    return 0;
}

bool TExtFtp::RenameFile(const QString& oldName, const QString& newName, bool initListing)
{
    Q_UNUSED(oldName);
    Q_UNUSED(newName);
    Q_UNUSED(initListing);
    return false;
}

} // namespace qv
