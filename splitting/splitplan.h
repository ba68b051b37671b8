#pragma once

#include "tilecutter.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace morvane {

class FileSystem;
class ImageCodec;

/// The split of one picture into one folder, decided before anything is written: the tiles, their
/// names, the memory the cut takes, and what stands in the way.
struct SplitPlan
{
    QString picture; ///< absolute
    QString folder; ///< absolute
    QSize size; ///< upright
    QSize grid; ///< columns, rows
    QSize tile;
    QStringList names; ///< the tiles' file names, in number order
    CutSource source = CutSource::Whole;
    qint64 memory = 0; ///< what the cut takes at its peak
    QString failedPath; ///< what stands in the way: the picture, the folder or a name
    QString reason; ///< why the split cannot be made; empty when it can

    bool ok() const { return reason.isEmpty(); }
    /// Pixels no tile takes at the right and at the bottom.
    QSize leftOver() const;
};

/// Plans cutting `picture` into `grid` tiles in `folder` (both absolute) from the picture's
/// header. Refused, with the reason and what it is about: a picture that cannot be read or is
/// too small for the grid, a tile or folder name longer than its file system allows, a cut that
/// takes more memory than the process may have, and a file where the folder goes.
SplitPlan planSplit(const ImageCodec &codec, const FileSystem &files, const QString &picture,
                    QSize grid, const QString &folder);

} // namespace morvane
