#include "grid.h"

#include "imagedocument.h"
#include "raster.h"
#include "texts.h"
#include "tilecutter.h"

#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>

namespace morvane {

namespace {

// Lines at every multiple of count's spacing inside the picture; the spacing truncates like the
// cutter's tile size, so each line lies on the first pixel row or column of a tile.
QList<int> linePositions(int length, int count)
{
    QList<int> positions;
    if (count <= 1)
        return positions;
    const int spacing = length / count;
    positions.reserve(count - 1);
    for (int i = 1; i < count; ++i)
        positions.append(i * spacing);
    return positions;
}

} // namespace

GridLines gridLines(int width, int height, int columns, int rows)
{
    return {std::max(1, width / 200), linePositions(width, columns), linePositions(height, rows)};
}

QString tileTip(const QString &picturePath, QSize picture, int columns, int rows, QPoint point)
{
    if (!QRect(QPoint(), picture).contains(point))
        return {};
    const QSize tile = tileSize(picture.width(), picture.height(), columns, rows);
    // A tile 0 pixels wide or high holds nothing: then every pixel is left over.
    const int column = tile.width() > 0 ? point.x() / tile.width() : columns;
    const int row = tile.height() > 0 ? point.y() / tile.height() : rows;
    QString tip = texts::outsideTiles;
    if (column < columns && row < rows) {
        const int number = row * columns + column + 1;
        tip = texts::tileTip(number, tileFileName(picturePath, number, getDigit(columns * rows)),
                             tile.width(), tile.height());
    }
    const int right = picture.width() - columns * tile.width();
    const int bottom = picture.height() - rows * tile.height();
    if (right > 0 || bottom > 0)
        tip += QLatin1Char('\n') + texts::leftOver(right, bottom);
    return tip;
}

QString gridSummary(QSize picture, int columns, int rows)
{
    const QSize tile = tileSize(picture.width(), picture.height(), columns, rows);
    return texts::gridSummary(columns, rows, tile.width(), tile.height());
}

namespace {

// A solid opaque black line of `width` pixels centred on the segment, not anti-aliased.
void drawBlackLine(QImage &target, QPoint from, QPoint to, int width)
{
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

} // namespace

void drawDivision(ImageDocument &document, int columns, int rows)
{
    if (!document.isLoaded())
        return;
    QImage &working = document.bmpPicBox;
    const QImage &clean = document.prevBmpPicBox;
    raster::restore(working, clean);
    // The picture's own lines, scaled to the copies when they are reduced.
    const QSize picture = document.pictureSize();
    const GridLines grid = gridLines(picture.width(), picture.height(), columns, rows);
    const double xScale = double(clean.width()) / picture.width();
    const double yScale = double(clean.height()) / picture.height();
    const int penWidth = std::max(1, qRound(grid.penWidth * xScale));
    for (const int x : grid.xs) {
        const int at = qRound(x * xScale);
        drawBlackLine(working, {at, 0}, {at, clean.height()}, penWidth);
    }
    for (const int y : grid.ys) {
        const int at = qRound(y * yScale);
        drawBlackLine(working, {0, at}, {clean.width(), at}, penWidth);
    }
}

} // namespace morvane
