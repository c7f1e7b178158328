/*
 * Serves pixmaps from an SVG collection as an image list of one nominal size, passing on the
 * collection's change signal as its own.
 */
#include "controls/SvgImageList.h"

namespace qv {

TSvgImageList::TSvgImageList(int size, QObject* parent)
    : TCustomImageList(parent)
    , FSize(size)
{
    // Through this connection AddBuiltin and direct edits of the collection reach the list's
    // listeners without a further emit.
    connect(&FCollection, &TSvgIconCollection::Changed, this, &TCustomImageList::Changed);
}

QPixmap TSvgImageList::Pixmap(int index, QSize size, QIcon::Mode mode, qreal dpr) const
{
    if (index < 0 || index >= Count())
        return QPixmap();
    return FCollection.Icon(index).pixmap(size, dpr, mode);
}

void TSvgImageList::SetSize(int size)
{
    if (size == FSize || size <= 0)
        return;
    FSize = size;
    emit Changed();
}

bool TSvgImageList::AddBuiltin(const QString& group, const QStringList& names)
{
    return FCollection.AddBuiltin(group, names);
}

} // namespace qv
