// The choice of writers and components for a backup of a set of volumes, on writer models made
// here over a fixture machine with two volumes.
#include "services/VssWriters.h"

#include "FakeMounts.h"
#include "TestUtils.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Checks which writers and components a backup takes, with two folders mounted as separate volumes
// beside the root. AddWriter turns hand-made models into the entries of Writers, and Select hands
// that list to SelectComponentsForBackup with callbacks that record log lines, steps and added
// components. The tests then compare these records and the flags left on the writers and
// components. Writers have to be added before Select runs, and the indexes given to Comp follow
// the order in which they were added.
class VssWritersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VolA = Mounts.Folder(u"a"_s);
        VolB = Mounts.Folder(u"b"_s);
        Mounts.Mount(u"/"_s, u"ext4"_s, u"/dev/sda2"_s, 8, 2);
        // Linux gives each sd disk sixteen minor numbers, so sdc starts at 32 and its first two
        // partitions are 33 and 34. The differing device numbers make A and B separate volumes
        // although they share a disk.
        Mounts.Mount(VolA, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        Mounts.Mount(VolB, u"ext4"_s, u"/dev/sdc2"_s, 8, 34);
    }

    static TVssFileDescModel Files(const QString& path)
    {
        TVssFileDescModel d;
        d.Path = path;
        d.Filespec = u"*"_s;
        return d;
    }

    // Makes one file set for each path and keeps duplicates, so a test can see where they are
    // merged. An empty list gives a component without files.
    static TVssComponentModel Component(const QString& logicalPath, const QString& name,
                                        bool selectable, const QStringList& paths)
    {
        TVssComponentModel c;
        c.LogicalPath = logicalPath;
        c.Name = name;
        c.Selectable = selectable;
        for (const QString& p : paths)
            c.Files << Files(p);
        return c;
    }

    void AddWriter(const QString& name, const QList<TVssComponentModel>& components)
    {
        TVssWriterModel m;
        m.Name = name;
        // The writer's position completes the first group of the id: writer 0 gets {00000000-… and
        // writer 1 gets {00000001-…. The size is read before the push below, and the eight-digit
        // form holds for up to ten writers.
        m.WriterId
            = u"{0000000"_s + QString::number(Writers.size()) + u"-1111-2222-3333-444455556666}"_s;
        m.InstanceId
            = u"{9999999"_s + QString::number(Writers.size()) + u"-1111-2222-3333-444455556666}"_s;
        m.Components = components;
        auto w = std::make_unique<TVssWriter>();
        w->Initialize(m);
        // The list becomes the sole owner, so references obtained through Comp end when Writers is
        // cleared.
        Writers.push_back(std::move(w));
    }

    // A null list means that nothing is named for exclusion or inclusion. The callbacks only
    // append, so a test that selects more than once must clear the records it compares.
    void Select(const QStringList& volumes, const QStringList* excluded = nullptr,
                const QStringList* included = nullptr)
    {
        TVssSelectionServices s;
        s.Log = [this](const QString& line) { Log << line; };
        s.Status = [this](int step) { Steps << step; };
        s.AddComponent = [this](const TVssWriter& w, const TVssComponent& c) {
            // FullPath brings its own leading backslash, so component Main of writer Db is
            // recorded as Db:\Main.
            Added << w.WriterName + u':' + c.FullPath;
        };
        SelectComponentsForBackup(Writers, volumes, excluded, included, s);
    }

    TVssComponent& Comp(int writer, int index) { return *Writers[writer]->Components[index]; }
    // Volumes are compared with a trailing slash, the form in which AffectedVolume reports them,
    // while VolA itself has none.
    QString VolumeA() const { return VolA + u'/'; }

    test::TFakeMounts Mounts;
    QString VolA, VolB;
    TVssWriterList Writers;
    QStringList Log, Added;
    QList<int> Steps;
};

TEST_F(VssWritersTest, FullPathAndAncestry)
{
    struct Case
    {
        QString LogicalPath, Name, FullPath;
    } cases[] = {
        {u"A\\B"_s, u"C"_s, u"\\A\\B\\C"_s},
        {u""_s, u"C"_s, u"\\C"_s},
        {u"\\A\\"_s, u"C"_s, u"\\A\\C"_s},
    };
    for (const Case& c : cases) {
        TVssComponent comp;
        comp.Initialize(u"W"_s, Component(c.LogicalPath, c.Name, true, {}));
        EXPECT_EQ(Str(comp.FullPath), Str(c.FullPath)) << Str(c.LogicalPath);
    }
    TVssComponent ab, abc, abSibling, upper;
    ab.Initialize(u"W"_s, Component(u"A"_s, u"B"_s, true, {}));
    abc.Initialize(u"W"_s, Component(u"A\\B"_s, u"C"_s, true, {}));
    // The text \A\BC starts with \A\B, so a plain prefix test would accept it. The match has to
    // end at a separator.
    abSibling.Initialize(u"W"_s, Component(u"A"_s, u"BC"_s, true, {}));
    upper.Initialize(u"W"_s, Component(u"a"_s, u"b"_s, true, {}));
    EXPECT_TRUE(ab.IsAncestorOf(abc));
    EXPECT_FALSE(abc.IsAncestorOf(ab));
    EXPECT_FALSE(ab.IsAncestorOf(abSibling)) << "\\A\\BC is no descendant of \\A\\B";
    EXPECT_FALSE(ab.IsAncestorOf(ab));
    EXPECT_TRUE(upper.IsAncestorOf(abc)) << "case is ignored";
}

