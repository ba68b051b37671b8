#pragma once

#include <QImage>
#include <QString>

namespace morvane {

/// The loaded picture: its path as the route received it, the working copy that shows the
/// grid and the clean copy the tiles are cut from. Empty until the first successful load.
struct ImageDocument
{
    QString strFilename;
    QImage bmpPicBox;
    QImage prevBmpPicBox;

    bool isLoaded() const { return !prevBmpPicBox.isNull(); }
};

} // namespace morvane
