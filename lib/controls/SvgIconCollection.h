// A collection of SVG icons.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace qv {

// One named SVG image of a collection.
struct TSvgIconItem
{
    QString IconName;
    QByteArray SvgText;
};

// Named SVG images that windows draw their icons and glyphs from, at any size. A collection
// starts with built-in images (Qt resources below BuiltinIconDir); an icon style replaces them
// by name (ReplaceGroupIcons). Icons made from it render the SVG anew for each size.
class TSvgIconCollection : public QObject
{
    Q_OBJECT
public:
    static inline const QString BuiltinIconDir = QStringLiteral(":/qarvon/icons/");

    explicit TSvgIconCollection(QObject* parent = nullptr);

    int Count() const { return int(FItems.size()); }
    const TSvgIconItem& Item(int index) const { return FItems.at(index); }
    // -1 when no icon has this name (names are exact).
    int IndexOf(const QString& iconName) const;

    // Appends an image; the index of the new item.
    int Add(const QString& iconName, const QByteArray& svgText);
    // Appends the built-in images of these names from BuiltinIconDir + Group + "/" + name +
    // ".svg"; false when one of them is missing (that one is not added).
    bool AddBuiltin(const QString& group, const QStringList& iconNames);
    // Replaces the image of an item; false (and no change) when SvgText is no SVG image.
    bool SetSvgText(int index, const QByteArray& svgText);
    void Clear();

    // A scalable icon of the item; a null icon for an index outside the list.
    QIcon Icon(int index) const;
    QIcon Icon(const QString& iconName) const;
    // The item drawn into a square of Size device-independent pixels.
    QPixmap Pixmap(int index, int size, qreal devicePixelRatio = 1.0) const;

    // Whether the bytes are an SVG image Qt can draw.
    static bool IsValidSvg(const QByteArray& svgText);

signals:
    // An image was added or replaced: icons taken before show the old image.
    void Changed();

private:
    QList<TSvgIconItem> FItems;
};

} // namespace qv
