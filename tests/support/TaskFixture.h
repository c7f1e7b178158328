#pragma once

// Task files for tests, written by python (make_task.py) from a JSON description, so that a
// test reads a file that our own writer did not make. The members of the description are
// listed at the top of the script.

#include "TestUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace qv::test {

// The script beside this header.
inline QString MakeTaskScript()
{
    return QStringLiteral(QV_TEST_SUPPORT_DIR "/make_task.py");
}

// Writes the task file Path from Description.
inline void WriteTaskFixture(const QString& path, const QJsonObject& description)
{
    RunTool(Python, {MakeTaskScript(), QStringLiteral("-"), path},
            QJsonDocument(description).toJson(QJsonDocument::Compact));
}

// A source entry of a description: the folder and, optionally, more members.
inline QJsonObject SourceFixture(const QString& path, const QJsonObject& more = {})
{
    QJsonObject s = more;
    s[QStringLiteral("path")] = path;
    return s;
}

} // namespace qv::test
