/*
 * Checks how an icon style is chosen and how the images of zip archives then replace built-in SVG
 * icons. Init sets the program arguments and loads the archives for the status and dialogs groups
 * into the shared ZipImageCollection. The style comes from the design switch or, without it, from
 * the configuration file. Builtin fills a fresh icon collection, so a test can compare its SVG
 * text before and after a replacement.
 */
#include "controls/ZipImages.h"

#include "base/InitProg.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

const QString ImagesOfBuild = QStringLiteral(QV_IMAGE_DIR);
const QString IconSources = QStringLiteral(QV_ICON_SOURCES);

class ZipImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // PrgPath is global and is put back in TearDown. Until then program folder and
        // configuration file both point into the temporary folder, so no real settings are read.
        FSavedPath = PrgPath;
        PrgPath = Tmp.filePath(QStringLiteral("prog")) + u'/';
        QDir().mkpath(PrgPath);
        CfgName = Tmp.filePath(QStringLiteral("Qarvon.cfg"));
    }
    void TearDown() override
    {
        PrgPath = FSavedPath;
        CfgName.clear();
        // Arguments and loaded archives are shared by the whole program and would otherwise
        // influence the next test.
        SetProgramArguments({});
        ZipImageCollection().Clear();
    }
    void Init(const QStringList& args, const QString& imageDir = ImagesOfBuild)
    {
        // The arguments have to be in place first, because InitZipImages takes the style from
        // them.
        SetProgramArguments(args);
        InitZipImages(imageDir, {QStringLiteral("status"), QStringLiteral("dialogs")});
    }
    // The built-in dialog icons plus one that no icon style has.
    void Builtin(TSvgIconCollection& icons)
    {
        // Fixes the positions the tests rely on: 0 is ok, 1 is cancel, and 2 is the extra icon
        // added below. A failed assertion leaves only this helper.
        ASSERT_TRUE(icons.AddBuiltin(QStringLiteral("dialogs"),
                                     {QStringLiteral("ok"), QStringLiteral("cancel")}));
        icons.Add(QStringLiteral("builtin-only"),
                  ReadAll(IconSources + QStringLiteral("builtin/dialogs/info-blue.svg")));
    }

    // Whether ReplaceGroupIcons changes a built-in image.
    bool Replaces(const QString& group)
    {
        // A fresh collection for each call, so earlier replacements cannot affect the answer. Only
        // the first icon is compared.
        TSvgIconCollection icons;
        Builtin(icons);
        const QByteArray ok = icons.Item(0).SvgText;
        ReplaceGroupIcons(group, {&icons});
        return icons.Item(0).SvgText != ok;
    }

    QTemporaryDir Tmp;

private:
    QString FSavedPath;
};

TEST_F(ZipImagesTest, StyleFromTheDesignSwitch)
{
    // The switch may be shortened and its case does not matter. A value that is not recognised,
    // such as "x" or "plainer", still counts as given: style 0, but source 2. A path that merely
    // ends in the same text is no switch.
    const struct
    {
        QStringList args;
        int style;
        int source;
    } cases[] = {
        {{QStringLiteral("/design:p")}, 1, 2},
        {{QStringLiteral("-des:PLAIN")}, 1, 2},
        {{QStringLiteral("/design:n")}, 0, 2},
        {{QStringLiteral("/design:x")}, 0, 2},
        {{QStringLiteral("/design:plainer")}, 0, 2},
        {{QStringLiteral("/design:p"), QStringLiteral("/design:none")}, 0, 2},
        // Without a value the switch does not count: no configuration file, so source 1.
        {{QStringLiteral("/design:")}, 0, 1},
        {{QStringLiteral("/design")}, 0, 1},
        {{QStringLiteral("/home/u/design:p")}, 0, 1},
    };
    for (const auto& c : cases) {
        Init(c.args);
        EXPECT_EQ(GetIconStyle(), c.style) << Str(c.args.join(u' '));
        EXPECT_EQ(GetIconStyleSource(), c.source) << Str(c.args.join(u' '));
    }
}

TEST_F(ZipImagesTest, StyleFromTheConfigurationFile)
{
    // Source 1 stands both for a missing file and for a file with an IconStyle entry, even one out
    // of range; a file without the entry gives 0.
    const struct
    {
        const char* file; // nullptr: no file
        int style;
        int source;
    } cases[] = {
        {nullptr, 0, 1},
        {"[Language]\nLangID=de\n", 0, 0},
        {"[Config]\nIconStyle=1\n", 1, 1},
        {"[Config]\nIconStyle=0\n", 0, 1},
        // A style this version does not have keeps the built-in images.
        {"[Config]\nIconStyle=7\n", 0, 1},
        {"[Config]\nIconStyle=-1\n", 0, 1},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before, so that the case without a file really has none.
        QFile::remove(CfgName);
        if (c.file)
            WriteFile(CfgName, c.file);
        Init({});
        EXPECT_EQ(GetIconStyle(), c.style) << (c.file ? c.file : "none");
        EXPECT_EQ(GetIconStyleSource(), c.source) << (c.file ? c.file : "none");
    }
    // The switch wins over the file.
    WriteFile(CfgName, "[Config]\nIconStyle=1\n");
    Init({QStringLiteral("/design:none")});
    EXPECT_EQ(GetIconStyle(), 0);
    EXPECT_EQ(GetIconStyleSource(), 2);
}

