/*
 * Creates a home tree in a temporary folder and points the process environment at it, so it must
 * run before anything reads those variables.
 */
#include "PrivateHome.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace qv::test {

TPrivateHome::TPrivateHome()
{
    if (!FDir.isValid())
        return;
    const QString root = FDir.path();
    const std::pair<const char*, const char*> dirs[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (auto [var, sub] : dirs) {
        const QString path = root + u'/' + QLatin1String(sub);
        QDir().mkpath(path);
        qputenv(var, QFile::encodeName(path));
    }
    // The XDG rules require a runtime folder that only its owner can access, mode 0700.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace qv::test
