#pragma once

#include "paths.h"
#include "split.h"
#include "tilecutter.h"
#include "tilelayout.h"

#include <QRect>
#include <QSize>
#include <QString>

namespace morvane::testing {

// The window's tiles worked out by hand, to check the program's layout and names against: equal
// tiles, rounded down, numbered row by row, named "<base>_<number>.<extension>" with the number
// padded with zeros to the digits of the count.

/// The window's options with its counts: columns x rows, everything else as by default.
inline TileOptions counts(int columns, int rows)
{
    TileOptions options;
    options.grid = QSize(columns, rows);
    return options;
}

/// Tile width and height: width div columns, height div rows.
inline QSize tileSize(int width, int height, int columns, int rows)
{
    return {width / columns, height / rows};
}

/// Where tile `index` (from 0, row by row) of a grid of `columns` lies in the picture.
inline QRect tileRect(int index, int columns, QSize tile)
{
    return {QPoint(index % columns * tile.width(), index / columns * tile.height()), tile};
}

/// The picture's base name, "_", the number padded to `digits` and the picture's extension.
inline QString tileFileName(const QString &picturePath, int number, int digits)
{
    const QString extension = paths::getExtension(picturePath);
    return paths::getFileNameWithoutExtension(picturePath) + QLatin1Char('_')
        + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0')) + extension;
}

/// Columns x rows tiles of `tile`, from the top left, named by tileFileName().
inline TileCut uniformCut(const QString &picture, const QString &folder, int columns, int rows,
                          QSize tile)
{
    TileCut cut {picture, folder, TileGrid::uniform(columns, rows, tile), {}};
    const int count = columns * rows;
    for (int number = 1; number <= count; ++number)
        cut.names.append(tileFileName(picture, number, getDigit(count)));
    return cut;
}

} // namespace morvane::testing
