#pragma once

#include "filesystem.h"
#include "tilestyle.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace morvane {

/// The loaded picture: its path as the route received it, the working copy that shows the
/// grid and the clean copy the tiles are cut from. Empty until the first successful load.
struct ImageDocument
{
    QString strFilename;
    QImage bmpPicBox;
    QImage prevBmpPicBox;
    /// A picture too large for two whole copies, whose copies are then reduced: its own size, and
    /// its file as it was when read. The split reads the file again, in bands, and only if it is
    /// still the same.
    struct Reduced
    {
        QSize size;
        FileIdentity file;
    };
    std::optional<Reduced> reduced;
    /// What its tiles take over from its file, read with its pixels.
    TileStyle style;

    bool isLoaded() const { return !prevBmpPicBox.isNull(); }
    /// The picture's own size, in its pixels.
    QSize pictureSize() const { return reduced ? reduced->size : prevBmpPicBox.size(); }
};

} // namespace morvane
