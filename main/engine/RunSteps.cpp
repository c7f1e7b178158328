#include "engine/RunSteps.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/EngineServices.h"
#include "engine/ExtPrograms.h"
#include "platform/Gettext.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace qv {

TRunSteps::TRunSteps(TRunContext& context)
    : FContext(context)
{
}

void TRunSteps::WriteSourceHeader(int position, const QString& folder, const QString& volumeName,
                                  const QString& source)
{
    TRunLog& log = FContext.Log;
    // The lines that open a directory stand out from the timed lines of its files.
    log.SetLogTime(false);
    if (log.CurrentLogMode() == 3)
        log.WriteToLog(3, QString());
    QString line = u"  "_s + OrdinalText(std::abs(position)) + _("Directory") + u": "_s;
    if (position < 0)
        line += SafeFormat(_("Not selected: \"%s\""), {folder});
    log.WriteToLog(1, line);
    if (position <= 0)
        return;

    const QString label = _("  Source: ");
    QString sourceLine = label;
    if (volumeName.isEmpty())
        sourceLine += folder;
    else
        sourceLine += PathWithVolumeLabel(folder, volumeName) + u" ("_s + folder + u')';
    FContext.Mail.AddToMail(sourceLine);
    log.WriteToLog(1, u"  "_s + sourceLine);

    // While a snapshot stands in for the source's volume, the folder really read follows.
    const QString& map = FContext.Run.ReplSourceDrv;
    if (!map.isEmpty()) {
        const QString read = source.isEmpty() ? ReplaceDriveByMap(folder, map) : source;
        log.WriteToLog(1, QString(label.size() + 2, u' ') + u'(' + read + u')');
    }
}

void TRunSteps::WriteDestLine(const QString& text)
{
    FContext.Mail.AddToMail(_("  Dest.: ") + text);
    FContext.Log.WriteToLog(1, u"  "_s + _("  Dest.: ") + text);
    FContext.Log.SetLogTime(true);
}

bool TRunSteps::IsOverlapFree(const QString& folder, int position) const
{
    const auto& dirs = FContext.Task.SourceDirs;
    const int count = std::min<qint64>(position, qint64(dirs.size()));
    for (int i = 0; i < count; ++i) {
        const QString& earlier = dirs[size_t(i)]->SPath;
        // An earlier directory that is this folder or lies below it would be cleared with it.
        if (IsSubPath(folder, earlier))
            return false;
    }
    return true;
}

QString CommandLogText(const QString& command, int code, int cmdEnc,
                       const TExternalPrograms& programs)
{
    if (cmdEnc == 1)
        return _("Hidden command line");
    if (code < -1)
        return command;
    return programs.ShownCommand(command, code == -1 ? QString() : QString::number(code));
}

QString ExpandModePlaceholder(const QString& text, int mode)
{
    static constexpr QStringView placeholder = u"%mode%";
    if (!text.contains(placeholder, Qt::CaseInsensitive))
        return text;
    static constexpr QStringView methods[] = {u"Updt", u"Full", u"Diff", u"Incr"};
    const QStringView method = mode >= 0 && mode < 4 ? methods[mode] : QStringView();
    QString result = text;
    result.replace(placeholder.toString(), method.toString(), Qt::CaseInsensitive);
    return result;
}

} // namespace qv