TEST_F(VssWritersTest, FileSetsNameTheirVolumes)
{
    // A single name of 300 characters exceeds the 255 bytes ext4 allows, so this path cannot exist
    // on the disk. It must be expanded as text, without being looked up or cut.
    const QString longPath = VolA + u'/' + QString(300, u'x');
    TVssComponent c;
    c.Initialize(u"W"_s,
                 Component(u""_s, u"C"_s, true,
                           {VolA + u"/db"_s, VolA + u"/db"_s, VolB + u"/logs"_s, longPath}));
    // The repeated /db path keeps its own descriptor and is merged only in AffectedPaths: four
    // descriptors, three distinct paths, two volumes.
    ASSERT_EQ(c.Descriptors.size(), 4u);
    EXPECT_EQ(Str(c.Descriptors[3]->ExpandedPath), Str(longPath + u'/')) << "kept whole";
    EXPECT_EQ(c.AffectedPaths.size(), 3) << "distinct paths";
    EXPECT_EQ(c.AffectedVolumes, (QStringList {VolA + u'/', VolB + u'/'}));

    test::TEnvVar env("QV_VSS_DATA", VolB + u"/data"_s);
    TVssFileDescriptor d;
    // The variable is replaced in place and a closing slash is added, while the backslash stays as
    // it is: %QV_VSS_DATA%\x becomes the data folder on volume B followed by \x/.
    d.Initialize(Files(u"%QV_VSS_DATA%\\x"_s), VSS_FDT_DATABASE);
    EXPECT_EQ(Str(d.ExpandedPath), Str(VolB + u"/data\\x/"_s));
    EXPECT_EQ(Str(d.AffectedVolume), Str(VolB + u'/'));
    TVssFileDescriptor empty;
    // An empty path must stay empty. With a closing slash added it would read as the root and tie
    // the component to the root volume.
    empty.Initialize(Files(QString()), VSS_FDT_FILELIST);
    EXPECT_TRUE(empty.ExpandedPath.isEmpty());
    EXPECT_TRUE(empty.AffectedVolume.isEmpty());
}

TEST_F(VssWritersTest, WriterWithoutComponentsIsExcludedFirst)
{
    AddWriter(u"Empty"_s, {});
    AddWriter(u"Db"_s, {Component(u""_s, u"Main"_s, true, {VolA + u"/db"_s})});
    Select({VolumeA()});
    EXPECT_TRUE(Writers[0]->IsExcluded);
    EXPECT_TRUE(Log.contains(
        u"- Excluding writer \"Empty\" since it has no selected components for restore."_s))
        << Str(Log.join(u'\n'));
    EXPECT_EQ(Added, QStringList {u"Db:\\Main"_s});
    // Each step is reported once and in rising order, even though a writer has already dropped
    // out.
    EXPECT_EQ(Steps, (QList<int> {5, 6, 7, 8, 9, 10}));
}

// A component with files on the second volume goes, with every ancestor; the writer whose only
// top-level, non-selectable component goes thereby goes as a whole.
TEST_F(VssWritersTest, ComponentOnAVolumeOutsideTheSetTakesItsAncestorsAndWriter)
{
    AddWriter(u"Mail"_s,
              {Component(u""_s, u"Store"_s, false, {VolA + u"/store"_s}),
               Component(u"Store"_s, u"Logs"_s, true, {VolB + u"/logs"_s}),
               Component(u"Store"_s, u"Data"_s, true, {VolA + u"/data"_s})});
    AddWriter(u"Db"_s, {Component(u""_s, u"Main"_s, true, {VolA + u"/db"_s})});
    Select({VolumeA()});
    EXPECT_TRUE(Comp(0, 1).IsExcluded);
    EXPECT_TRUE(Comp(0, 0).IsExcluded) << "ancestor of an excluded component";
    // Data is a sibling of Logs, not an ancestor, so its own flag stays clear. It is still not
    // added, because its writer is excluded; the component's flag alone does not tell whether it
    // is backed up.
    EXPECT_FALSE(Comp(0, 2).IsExcluded);
    EXPECT_TRUE(Writers[0]->IsExcluded);
    EXPECT_FALSE(Writers[1]->IsExcluded);
    EXPECT_EQ(Added, QStringList {u"Db:\\Main"_s});
    const QString text = Log.join(u'\n');
    // The log lines are joined so that a fragment can be searched for. The message names the
    // missing volume with its trailing slash.
    EXPECT_TRUE(text.contains(u"    Component \"\\Store\\Logs\" from writer \"Mail\" is excluded "
                              u"from backup (it requires \""_s
                              + VolB + u"/\" in the shadow set)"_s))
        << Str(text);
    EXPECT_TRUE(text.contains(u"- Component \"\\Store\" from writer \"Mail\" is excluded from "
                              u"backup (it has an excluded descendent: Logs)"_s));
    EXPECT_TRUE(text.contains(u"  (the top-level non-selectable component \"\\Store\" is an "
                              u"excluded component)"_s));
}

