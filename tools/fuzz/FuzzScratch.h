#pragma once
// What the fuzz targets that work on files share: the check that ends a run with a finding,
// and a private scratch folder that lives as long as the process.

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace qv::fuzz {

inline void Check(bool condition)
{
    if (!condition)
        abort();
}

inline const QString& Folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

} // namespace qv::fuzz
