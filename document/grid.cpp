#include "grid.h"

#include "imagedocument.h"
#include "raster.h"
#include "texts.h"
#include "tilelayout.h"

#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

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
        return std::max(0, int(edges.size()) - 1);
    return int(next - edges.cbegin()) - 1;
}

// What the preview names at `point` of a layout with edges: the tile there, or that there is
// none.
QString tileAt(const CutPreview &cut, const TileLayout &layout, QPoint point)
{
    const TileGrid &grid = layout.grid();
    // A tile 0 pixels wide or high holds nothing: then every pixel is left over.
    const int column = partAt(grid.xs, point.x());
    const int row = partAt(grid.ys, point.y());
    if (column >= grid.columns() || row >= grid.rows())
        return texts::outsideTiles;
    const int index = row * grid.columns() + column;
    const QRect tile = grid.rect(index);
    const TileOptions &options = cut.options;
    return texts::tileTip(
        tileNumber(layout, options.order, index),
        tileName(layout, options.names, options.order, cut.picturePath, cut.extension, index),
        tile.width(), tile.height());
}

} // namespace

GridLines gridLines(QSize picture, const TileOptions &options)
{
    const TileLayout layout = tileLayout(picture, options);
    return {std::max(1, picture.width() / 200), inner(layout.grid().xs), inner(layout.grid().ys)};
}

QSize previewExtent(QSize picture, const TileOptions &options)
{
    if (options.edges != EdgePolicy::Pad)
        return picture;
    const TileLayout layout = tileLayout(picture, options);
    const TileGrid &grid = layout.grid();
    if (grid.xs.isEmpty())
        return picture;
    return picture.expandedTo(QSize(grid.xs.last(), grid.ys.last()));
}

QString tileTip(const CutPreview &cut, QPoint point)
{
    if (!QRect(QPoint(), previewExtent(cut.picture, cut.options)).contains(point))
        return {};
    const TileLayout layout = tileLayout(cut.picture, cut.options);
    // Too many tiles to lay out: the reason is all there is to say.
    if (layout.grid().xs.isEmpty())
        return layout.reason();
    QString tip = tileAt(cut, layout, point);
    const QSize leftOver = layout.leftOver();
    if (leftOver.width() > 0 || leftOver.height() > 0)
        tip += QLatin1Char('\n') + texts::leftOver(leftOver.width(), leftOver.height());
    return tip;
}

QString gridSummary(const CutPreview &cut)
{
    const TileLayout layout = tileLayout(cut.picture, cut.options);
    if (layout.grid().xs.isEmpty())
        return layout.reason();
    const QSize largest = layout.largestTile();
    const QSize smallest = layout.smallestTile();
    if (smallest == largest)
        return texts::gridSummary(layout.columns(), layout.rows(), largest.width(),
                                  largest.height());
    return texts::gridSummarySpread(layout.columns(), layout.rows(), smallest, largest);
}

namespace {

// The words for the tiles' format and quality, when they are not the defaults.
void shownFormat(const TileOptions &options, QStringList &words)
{
    switch (options.format) {
    case TileOptions::Format::Picture:
        return;
    case TileOptions::Format::Png:
        words.append(texts::shownPng);
        return;
    case TileOptions::Format::Jpeg:
        words.append(texts::shownJpeg);
        break;
    case TileOptions::Format::Same:
        words.append(texts::shownSameFormat);
        break;
    }
    if (options.quality > 0)
        words.append(texts::shownQuality(options.quality));
}

} // namespace

QString optionsSummary(const TileOptions &options)
{
    QStringList words;
    shownFormat(options, words);
    if (options.edges == EdgePolicy::Spread)
        words.append(texts::shownSpread);
    else if (options.edges == EdgePolicy::Pad)
        words.append(texts::shownPad);
    if (!options.tile.isEmpty())
        words.append(texts::shownTileSize(options.tile.width(), options.tile.height()));
    if (!(options.names == NameTemplate()))
        words.append(texts::shownNames);
    if (options.order == TileOrder::Columns)
        words.append(texts::shownColumnOrder);
    else if (options.order == TileOrder::Posting)
        words.append(texts::shownPostingOrder);
    return words.join(texts::optionsSeparator);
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

// The most pixels a padded working copy takes: half again the clean copy's, so that padding
// far beyond a small picture cannot take the memory of a large one.
qint64 paddedPixelsAtMost(const QImage &clean)
{
    return std::max(qint64(clean.width()) * clean.height() * 3 / 2, qint64(1024) * 1024);
}

// The working copy for a preview of `extent` at `scale` (each axis) of the picture's pixels: the
// clean copy as it is when nothing is padded, otherwise the clean copy on the padding's colour.
// `scale` shrinks when the padded copy would hold too many pixels.
QImage workingCopy(const QImage &clean, QSize picture, QSize extent, QRgb pad, QSizeF &scale)
{
    if (extent != picture) {
        const double pixels = extent.width() * scale.width() * extent.height() * scale.height();
        const double shrink = std::min(1.0, std::sqrt(double(paddedPixelsAtMost(clean)) / pixels));
        scale *= shrink;
        QImage padded
            = raster::allocateBitmap(std::max(1, qRound(extent.width() * scale.width())),
                                     std::max(1, qRound(extent.height() * scale.height())));
        if (!padded.isNull()) {
            padded.fill(pad | 0xff000000U);
            QPainter painter(&padded);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, shrink < 1.0);
            painter.drawImage(
                QRectF(0, 0, picture.width() * scale.width(), picture.height() * scale.height()),
                clean);
            return padded;
        }
        // Without the memory for the padding, the picture alone.
        scale /= shrink;
    }
    return raster::copyBitmap(clean);
}

} // namespace

void drawDivision(ImageDocument &document, const TileOptions &options)
{
    if (!document.isLoaded())
        return;
    QImage &working = document.bmpPicBox;
    const QImage &clean = document.prevBmpPicBox;
    // The picture's own lines, scaled to the copies when they are reduced.
    const QSize picture = document.pictureSize();
    QSizeF scale(double(clean.width()) / picture.width(),
                 double(clean.height()) / picture.height());
    const QSize extent = previewExtent(picture, options);
    if (extent == picture && working.size() == clean.size())
        raster::restore(working, clean);
    else
        working = workingCopy(clean, picture, extent, options.pad, scale);
    if (working.isNull())
        return;
    const GridLines grid = gridLines(picture, options);
    const int penWidth = std::max(1, qRound(grid.penWidth * scale.width()));
    for (const int x : grid.xs) {
        const int at = qRound(x * scale.width());
        drawBlackLine(working, {at, 0}, {at, working.height()}, penWidth);
    }
    for (const int y : grid.ys) {
        const int at = qRound(y * scale.height());
        drawBlackLine(working, {0, at}, {working.width(), at}, penWidth);
    }
}

} // namespace morvane
