// The program-wide values a start of the main program sets, pointed at a program folder of one
// test and put back afterwards, with logind replaced by a recording login service. Header-only.
#pragma once

#include "LoginServiceDouble.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "platform/LoginService.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace qv::test {

// The program folder is ProgFolder (made here) with the program name "Qarvon" and no "/ini:"
// file; Login answers for this process as session "7". The names and folders of the program,
// its settings, the caller and the event source come back as they were with the end of the
// object, and logind with them. Login must outlive the object.
class TProgramStartScope
{
public:
    TProgramStartScope(const QString& progFolder, TRecordingLoginService& login)
        : FSaved {PrgPath,       PrgName,       CfgName,        IniName,       SettingsDir,
                  ActiveTaskDir, ActiveTempDir, DefaultTempDir, ProgramLogName}
        , FSavedSettings(ProgramSettings)
        , FSavedCaller(CallerIndex)
        , FSavedRegistered(EventSourceRegistered)
    {
        PrgPath = progFolder;
        PrgName = QStringLiteral("Qarvon");
        CfgName.clear();
        QDir().mkpath(PrgPath);
        login.ProcessSession.insert(quint32(getpid()), QStringLiteral("7"));
        SetLoginService(&login);
    }
    ~TProgramStartScope()
    {
        SetLoginService(nullptr);
        PrgPath = FSaved[0];
        PrgName = FSaved[1];
        CfgName = FSaved[2];
        IniName = FSaved[3];
        SettingsDir = FSaved[4];
        ActiveTaskDir = FSaved[5];
        ActiveTempDir = FSaved[6];
        DefaultTempDir = FSaved[7];
        ProgramLogName = FSaved[8];
        ProgramSettings = FSavedSettings;
        CallerIndex = FSavedCaller;
        EventSourceRegistered = FSavedRegistered;
    }
    TProgramStartScope(const TProgramStartScope&) = delete;
    TProgramStartScope& operator=(const TProgramStartScope&) = delete;

private:
    const QStringList FSaved;
    const TQvSettings FSavedSettings;
    const int FSavedCaller;
    const bool FSavedRegistered;
};

} // namespace qv::test
