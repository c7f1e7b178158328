#include "task/DirFilters.h"

#include "base/IniFileUtils.h"
#include "task/TaskData.h"

#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// A source tree: docs with a cache and a log folder at two levels, a link to a folder outside
// that holds a cache folder of its own.
class DirFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char* rel : {"src/cache/a", "src/Docs/WebCache", "src/Docs/logs/old",
                                "src/Docs/keep", "src/#tmp", "outside/cache"})
            ASSERT_TRUE(QDir().mkpath(Path(QString::fromLatin1(rel))));
        ASSERT_TRUE(QFile::link(Path(u"outside"_s), Path(u"src/Docs/jump"_s)));
        ASSERT_TRUE(QFile::link(Path(u"outside"_s), Path(u"src/cachelink"_s)));
    }
    QString Path(const QString& rel) const { return FDir.filePath(rel); }
    QString Src(const QString& rel = QString()) const
    {
        return Path(u"src/"_s) + (rel.isEmpty() ? QString() : rel + u'/');
    }
    // The subfolders the lines tag in the source.
    QStringList Tagged(const QStringList& lines) const
    {
        TExtensionList entry(TTimePeriod {}, sdmNormal);
        entry.SPath = Path(u"src"_s);
        entry.DirMask = lines;
        ApplyDirFilterList(entry, true);
        for (int i = 0; i < entry.SubDirList.Count(); ++i)
            EXPECT_TRUE(entry.SubDirList.ByFilter(i)) << Str(entry.SubDirList[i]);
        return entry.SubDirList.Paths();
    }

    QTemporaryDir FDir;
};

TEST_F(DirFiltersTest, EachKindOfLineTagsWhatItMatchesAndStopsThere)
{
    const struct
    {
        const char* What;
        QStringList Lines;
        QStringList Tagged; // below src
    } cases[] = {
        // A matching folder is not entered: "cache/a" is not looked at. A link to a folder is
        // matched by its name but never entered.
        {"mask on the name, any case",
         {u"*cache*"_s},
         {u"cache"_s, u"cachelink"_s, u"Docs/WebCache"_s}},
        {"masks of one line", {u"logs|keep"_s}, {u"Docs/keep"_s, u"Docs/logs"_s}},
        {"two lines", {u"logs"_s, u"keep"_s}, {u"Docs/keep"_s, u"Docs/logs"_s}},
        {"regular expression", {u"#^(lo|ke)"_s}, {u"Docs/keep"_s, u"Docs/logs"_s}},
        {"a mask that begins with #", {u"##tmp"_s}, {u"#tmp"_s}},
        {"a mask on the path", {u"*/Docs/l*/"_s}, {u"Docs/logs"_s}},
        {"empty and refused lines tag nothing", {QString(), u"#"_s, u"#(("_s}, {}},
    };
    for (const auto& c : cases) {
        QStringList want;
        for (const QString& rel : c.Tagged)
            want << Src(rel);
        EXPECT_EQ(Tagged(c.Lines), want) << c.What;
    }
}

TEST_F(DirFiltersTest, RemovingTakesAwayOnlyTheLinesTags)
{
    TExtensionList entry(TTimePeriod {}, sdmNormal);
    entry.SPath = Path(u"src"_s);
    entry.SubDirList.Add(Src(u"Docs/keep"_s));
    entry.DirMask = {u"logs"_s};
    ApplyDirFilterList(entry, true);
    EXPECT_EQ(entry.SubDirList.Paths(), (QStringList {Src(u"Docs/keep"_s), Src(u"Docs/logs"_s)}));
    ApplyDirFilterList(entry, false);
    EXPECT_EQ(entry.SubDirList.Paths(), QStringList {Src(u"Docs/keep"_s)});
    EXPECT_FALSE(entry.SubDirList.ByFilter(0)) << "tagged by hand";
}

// The reader applies the filters of the selected sources itself; the writer stores only the
// folders tagged by hand, so that the tags follow the folders on disk.
TEST_F(DirFiltersTest, TheReaderAppliesThemAndTheWriterLeavesThemOut)
{
    const QString file = Path(u"task.buj"_s);
    test::WriteTaskFixture(
        file,
        QJsonObject {
            {u"dir_filters"_s, QJsonArray {u"*cache*"_s, u"logs"_s}},
            {u"sources"_s,
             QJsonArray {
                 test::SourceFixture(Path(u"src"_s),
                                     QJsonObject {{u"dir_filter"_s, QJsonArray {u"*cache*"_s}},
                                                  {u"sub_dirs"_s, QJsonArray {u"Docs/keep"_s}}}),
                 test::SourceFixture(Path(u"src/Docs"_s),
                                     QJsonObject {{u"dir_filter"_s, QJsonArray {u"logs"_s}},
                                                  {u"enabled"_s, false}})}},
        });
    TTaskData task;
    ASSERT_TRUE(task.ReadTaskFile(file, true, iaNone));
    ASSERT_EQ(task.SourceDirs.size(), 2u);
    EXPECT_EQ(task.SourceDirs[0]->SubDirList.Paths(),
              (QStringList {Src(u"cache"_s), Src(u"cachelink"_s), Src(u"Docs/keep"_s),
                            Src(u"Docs/WebCache"_s)}));
    // A source that takes no part in the backup is left as stored.
    EXPECT_EQ(task.SourceDirs[1]->SubDirList.Count(), 0);

    ASSERT_TRUE(task.WriteTaskFile(file));
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(file, true, iaNone));
    EXPECT_EQ(back.SourceDirs[0]->SubDirList.Paths(), task.SourceDirs[0]->SubDirList.Paths());
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"SubCount"_s, QString()), u"1"_s);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"SubDir000"_s, QString()), u"Docs/keep/"_s);
}

} // namespace
} // namespace qv
