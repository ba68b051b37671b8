#pragma once

#include "filesystem.h"
#include "settings.h"
#include "split.h"

#include <QByteArray>
#include <QString>

namespace morvane {

/// The window's tile options as read from their file.
struct TileOptionsRead
{
    TileOptions options; ///< `grid` always empty: the counts are kept in Setting.xml
    QString error; ///< why the file was not taken; empty when it was, or when there was none
};

/// Reads the options file's bytes: a JSON object of version 1 whose keys "format", "quality",
/// "edges", "pad", "tile", "names" and "order" each hold a value the tile options can take; a
/// key left out keeps its default. Any key or value not so, or a tile size with "spread", gives
/// the defaults for the whole file and an error naming the first fault.
TileOptionsRead parseTileOptions(const QByteArray &bytes);

/// Reads the options file at `path`, through a link, with parseTileOptions(); an error reading
/// it names the file. A missing file gives the defaults and no error.
TileOptionsRead readTileOptions(const FileQueries &files, const QString &path);

/// The options file's bytes for `options` (their `grid` left out): every key, "tile" only when
/// a tile size is given. parseTileOptions() reads them back as `options` without their grid.
QByteArray composeTileOptions(const TileOptions &options);

/// Replaces the file at `path` with composeTileOptions(), making its folder when it is missing;
/// the old file stays whole on failure.
FileResult writeTileOptions(const FileQueries &queries, FileChanges &changes, const QString &path,
                            const TileOptions &options);

/// "TileOptions.json" in the folder that Setting.xml is written to.
QString tileOptionsPath(const SettingsFiles &settings);

} // namespace morvane
