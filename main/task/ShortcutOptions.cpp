#include "task/ShortcutOptions.h"

#include "base/ExtSysUtils.h"
#include "base/ProcessUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr std::array<QStringView, ShortcutStatusCount> StatusValues
    = {u"quiet", u"delay", u"wait", u"error", u"silent"};

// The switch and value of each action; the order of the values is the order they are tested
// in when read.
struct TActionSwitch
{
    TShortcutAction Action;
    QStringView Switch;
    QStringView Value;
};
constexpr std::array<TActionSwitch, 7> EndActions = {{
    {saLogoff, u"end", u"logoff"},
    {saRestart, u"end", u"restart"},
    {saShutdown, u"end", u"shutdown"},
    {saLockDown, u"end", u"lockdown"},
    {saHybridDown, u"end", u"hybrid"},
    {saStandby, u"suspend", u"standby"},
    {saHibernate, u"suspend", u"hibernate"},
}};

// Names are matched as the main program matches them, but an empty name is no abbreviation of
// anything.
bool IsSwitch(const QString& name, QStringView keyword)
{
    return !name.isEmpty() && MatchesOption(name, keyword.toString());
}

// For "name:value" with a name that matches Keyword: the value.
bool SwitchValue(const QString& sw, QStringView keyword, QString& value)
{
    const qsizetype p = sw.indexOf(u':');
    if (p <= 0 || !MatchesOption(sw.left(p), keyword.toString()))
        return false;
    value = sw.mid(p + 1);
    return true;
}

// The action that Value of Switch selects; saNone when it selects none.
TShortcutAction ActionOf(QStringView sw, const QString& value)
{
    if (value.isEmpty())
        return saNone;
    for (const TActionSwitch& a : EndActions)
        if (a.Switch == sw && MatchesOption(value, a.Value.toString()))
            return a.Action;
    return saNone;
}

// A kept switch as the main program's command line reads it back as one argument.
QString KeptSwitch(const QString& sw)
{
    return u' ' + QuoteIfContains(u'/' + sw, u" \t\"");
}

} // namespace

QString ShortcutStatusValue(int status)
{
    if (status < 0 || status >= ShortcutStatusCount)
        status = ShortcutStatusDelay;
    return StatusValues[status].toString();
}

void ReadShortcutOptions(const QString& options, TShortcutOptions& opt)
{
    opt.Kept.clear();
    // A text with the status switch is one this dialog wrote, and it writes "hide" whenever
    // the splash screen is off: without it the splash screen was chosen, which must not turn
    // into the preset on the way back.
    bool written = false;
    bool hide = false;
    for (const QString& field : CommandLineArgs(options)) {
        if (field.isEmpty() || (field[0] != u'/' && field[0] != u'-'))
            continue;
        const QString sw = field.mid(1);
        QString value;
        if (SwitchValue(sw, u"end", value)) {
            // The main program knows further end actions (power off, idle off) that the
            // dialog offers no choice for: those stay as they were given.
            const TShortcutAction action = ActionOf(u"end", value);
            if (action != saNone)
                opt.Action = action;
            else
                opt.Kept += KeptSwitch(sw);
        } else if (SwitchValue(sw, u"suspend", value)) {
            const TShortcutAction action = ActionOf(u"suspend", value);
            if (action != saNone)
                opt.Action = action;
        } else if (SwitchValue(sw, u"prompt", value)) {
            written = true;
            // Tested in the order of the main program, which takes an unknown value as "delay".
            static constexpr std::array<std::pair<QStringView, int>, ShortcutStatusCount> order
                = {{{u"quiet", 0}, {u"wait", 2}, {u"error", 3}, {u"delay", 1}, {u"silent", 4}}};
            for (const auto& [name, item] : order) {
                if (!value.isEmpty() && MatchesOption(value, name.toString())) {
                    opt.Status = item;
                    break;
                }
            }
        } else if (IsSwitch(sw, u"hide")) {
            hide = true;
        } else {
            opt.Kept += KeptSwitch(sw);
        }
    }
    if (hide || written)
        opt.NoSplash = hide;
}

QString ShortcutOptionsText(const TShortcutOptions& opt)
{
    QString s = MakeSwitchValue(u"prompt"_s, ShortcutStatusValue(opt.Status));
    if (opt.Parallel)
        s += MakeSwitch(u"parallel"_s);
    if (opt.NoSplash)
        s += MakeSwitch(u"hide"_s);
    if (!opt.ActionChangeable && !opt.Parallel)
        s += MakeSwitch(u"noaction"_s);
    for (const TActionSwitch& a : EndActions)
        if (a.Action == opt.Action)
            s += MakeSwitchValue(a.Switch.toString(), a.Value.toString());
    if (opt.ActErr > 0)
        s += MakeSwitchInt(u"erractions"_s, opt.ActErr);
    // The main program lets a later switch override an earlier one: a kept action or error mask
    // would undo the one chosen here.
    for (const QString& field : CommandLineArgs(opt.Kept)) {
        const QString sw = field.mid(1);
        QString value;
        if ((opt.Action != saNone
             && (SwitchValue(sw, u"end", value) || SwitchValue(sw, u"suspend", value)))
            || (opt.ActErr > 0 && SwitchValue(sw, u"erractions", value)))
            continue;
        s += u' ' + QuoteIfContains(field, u" \t\"");
    }
    return s;
}

QStringList ShortcutTaskNames(const QString& tasks)
{
    return CommandLineArgs(tasks);
}

QStringList AutoTaskEntries(const QString& autoTasks)
{
    return ReadCommaText(autoTasks);
}

int AutoTaskEntryNumber(const QString& entry)
{
    return int(IntBeforeChar(entry, u':', 1));
}

QString AutoTaskEntryText(const QString& entry)
{
    const int n = AutoTaskEntryNumber(entry);
    const QString rest = CopyFromChar(entry, u':').mid(1);
    if (n == 0)
        return _("Automatic backups") + u':' + rest;
    return SafeFormat(_("Automatic backup %u: "), {n}) + rest.trimmed();
}

namespace {

TErrorActionDialog& ErrorActionDialog()
{
    static TErrorActionDialog dialog;
    return dialog;
}

} // namespace

void SetErrorActionDialog(TErrorActionDialog dialog)
{
    ErrorActionDialog() = std::move(dialog);
}

bool ShowErrorActionDialog(QPoint APos, const QString& SubAction, qint32& CheckMask)
{
    const TErrorActionDialog& dialog = ErrorActionDialog();
    return dialog && dialog(APos, SubAction, CheckMask);
}

} // namespace qv
