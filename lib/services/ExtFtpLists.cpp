// The client's listings of the current remote directory, with their cache, and what they tell
// about single files: existence, size and modification time, and setting a remote time.
#include "services/ExtFtp.h"

namespace qv {

bool TExtFtp::GetFileList(TFileList& fileList)
{
    Q_UNUSED(fileList);
    return false;
}

bool TExtFtp::GetFileList()
{
    return GetFileList(FFileList);
}

bool TExtFtp::GetDirList(TDirectoryList& dirList)
{
    Q_UNUSED(dirList);
    return false;
}

bool TExtFtp::FtpFileExists(const QString& fName)
{
    Q_UNUSED(fName);
    return false;
}

bool TExtFtp::FtpDirExists(const QString& dName)
{
    Q_UNUSED(dName);
    return false;
}

qint64 TExtFtp::GetSize(const TFileList& fileList, const QString& fName)
{
    Q_UNUSED(fileList);
    Q_UNUSED(fName);
    return 0;
}

qint64 TExtFtp::GetSize(const QString& fName)
{
    return GetSize(FFileList, fName);
}

bool TExtFtp::CheckSize(const QString& fName, qint64 aSize)
{
    return GetSize(fName) != aSize;
}

TDateTime TExtFtp::GetModTime(const QString& aFileName, bool asGmt)
{
    Q_UNUSED(aFileName);
    Q_UNUSED(asGmt);
    return 0;
}

TDateTime TExtFtp::GetTimeStamp(const TFileList& fileList, const QString& fName, bool asGmt)
{
    Q_UNUSED(fileList);
    Q_UNUSED(fName);
    Q_UNUSED(asGmt);
    return 0;
}

TDateTime TExtFtp::GetTimeStamp(const QString& fName, bool asGmt)
{
    return GetTimeStamp(FFileList, fName, asGmt);
}

int TExtFtp::CheckTimeStamp(const QString& fName, TDateTime tm, int delta, TDateTime& fdt,
                            bool asGmt)
{
    Q_UNUSED(fName);
    Q_UNUSED(tm);
    Q_UNUSED(delta);
    Q_UNUSED(asGmt);
    fdt = 0;
    return 0;
}

int TExtFtp::CheckTimeStamp(const QString& fName, TDateTime tm, int delta, bool asGmt)
{
    TDateTime fdt = 0;
    return CheckTimeStamp(fName, tm, delta, fdt, asGmt);
}

FILETIME TExtFtp::GetLocalFileTime(const TFileList& fileList, const QString& fName)
{
    Q_UNUSED(fileList);
    Q_UNUSED(fName);
    return 0;
}

FILETIME TExtFtp::GetLocalFileTime(const QString& fName)
{
    return GetLocalFileTime(FFileList, fName);
}

bool TExtFtp::SetTimeStamp(const QString& fName, TDateTime aTime, bool useGmt)
{
    Q_UNUSED(fName);
    Q_UNUSED(aTime);
    Q_UNUSED(useGmt);
    return false;
}

bool TExtFtp::SetTimeStampFromFile(const QString& aSourceFile, const QString& fName,
                                   bool checkTime)
{
    Q_UNUSED(aSourceFile);
    Q_UNUSED(fName);
    Q_UNUSED(checkTime);
    return false;
}

} // namespace qv
