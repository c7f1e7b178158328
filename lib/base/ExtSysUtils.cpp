#include "base/ExtSysUtils.h"

// Placeholder until the formatting engine lands: substitutes "%s" and "%d" in order.
namespace qv {

TFormatSettings TFormatSettings::FromLocale() { return {}; }
const TFormatSettings& FormatSettings()
{
    static TFormatSettings s;
    return s;
}
void SetFormatSettings(const TFormatSettings&) {}

QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args,
                   const TFormatSettings&)
{
    QString r;
    size_t a = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && a < args.size()) {
            const auto& arg = args[a++];
            r += arg.Kind() == TFormatArg::fkString ? arg.String() : QString::number(arg.Int());
            ++i;
        } else {
            r += pattern[i];
        }
    }
    return r;
}
QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args)
{
    return SafeFormat(pattern, args, FormatSettings());
}
QString SafeFormat(const QString& pattern, std::initializer_list<TFormatArg> args)
{
    return SafeFormat(pattern, std::span<const TFormatArg>(args.begin(), args.size()));
}
QString SystemErrorText(quint32) { return {}; }
QString UnixToDosPath(const QString& s) { return s; }
QString DosToUnixPath(const QString& s) { return s; }

} // namespace qv
