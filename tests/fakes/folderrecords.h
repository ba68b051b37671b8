#pragma once

#include "splitjob.h"

#include <QList>
#include <QString>

#include <utility>

namespace morvane::testing {

/// What the record of output folders holds, in order: each folder's name and the tile count of
/// its last split.
using Records = QList<std::pair<QString, int>>;

inline Records records(const FolderList &folders)
{
    Records result;
    for (const Folder &folder : folders.folders())
        result.append({folder.name, int(folder.tiles.value(folder.lastPicture).size())});
    return result;
}

} // namespace morvane::testing
