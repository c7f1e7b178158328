// An image list drawn from SVG icons at any size.
#pragma once

#include "controls/ImageList.h"
#include "controls/SvgIconCollection.h"

namespace qv {

// An image list over a collection of SVG images, drawn at one size: the glyph and icon source
// of the suite's windows. Icon styles replace images in Collection() by name.
class TSvgImageList : public TCustomImageList
{
    Q_OBJECT

public:
    explicit TSvgImageList(int size, QObject* parent = nullptr);

    TSvgIconCollection* Collection() { return &FCollection; }
    const TSvgIconCollection* Collection() const { return &FCollection; }

    int Count() const override { return FCollection.Count(); }
    QSize ImageSize() const override { return QSize(FSize, FSize); }
    QPixmap Pixmap(int index, QSize size, QIcon::Mode mode, qreal dpr = 1.0) const override;
    // -1 when the list has no image of that name.
    int IndexOf(const QString& name) const { return FCollection.IndexOf(name); }
    QIcon Icon(int index) const { return FCollection.Icon(index); }

    // The design size (at 96 ppi); SetSize rescales, e.g. for a monitor of another density.
    void SetSize(int size);
    // Adds the built-in images of a group ("dialogs") in the given order; false when one lacks.
    bool AddBuiltin(const QString& group, const QStringList& names);

private:
    TSvgIconCollection FCollection;
    int FSize;
};

} // namespace qv
