// libFuzzer entry point for the backup task reader: arbitrary bytes as a task file.
#include "task/TaskData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fuzz.buj"));
    {
        QFile f(file);
        Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    qv::TTaskData task;
    if (task.ReadTaskFile(file, true, qv::iaNone)) {
        // Every entry comes from a section of its own, so they cannot outnumber the bytes.
        Require(task.SourceDirs.size() <= size);
        Require(task.MaskExprs.size() <= qsizetype(size));
        for (const auto& e : task.SourceDirs)
            Require(!e->VPath.isEmpty() && e->SubDirList.Count() <= int(size));
        Require(task.DestMode >= 0 && task.DestMode <= 7);
        Require(task.CompareMode >= 0 && task.CompareMode <= 3);
    }
    return 0;
}