TEST_F(VssWritersTest, OnlyTheSelectableParentIsAdded)
{
    // All files lie on volume A, so no volume rule interferes and the result depends on ancestry
    // and selectability alone.
    AddWriter(u"Files"_s,
              {Component(u""_s, u"Parent"_s, true, {VolA + u"/p"_s}),
               Component(u"Parent"_s, u"Child"_s, true, {VolA + u"/p/c"_s}),
               Component(u""_s, u"Fixed"_s, false, {VolA + u"/f"_s})});
    Select({VolumeA()});
    EXPECT_TRUE(Comp(0, 0).IsExplicitlyIncluded);
    // Child is selectable too, but its selectable ancestor Parent already stands for it, so adding
    // both would name the same data twice.
    EXPECT_FALSE(Comp(0, 1).IsExplicitlyIncluded);
    EXPECT_TRUE(Comp(0, 2).IsExplicitlyIncluded) << "top-level, though not selectable";
    EXPECT_EQ(Added, (QStringList {u"Files:\\Parent"_s, u"Files:\\Fixed"_s}));
}

TEST_F(VssWritersTest, ExcludedListNamesWritersAndComponents)
{
    AddWriter(u"One"_s, {Component(u""_s, u"X"_s, true, {VolA + u"/x"_s})});
    AddWriter(u"Two"_s,
              {Component(u""_s, u"Y"_s, true, {VolA + u"/y"_s}),
               Component(u""_s, u"Z"_s, true, {VolA + u"/z"_s})});
    // The first entry names a whole writer by its id, the second a single component as
    // writer:path. Here two:\y has to match Two:\Y.
    const QStringList excluded {Writers[0]->WriterId.toLower(), u"two:\\y"_s};
    Select({VolumeA()}, &excluded);
    EXPECT_TRUE(Writers[0]->IsExcluded) << "by its id, case ignored";
    EXPECT_TRUE(Comp(1, 0).IsExcluded);
    // Z is not named, so writer Two stays in the backup with its remaining component.
    EXPECT_EQ(Added, QStringList {u"Two:\\Z"_s});
    EXPECT_TRUE(Log.contains(
        u"- Component \"\\Y\" from writer \"Two\" is explicitly excluded from backup"_s));
}

TEST_F(VssWritersTest, IncludedListIsVerified)
{
    struct Case
    {
        QString Entry;
        QString Failure; // empty: passes
    } cases[] = {
        {u"Files:\\Parent\\Child"_s, QString()},
        {u"Files"_s, QString()},
        {u"Files:\\Nothing"_s, u"- Please check the syntax of the component name."_s},
        {u"Nobody"_s, u"- Please check the syntax of the writer name/id."_s},
        {u"Split"_s, u"- Also, please verify list of volumes to be shadow copied."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.Entry));
        // The fixture lives through all cases. Without clearing, the writers of earlier rounds
        // would be present twice, and components added earlier would spoil both checks of Added.
        Writers.clear();
        Added.clear();
        AddWriter(u"Files"_s,
                  {Component(u""_s, u"Parent"_s, true, {VolA + u"/p"_s}),
                   Component(u"Parent"_s, u"Child"_s, true, {VolA + u"/c"_s})});
        // Split has files on both volumes while only A is requested. There is therefore excluded,
        // and asking for the whole writer must fail with the hint about the volume list.
        AddWriter(u"Split"_s,
                  {Component(u""_s, u"Here"_s, true, {VolA + u"/h"_s}),
                   Component(u""_s, u"There"_s, true, {VolB + u"/t"_s})});
        const QStringList included {c.Entry};
        if (c.Failure.isEmpty()) {
            EXPECT_NO_THROW(Select({VolumeA()}, nullptr, &included));
            EXPECT_FALSE(Added.isEmpty());
        } else {
            try {
                Select({VolumeA()}, nullptr, &included);
                // ADD_FAILURE records the error without leaving the test, so the check of Added
                // below and the remaining cases still run.
                ADD_FAILURE() << "passed";
            } catch (const EVssError& e) {
                EXPECT_EQ(Str(e.Message()), Str(c.Failure));
            }
            EXPECT_TRUE(Added.isEmpty()) << "nothing is added after a failed verification";
        }
    }
}

} // namespace
} // namespace qv
