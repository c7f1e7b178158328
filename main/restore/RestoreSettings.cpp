#include "restore/RestoreSettings.h"

#include "base/IniFileUtils.h"

namespace qv {

void ReadRestoreSettings(const TMemIniFile& /*ini*/, TRestoreOptions& /*options*/,
                         QString& /*lastSource*/)
{
}

void WriteRestoreSettings(TUnicodeIniFile& /*ini*/, const TRestoreOptions& /*options*/) { }

void ReadRestoreTaskFile(const QString& /*FileName*/, TRestoreOptions& /*options*/,
                         QString& /*filterError*/)
{
}

bool WriteRestoreTaskFile(const QString& /*FileName*/, const TRestoreOptions& /*options*/,
                          QString& /*error*/)
{
    return false;
}

void ReadSecSettings(const TMemIniFile& /*IniFile*/, TSecSettings& /*BakSec*/,
                     TSecSettings& /*SyncSec*/)
{
}

void WriteSecSettings(TUnicodeIniFile& /*IniFile*/, const TSecSettings& /*BakSec*/,
                      const TSecSettings& /*SyncSec*/)
{
}

TROptions SaveOptions(const TRestoreOptions& /*options*/)
{
    return {};
}

void RestoreOptions(const TROptions& /*saved*/, TRestoreOptions& /*options*/) { }

} // namespace qv
