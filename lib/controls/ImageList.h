// Image lists for buttons and views.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>

namespace qv {

// A list of images addressed by index, drawn at the list's image size; the source of the glyphs
// of buttons and lists. Changed() tells users to repaint after images were replaced.
class TCustomImageList : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual int Count() const = 0;
    // Width and height of the images in device-independent pixels.
    virtual QSize ImageSize() const = 0;
    // Image Index drawn at Size for the given mode (disabled = greyed); null for a bad index.
    virtual QPixmap Pixmap(int index, QSize size, QIcon::Mode mode, qreal dpr = 1.0) const = 0;

signals:
    void Changed();
};

// An image list over ready-made icons.
class TIconImageList : public TCustomImageList
{
    Q_OBJECT

public:
    explicit TIconImageList(QSize size, QObject* parent = nullptr)
        : TCustomImageList(parent)
        , FSize(size)
    {
    }

    int Count() const override { return int(FIcons.size()); }
    QSize ImageSize() const override { return FSize; }
    QPixmap Pixmap(int index, QSize size, QIcon::Mode mode, qreal dpr = 1.0) const override
    {
        if (index < 0 || index >= Count())
            return QPixmap();
        return FIcons.at(index).pixmap(size, dpr, mode);
    }

    void Add(const QIcon& icon)
    {
        FIcons.append(icon);
        emit Changed();
    }
    void Replace(int index, const QIcon& icon)
    {
        if (index < 0 || index >= Count())
            return;
        FIcons[index] = icon;
        emit Changed();
    }
    void SetImageSize(QSize size)
    {
        FSize = size;
        emit Changed();
    }

private:
    QSize FSize;
    QList<QIcon> FIcons;
};

} // namespace qv
