#pragma once

#include "split.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace morvane {

struct ImageDocument;

/// The cut the window would make now, as its preview shows it.
struct CutPreview
{
    QString picturePath;
    QSize picture; ///< the picture's own size
    TileOptions options; ///< the window's counts as their grid, unless they give a tile size
    QString extension; ///< the tiles' extension, without its dot
};

/// Where the lines between the tiles lie on a picture of `picture` size.
struct GridLines
{
    int penWidth = 1; ///< the picture's width div 200, at least 1
    QList<int> xs; ///< between the columns, past the picture's right edge too when it is padded
    QList<int> ys; ///< between the rows
};

GridLines gridLines(QSize picture, const TileOptions &options);

/// What the preview shows, in the picture's pixels: the picture and, when its tiles are padded,
/// the padding beyond its right and bottom edges.
QSize previewExtent(QSize picture, const TileOptions &options);

/// What the preview says at the pixel `point` of the preview's extent: the tile there, its
/// number in the chosen order, its file name and size ("5枚目：cat_5.png（1333 × 1000 px）"), or
/// that the pixel belongs to no tile; then, on a second line, the pixels left over at the right
/// and the bottom, when there are any. Why the picture cannot be cut so, when it cannot. Empty
/// outside the extent.
QString tileTip(const CutPreview &cut, QPoint point);

/// The whole grid in one line, for screen readers: "3 × 2 = 6枚（1枚 1333 × 1000 px）".
QString gridSummary(const CutPreview &cut);

/// The tile options other than the defaults, in a few words ("JPEG・投稿順"); empty for
/// the defaults, which cut as the window always has.
QString optionsSummary(const TileOptions &options);

/// Draws the grid on the working copy, made again from the clean copy, with the padding beyond
/// the picture in its colour; nothing when no picture is loaded.
void drawDivision(ImageDocument &document, const TileOptions &options);

} // namespace morvane
