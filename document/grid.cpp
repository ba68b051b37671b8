#include "grid.h"

#include "imagedocument.h"
#include "paths.h"
#include "raster.h"
#include "texts.h"
#include "tilelayout.h"

#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>

namespace morvane {

namespace {

// The window's tiles: equal, rounded down, the rest dropped.
TileLayout windowLayout(QSize picture, int columns, int rows)
{
    return TileLayout::byGrid(picture, QSize(columns, rows), EdgePolicy::Drop);
}

// The edges between tiles: every edge but the first and the last.
QList<int> inner(const QList<int> &edges)
{
    return edges.mid(1, edges.size() - 2);
}

// The part whose edges hold `at`; the count of parts when none does.
int partAt(const QList<int> &edges, int at)
{
    const auto next = std::upper_bound(edges.cbegin(), edges.cend(), at);
    if (next == edges.cbegin() || next == edges.cend())
        return int(edges.size()) - 1;
    return int(next - edges.cbegin()) - 1;
}

} // namespace

GridLines gridLines(int width, int height, int columns, int rows)
{
    const TileLayout layout = windowLayout(QSize(width, height), columns, rows);
    return {std::max(1, width / 200), inner(layout.grid().xs), inner(layout.grid().ys)};
}

QString tileTip(const QString &picturePath, QSize picture, int columns, int rows, QPoint point)
{
    if (!QRect(QPoint(), picture).contains(point))
        return {};
    const TileLayout layout = windowLayout(picture, columns, rows);
    const TileGrid &grid = layout.grid();
    // A tile 0 pixels wide or high holds nothing: then every pixel is left over.
    const int column = partAt(grid.xs, point.x());
    const int row = partAt(grid.ys, point.y());
    QString tip = texts::outsideTiles;
    if (column < columns && row < rows) {
        const int index = row * columns + column;
        const QRect tile = grid.rect(index);
        tip = texts::tileTip(index + 1,
                             tileName(layout, NameTemplate(), TileOrder::Rows, picturePath,
                                      paths::getExtension(picturePath).mid(1), index),
                             tile.width(), tile.height());
    }
    const QSize leftOver = layout.leftOver();
    if (leftOver.width() > 0 || leftOver.height() > 0)
        tip += QLatin1Char('\n') + texts::leftOver(leftOver.width(), leftOver.height());
    return tip;
}

QString gridSummary(QSize picture, int columns, int rows)
{
    const QSize tile = windowLayout(picture, columns, rows).largestTile();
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
