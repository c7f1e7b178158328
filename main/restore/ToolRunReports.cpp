#include "restore/ToolRunReports.h"

#include "base/LogNames.h"
#include "engine/EngineServices.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"

using namespace Qt::StringLiterals;

namespace qv {

TToolRunReports::TToolRunReports(TRestoreHost& host, const TToolLogSettings& settings, bool prompt)
    : Main(host.RunServices())
    , Log(Main)
{
    const QString logName = ExpandLogNameOfTask(settings.TaskLogName, settings.JobName);
    const bool mailLog = settings.MailMode != mmNone && settings.MailLogMode != mmNone;
    Log.TaskProtMode = settings.ProtMode;
    Log.TaskCaption = settings.Caption;
    Log.CheckLogError(Log.OpenLogFile(settings.ProtMode, logName, mailLog), prompt);
    Log.InitLog(settings.Action);
    Mail = host.MakeMailReport(Log);
}

TToolRunReports::~TToolRunReports()
{
    Close();
}

void TToolRunReports::Close()
{
    if (FClosed)
        return;
    FClosed = true;
    Log.CloseLogFile(false);
}

QString AgeUnitText(int unit)
{
    switch (unit) {
    case 1:
        return _("weeks");
    case 2:
        return _("months");
    case 3:
        return _("years");
    default:
        return _("days");
    }
}

QString ApplyTaskFilter(TTextFilter& filter, bool regular, TFilterMode mode, const QString& text)
{
    filter.SetRegular(regular);
    filter.SetMode(mode);
    try {
        filter.SetFilter(text.isEmpty() ? filter.MatchAll() : text);
    } catch (const EFilterError& e) {
        return e.Message();
    }
    return QString();
}

} // namespace qv
