#pragma once

#include "imagedocument.h"

#include <QImage>
#include <QString>

namespace morvane::testing {

/// The picture at `path` as the window holds it once loaded whole: `clean`, and what its tiles
/// take over from its file left as for a file that says nothing.
inline ImageDocument loadedWhole(const QImage &clean, const QString &path)
{
    ImageDocument document;
    document.strFilename = path;
    document.bmpPicBox = clean;
    document.prevBmpPicBox = clean;
    return document;
}

} // namespace morvane::testing
