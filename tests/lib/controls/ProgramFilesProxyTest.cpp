/*
 * Checks which directory entries the proxy passes on from a file system model. The test fills a
 * temporary folder with a program, a text file, a folder and a link to the program, and ShownNames
 * waits for the model to read them and collects the proxy's rows.
 */
#include "controls/ProgramFilesProxy.h"

#include "TestUtils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The names the proxy lets through below Dir, once the file model has read it.
QStringList ShownNames(TProgramFilesProxy& proxy, QFileSystemModel& model, const QString& dir)
{
    const QModelIndex root = model.setRootPath(dir);
    for (int i = 0; i < 200 && model.canFetchMore(root); ++i)
        model.fetchMore(root);
    QStringList names;
    const QDeadlineTimer deadline(10000);
    // The model reads the folder on a thread of its own.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        names.clear();
        const QModelIndex proxyRoot = proxy.mapFromSource(root);
        for (int r = 0; r < proxy.rowCount(proxyRoot); ++r)
            names << proxy.index(r, 0, proxyRoot).data().toString();
        // Four is the number of entries the test creates. It is counted in the source model
        // because the proxy hides some of them. No events run between collecting the names and
        // this check, so both describe the same state.
        if (model.rowCount(root) == 4)
            break;
    }
    names.sort();
    return names;
}

} // namespace

TEST(ProgramFilesProxyTest, ProgramsAndFoldersOnlyUnlessAllFilesAreAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path() + u'/';
    QFile tool(base + QStringLiteral("tool"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    // The execute permission makes this file a program; notes.txt is created without it.
    ASSERT_TRUE(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ExeOwner));
    QFile notes(base + QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("bin")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("tool"), base + QStringLiteral("link-to-tool")));

    QFileSystemModel model;
    // Leaving out the dot entries keeps the row count at the four that ShownNames waits for.
    model.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    TProgramFilesProxy proxy;
    proxy.setSourceModel(&model);
    EXPECT_EQ(ShownNames(proxy, model, dir.path()),
              (QStringList {QStringLiteral("bin"), QStringLiteral("link-to-tool"),
                            QStringLiteral("tool")}));
    proxy.SetProgramsOnly(false);
    EXPECT_EQ(ShownNames(proxy, model, dir.path()).size(), 4);
}