TEST_F(ZipImagesTest, PlainStyleReplacesTheIconsItHas)
{
    Init({QStringLiteral("/design:plain")});
    // Two groups were asked for; the third entry is the default group, which is loaded as well.
    EXPECT_EQ(ZipImageCollection().Count(), 3);
    EXPECT_EQ(ZipImagesFileName(QStringLiteral("dialogs")),
              ImagesOfBuild + QStringLiteral("/dialogs-plain.zip"));
    TSvgIconCollection icons;
    Builtin(icons);
    const QByteArray builtinOnly = icons.Item(2).SvgText;
    // Makes sure the built-in image differs from the plain one, otherwise the replacement below
    // would prove nothing.
    ASSERT_NE(icons.Item(0).SvgText, ReadAll(IconSources + QStringLiteral("plain/dialogs/ok.svg")));

    TSvgIconCollection none;
    // The group name is found despite its capital letter, and the list may hold a null pointer or
    // an empty collection.
    ReplaceGroupIcons(QStringLiteral("Dialogs"), {&icons, nullptr, &none});
    EXPECT_EQ(icons.Item(0).SvgText, ReadAll(IconSources + QStringLiteral("plain/dialogs/ok.svg")));
    EXPECT_EQ(icons.Item(1).SvgText,
              ReadAll(IconSources + QStringLiteral("plain/dialogs/cancel.svg")));
    // The archive has no entry of this name, so the built-in image stays.
    EXPECT_EQ(icons.Item(2).SvgText, builtinOnly);

    // The default group has its own archive.
    TSvgIconCollection defaults;
    Builtin(defaults);
    ReplaceDefaultIcons({&defaults});
    EXPECT_EQ(defaults.Item(0).SvgText,
              ReadAll(IconSources + QStringLiteral("plain/dialogs/ok.svg")));
    // A group the program did not load changes nothing.
    EXPECT_FALSE(Replaces(QStringLiteral("content")));
}

TEST_F(ZipImagesTest, StyleNoneKeepsTheBuiltinImages)
{
    Init({QStringLiteral("/design:none")});
    EXPECT_FALSE(Replaces(QStringLiteral("dialogs")));
}

TEST_F(ZipImagesTest, MissingEmptyAndDamagedArchives)
{
    // The image folder lies below the program folder.
    const QString images = PrgPath + QStringLiteral("images/");
    // Three kinds of unusable archive, one for each group: an empty file, one with a zip signature
    // but no valid content, and a folder in place of a file.
    WriteFile(images + QStringLiteral("default-plain.zip"), QByteArray());
    WriteFile(images + QStringLiteral("status-plain.zip"), "PK\x03\x04 this is no archive");
    QDir().mkpath(images + QStringLiteral("dialogs-plain.zip")); // cannot be read as a file
    // The folder is given as a relative path and is looked up below PrgPath.
    Init({QStringLiteral("/design:p")}, QStringLiteral("images"));
    // An archive that exists but cannot be opened still gets its entry, with a null ZipFile; once
    // the folder is gone there are no entries at all.
    ASSERT_EQ(ZipImageCollection().Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZipImageCollection().Item(i).ZipFile, nullptr) << i;
    EXPECT_EQ(ZipImageCollection().GetZipFile(QStringLiteral("status")), nullptr);

    QDir(images).removeRecursively();
    Init({QStringLiteral("/design:p")}, QStringLiteral("images"));
    EXPECT_EQ(ZipImageCollection().Count(), 0);
    EXPECT_FALSE(Replaces(QStringLiteral("dialogs")));
}

TEST_F(ZipImagesTest, EntryThatIsNoImageKeepsTheBuiltinOne)
{
    const QString images = Tmp.filePath(QStringLiteral("images"));
    QDir().mkpath(images);
    // Writes an archive with one entry that is no SVG and one that is. The script gets the archive
    // path as argv[1] and the good image as argv[2].
    const QString script
        = QStringLiteral("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('ok.svg', 'not an image')\n"
                         "    z.writestr('cancel.svg', open(sys.argv[2], 'rb').read())\n");
    RunTool(Python,
            {QStringLiteral("-c"), script, images + QStringLiteral("/dialogs-plain.zip"),
             IconSources + QStringLiteral("plain/dialogs/cancel.svg")});
    Init({QStringLiteral("/design:p")}, images);
    TSvgIconCollection icons;
    Builtin(icons);
    const QByteArray ok = icons.Item(0).SvgText;
    ReplaceGroupIcons(QStringLiteral("dialogs"), {&icons});
    // Entries are judged one by one: the bad one keeps its built-in image and does not stop the
    // good one from being replaced.
    EXPECT_EQ(icons.Item(0).SvgText, ok);
    EXPECT_EQ(icons.Item(1).SvgText,
              ReadAll(IconSources + QStringLiteral("plain/dialogs/cancel.svg")));
}

} // namespace
