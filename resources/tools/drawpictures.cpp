// Draws the monitor's state pictures (40 x 40 PNG) into a folder:
//   ext.png      idle extension (handset on its cradle)
//   Ring.png     ringing extension (red handset, sound waves)
//   Conn.png     lifted extension (handset off the cradle)
//   Line.png     trunk in service (green line plug)
//   OffLine.png  trunk out of service (grey plug, red cross)
// Build and run once when the pictures change:
//   g++ -std=c++20 -fPIC resources/tools/drawpictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/drawpictures
//   QT_QPA_PLATFORM=offscreen /tmp/drawpictures resources/Image
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// The fill is needed because a new QImage holds uninitialised pixels. Every picture starts here,
// so whatever is not painted stays see-through.
QImage canvas()
{
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Works in picture coordinates and leaves its pen and brush set in the painter. The dial's two
// circles share the centre (20, 29) and reuse the outline pen set for the base.
void body(QPainter &p, const QColor &c)
{
    // The telephone's base: a trapezoid with a dial.
    QPainterPath base;
    base.moveTo(8, 22);
    base.lineTo(32, 22);
    base.lineTo(36, 36);
    base.lineTo(4, 36);
    base.closeSubpath();
    p.setPen(QPen(c.darker(160), 1.2));
    p.setBrush(c);
    p.drawPath(base);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(20, 29), 5, 5);
    p.setBrush(c.darker(140));
    p.drawEllipse(QPointF(20, 29), 1.6, 1.6);
}

// The shape is built around (0, 0), so translating before rotating turns it about its own middle
// and puts that middle at centre. The angle is in degrees; since y runs downwards, a negative one
// raises the right end.
void handset(QPainter &p, const QColor &c, qreal angle, QPointF centre)
{
    // Keeps the shift and turn from leaking out: the sound waves of Ring.png are drawn after this
    // call in plain picture coordinates.
    p.save();
    p.translate(centre);
    p.rotate(angle);
    QPainterPath h;
    // The end pieces overlap the bar, the left one from x -15 to -8. The default odd-even rule
    // would make such overlaps holes; with winding fill, simplified() merges the three into one
    // outline without inner lines.
    h.setFillRule(Qt::WindingFill);
    h.addRoundedRect(QRectF(-15, -3, 30, 6), 3, 3);
    h.addRoundedRect(QRectF(-17, -3, 9, 9), 3, 3);
    h.addRoundedRect(QRectF(8, -3, 9, 9), 3, 3);
    p.setPen(QPen(c.darker(160), 1.2));
    p.setBrush(c);
    p.drawPath(h.simplified());
    p.restore();
}

// The parts meet edge to edge: cord from x 2 to 12, block from 12 to 28, pins from 28 to 36, all
// centred on y 20.
void plug(QPainter &p, const QColor &c)
{
    p.setPen(QPen(c.darker(150), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 20), QPointF(12, 20));
    p.setPen(QPen(c.darker(160), 1.2));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(12, 12, 16, 16), 3, 3);
    p.setPen(QPen(c.darker(160), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(28, 16), QPointF(36, 16));
    p.drawLine(QPointF(28, 24), QPointF(36, 24));
}

bool save(const QImage &img, const QString &dir, const char *name)
{
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The folder must exist already, as saving an image does not create it.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = true;

    const QColor idle(70, 110, 170);
    {
        QImage img = canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        body(p, idle);
        handset(p, idle, 0, QPointF(20, 16));
        // Painting must be finished before the image is saved.
        p.end();
        // save() stands first so that it runs even after an earlier failure; one bad file costs
        // only itself and the exit code 1.
        ok = save(img, dir, "ext.png") && ok;
    }
    {
        QImage img = canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        body(p, idle);
        handset(p, QColor(220, 40, 40), -8, QPointF(20, 15));
        p.setPen(QPen(QColor(220, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Arc angles count sixteenths of a degree, anticlockwise from three o'clock: 90 * 16 for
        // 90 * 16 is the upper left quarter. The left arcs share the centre (7, 7), the right ones
        // (33, 7), mirrored about x 20.
        p.drawArc(QRectF(2, 2, 10, 10), 90 * 16, 90 * 16);
        p.drawArc(QRectF(-1, -1, 16, 16), 100 * 16, 70 * 16);
        p.drawArc(QRectF(28, 2, 10, 10), 0, 90 * 16);
        p.drawArc(QRectF(25, -1, 16, 16), 10 * 16, 70 * 16);
        p.end();
        ok = save(img, dir, "Ring.png") && ok;
    }
    {
        QImage img = canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        body(p, idle);
        // Turned 35 degrees and moved up and left, so the right end rises clear of the base.
        handset(p, QColor(40, 150, 60), -35, QPointF(16, 10));
        p.end();
        ok = save(img, dir, "Conn.png") && ok;
    }
    {
        QImage img = canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        plug(p, QColor(40, 160, 70));
        p.end();
        ok = save(img, dir, "Line.png") && ok;
    }
    {
        QImage img = canvas();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        plug(p, QColor(150, 150, 150));
        // Drawn after the plug so that the cross lies on top of it.
        p.setPen(QPen(QColor(220, 30, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(32, 32));
        p.drawLine(QPointF(32, 8), QPointF(8, 32));
        p.end();
        ok = save(img, dir, "OffLine.png") && ok;
    }
    return ok ? 0 : 1;
}
