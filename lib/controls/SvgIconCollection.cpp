/*
 * Keeps SVG sources by name and turns them into icons and pixmaps. Icons get an engine with its
 * own copy of the SVG bytes, which parses and renders them whenever a size is requested; Pixmap
 * uses the same engine directly for a single image. Methods that change the list emit Changed, so
 * that holders of older icons can fetch new ones.
 */
#include "controls/SvgIconCollection.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace qv {

namespace {

// Renders the image at the size asked for, so icons stay sharp at every scale.
class TSvgIconEngine : public QIconEngine
{
public:
    explicit TSvgIconEngine(QByteArray svgText)
        : FSvgText(std::move(svgText))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // On a screen of ratio 2, a 16 x 16 rectangle gets a pixmap of 32 x 32 pixels, so drawing
        // it back into the rectangle loses no detail.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size(), mode, state, ratio);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Size counts before scaling: 16 at scale 1.5 gives 24 pixels, and the pixmap is marked
        // with ratio 1.5 below.
        const QSize pixels = (QSizeF(size) * scale).toSize();
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; cleared first, it is a transparent picture even
        // when the SVG is not valid.
        image.fill(Qt::transparent);
        QSvgRenderer renderer(FSvgText);
        if (renderer.isValid()) {
            QPainter p(&image);
            // Keeps the aspect ratio of images that are not square, centred.
            QSizeF drawn = renderer.defaultSize();
            // A 20 x 10 image in 32 x 32 pixels grows to 32 x 16 and starts at (0, 8).
            drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
            const QPointF origin((pixels.width() - drawn.width()) / 2,
                                 (pixels.height() - drawn.height()) / 2);
            renderer.render(&p, QRectF(origin, drawn));
        }
        QPixmap pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(scale);
        // Style and palette need a QApplication; without one a disabled icon looks like a normal
        // one.
        if (mode == QIcon::Disabled && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pm, &option);
        }
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TSvgIconEngine(FSvgText); }
    QString key() const override { return QStringLiteral("TSvgIconEngine"); }

private:
    QByteArray FSvgText;
};

} // namespace

TSvgIconCollection::TSvgIconCollection(QObject* parent)
    : QObject(parent)
{
}

int TSvgIconCollection::IndexOf(const QString& iconName) const
{
    // With duplicate names the first item wins.
    for (int i = 0; i < Count(); ++i) {
        if (FItems[i].IconName == iconName)
            return i;
    }
    return -1;
}

int TSvgIconCollection::Add(const QString& iconName, const QByteArray& svgText)
{
    // The bytes are not checked here, unlike in SetSvgText; an invalid image is drawn as empty.
    FItems.append({iconName, svgText});
    emit Changed();
    return Count() - 1;
}

bool TSvgIconCollection::AddBuiltin(const QString& group, const QStringList& iconNames)
{
    bool all = true;
    for (const QString& name : iconNames) {
        QFile file(BuiltinIconDir + group + u'/' + name + QStringLiteral(".svg"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Built-in icon \"%s/%s\" is missing", qUtf8Printable(group),
                     qUtf8Printable(name));
            all = false;
            // Later names move up: with a, b, c and b missing, an empty collection holds c at
            // index 1, so look up by name when the result is false.
            continue;
        }
        FItems.append({name, file.readAll()});
    }
    emit Changed();
    return all;
}

bool TSvgIconCollection::SetSvgText(int index, const QByteArray& svgText)
{
    if (index < 0 || index >= Count() || !IsValidSvg(svgText))
        return false;
    FItems[index].SvgText = svgText;
    emit Changed();
    return true;
}

void TSvgIconCollection::Clear()
{
    FItems.clear();
    emit Changed();
}

QIcon TSvgIconCollection::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return QIcon();
    // QIcon takes ownership of the engine.
    return QIcon(new TSvgIconEngine(FItems[index].SvgText));
}

QIcon TSvgIconCollection::Icon(const QString& iconName) const
{
    // An unknown name gives -1, which the index overload turns into a null icon.
    return Icon(IndexOf(iconName));
}

QPixmap TSvgIconCollection::Pixmap(int index, int size, qreal devicePixelRatio) const
{
    if (index < 0 || index >= Count())
        return QPixmap();
    TSvgIconEngine engine(FItems[index].SvgText);
    return engine.scaledPixmap(QSize(size, size), QIcon::Normal, QIcon::Off, devicePixelRatio);
}

bool TSvgIconCollection::IsValidSvg(const QByteArray& svgText)
{
    return QSvgRenderer(svgText).isValid();
}

} // namespace qv
