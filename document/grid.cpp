#include "grid.h"

#include "imagedocument.h"
#include "raster.h"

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

void drawDivision(ImageDocument &document, int columns, int rows)
{
    if (!document.isLoaded())
        return;
    QImage &working = document.bmpPicBox;
    const QImage &clean = document.prevBmpPicBox;
    raster::restore(working, clean);
    const GridLines grid = gridLines(clean.width(), clean.height(), columns, rows);
    for (const int x : grid.xs)
        raster::drawBlackLine(working, {x, 0}, {x, clean.height()}, grid.penWidth);
    for (const int y : grid.ys)
        raster::drawBlackLine(working, {0, y}, {clean.width(), y}, grid.penWidth);
}

} // namespace morvane
