// Icon sets loaded from zip archives.
#pragma once

#include "controls/MemZipReader.h"
#include "controls/SvgIconCollection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qv {

// Icon styles in the order of their index: 0 keeps the built-in images.
inline const QStringList IconStyleNames = {QStringLiteral("none"), QStringLiteral("plain")};

// The archive of one icon group, held in memory.
struct TZipImages
{
    QByteArray Data;
    QString ImgGroup;
    // None when the archive was empty or unreadable.
    std::unique_ptr<TMemZipReader> ZipFile;
};

// The icon archives of the program, one item per group.
class TZipImageCollection
{
public:
    // Nothing, and nullptr, when the file does not exist; otherwise an item with the whole file
    // read, which has a reader when the bytes are a readable archive.
    TZipImages* AddZipImages(const QString& imgGroup, const QString& zipName);
    // The reader of the first item of that group (compared without regard to case); nullptr
    // when there is none or it has no reader.
    const TMemZipReader* GetZipFile(const QString& imgGroup) const;
    int Count() const { return int(FItems.size()); }
    const TZipImages& Item(int index) const { return *FItems.at(index); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TZipImages>> FItems;
};

// The program's one collection.
TZipImageCollection& ZipImageCollection();

// Stores ImageDir (relative to the program folder unless a full path), takes the icon style
// from "/design:" or the configuration file, and loads the archive of the group "default" and
// of each of Groups for that style ("<ImageDir>/<group>-<style>.zip"). A new call replaces the
// groups of the last one.
void InitZipImages(const QString& imageDir, const QStringList& groups);
// The archive file name of a group in the style chosen.
QString ZipImagesFileName(const QString& imgGroup);

// Replaces the image of every icon of Items that the group's archive holds as "<name>.svg";
// nothing with the style "none", an empty group meaning "default".
void ReplaceGroupIcons(const QString& imgGroup, const QList<TSvgIconCollection*>& items);
void ReplaceDefaultIcons(const QList<TSvgIconCollection*>& items);

// The style chosen at start-up: 0 none, 1 plain.
int GetIconStyle();
// Where it came from: 0 a configuration file without the key, 1 the configuration file (or no
// configuration file), 2 "/design:".
int GetIconStyleSource();
QString GetImageDir();

} // namespace qv
