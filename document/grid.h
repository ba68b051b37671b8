#pragma once

#include <QList>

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

/// Restores the working copy from the clean copy and draws the grid on it; nothing when no
/// picture is loaded.
void drawDivision(ImageDocument &document, int columns, int rows);

} // namespace morvane
