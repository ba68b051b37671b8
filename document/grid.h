#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace morvane {

struct ImageDocument;

/// Where the grid of `columns` x `rows` lies on a picture of width x height.
struct GridLines
{
    int penWidth = 1; ///< width div 200, at least 1
    QList<int> xs; ///< vertical lines at i * (width div columns), 0 < i < columns
    QList<int> ys; ///< horizontal lines at j * (height div rows), 0 < j < rows
};

GridLines gridLines(int width, int height, int columns, int rows);

/// What the preview says at the picture's pixel `point` for a grid of `columns` x `rows`: the
/// tile there, its file name and size ("5枚目：cat_5.png（1333 × 1000 px）"), or that the
/// pixel belongs to no tile; then, on a second line, the pixels left over at the right and the
/// bottom, when there are any. Empty outside the picture.
QString tileTip(const QString &picturePath, QSize picture, int columns, int rows, QPoint point);

/// The whole grid in one line, for screen readers: "3 × 2 = 6枚（1枚 1333 × 1000 px）".
QString gridSummary(QSize picture, int columns, int rows);

/// Restores the working copy from the clean copy and draws the grid on it; nothing when no
/// picture is loaded.
void drawDivision(ImageDocument &document, int columns, int rows);

} // namespace morvane
