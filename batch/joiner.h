#pragma once

#include "commandline.h"
#include "splitter.h"

namespace morvane {
class DurableFiles;
class FileQueries;
class ImageCodec;
} // namespace morvane

namespace morvane::batch {

/// What joining a folder's tiles gave: a report per recorded picture, or a usage error.
struct JoinOutcome
{
    QList<PictureReport> pictures;
    QString usageError;
};

/// Rebuilds each picture recorded in the folder of `--join` from its tiles, each checked
/// against the record first, and writes it as PNG: the picture's tiled part, over white.
/// Never replaces an existing file.
JoinOutcome joinTiles(const Options &options, const QString &startDirectory,
                      const ImageCodec &codec, const FileQueries &queries, DurableFiles &durable);

} // namespace morvane::batch
