/*
 * Chooses an icon style, loads one zip archive per icon group into memory and replaces built-in
 * SVG icons with those from the archives. InitZipImages has to run first: it sets the image folder
 * and the style, from which the archive names are built, and fills the shared collection.
 * ReplaceGroupIcons then looks up a group's reader there and copies matching entries into the icon
 * collections. Whatever is missing or unreadable leaves the built-in images in place.
 */
#include "controls/ZipImages.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"

#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

int IconStyle = 0;
int IconStyleSource = 1;
QString ImageDir;

void DetermineIconStyle()
{
    // Both values are reset so that a repeated initialisation does not inherit the previous
    // choice.
    IconStyleSource = 1;
    IconStyle = 0;
    QString design;
    for (const QString& argument : ProgramArguments()) {
        if (!argument.startsWith(u'/') && !argument.startsWith(u'-'))
            continue;
        QString arg = argument.mid(1);
        // The loop goes on after a match, so the last non-empty design option wins.
        if (ReadOptionValue(arg, QStringLiteral("design")) && !arg.isEmpty())
            design = arg;
    }
    if (!design.isEmpty()) {
        IconStyleSource = 2;
        const QString value = design.toLower();
        for (int i = 0; i < IconStyleNames.size(); ++i) {
            // A beginning of the name is enough, in any case: "PL" becomes "pl" and selects
            // "plain", index 1. Text that matches no name leaves style 0, with the source still 2.
            if (IconStyleNames[i].startsWith(value)) {
                IconStyle = i;
                break;
            }
        }
    } else if (QFileInfo::exists(CfgName)) {
        const TMemIniFile cfg(CfgName);
        if (!cfg.ValueExists(QStringLiteral("Config"), QStringLiteral("IconStyle")))
            IconStyleSource = 0;
        IconStyle = cfg.ReadInteger(QStringLiteral("Config"), QStringLiteral("IconStyle"), 0);
        // A number written by a later version with more styles keeps the built-in images.
        if (IconStyle < 0 || IconStyle >= IconStyleNames.size())
            IconStyle = 0;
    }
}

} // namespace

TZipImages* TZipImageCollection::AddZipImages(const QString& imgGroup, const QString& zipName)
{
    QFile file(zipName);
    if (!file.exists())
        return nullptr;
    auto item = std::make_unique<TZipImages>();
    item->ImgGroup = imgGroup;
    // A file that exists but cannot be opened or read still yields an item, with empty data and no
    // reader; a result other than nullptr does not mean that icons are available.
    if (file.open(QIODevice::ReadOnly)) {
        item->Data = file.readAll();
        // readAll returns what it got before a failure, so a partly read archive is dropped here.
        if (file.error() != QFileDevice::NoError)
            item->Data.clear();
    }
    if (!item->Data.isEmpty()) {
        auto reader = std::make_unique<TMemZipReader>();
        if (reader->Open(item->Data))
            item->ZipFile = std::move(reader);
        else
            qWarning("Icon archive \"%s\" cannot be read", qUtf8Printable(zipName));
    }
    FItems.push_back(std::move(item));
    // The vector holds pointers, so the item stays at its address when more are added, until Clear
    // destroys it.
    return FItems.back().get();
}

const TMemZipReader* TZipImageCollection::GetZipFile(const QString& imgGroup) const
{
    for (const auto& item : FItems) {
        // The first match decides, even when it has no reader; later items of the same group are
        // not tried.
        if (item->ImgGroup.compare(imgGroup, Qt::CaseInsensitive) == 0)
            return item->ZipFile.get();
    }
    return nullptr;
}

TZipImageCollection& ZipImageCollection()
{
    static TZipImageCollection collection;
    return collection;
}

QString ZipImagesFileName(const QString& imgGroup)
{
    // Group "default" in style 1 gives "default-plain.zip" inside the image folder.
    return AddTrailingDelimiter(MakeAbsolutePath(PrgPath, ImageDir)) + imgGroup + u'-'
        + IconStyleNames.value(IconStyle) + QStringLiteral(".zip");
}

void InitZipImages(const QString& imageDir, const QStringList& groups)
{
    ImageDir = imageDir;
    // The folder and the style must both be set before the loop below asks for file names.
    DetermineIconStyle();
    TZipImageCollection& collection = ZipImageCollection();
    // Destroys the readers of the last call, so pointers from GetZipFile must not be kept across
    // it.
    collection.Clear();
    QStringList all {QStringLiteral("default")};
    all += groups;
    for (const QString& group : all)
        collection.AddZipImages(group, ZipImagesFileName(group));
}

void ReplaceGroupIcons(const QString& imgGroup, const QList<TSvgIconCollection*>& items)
{
    if (IconStyle == 0)
        return;
    const TMemZipReader* zip = ZipImageCollection().GetZipFile(
        imgGroup.isEmpty() ? QStringLiteral("default") : imgGroup);
    if (!zip)
        return;
    for (TSvgIconCollection* icons : items) {
        if (!icons)
            continue;
        for (int i = 0; i < icons->Count(); ++i) {
            // An icon without an entry is passed over silently; the warning comes only when an
            // entry was read and then refused as SVG.
            QByteArray svg;
            // A damaged entry or one that is no SVG image leaves the built-in image.
            if (zip->Read(icons->Item(i).IconName + QStringLiteral(".svg"), svg)
                && !icons->SetSvgText(i, svg))
                qWarning("Icon \"%s\" of group \"%s\" is no SVG image",
                         qUtf8Printable(icons->Item(i).IconName), qUtf8Printable(imgGroup));
        }
    }
}

void ReplaceDefaultIcons(const QList<TSvgIconCollection*>& items)
{
    ReplaceGroupIcons(QStringLiteral("default"), items);
}

int GetIconStyle()
{
    return IconStyle;
}

int GetIconStyleSource()
{
    return IconStyleSource;
}

QString GetImageDir()
{
    return ImageDir;
}

} // namespace qv
