#pragma once

#include "desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace morvane {

/// Records every address and folder it is asked to open, and opens none.
class FakeDesktop final : public Desktop
{
public:
    bool openWebAddress(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    bool openFolder(const QString &path) override
    {
        openedFolders.append(path);
        return opensFolders;
    }

    bool opensFolders = true; // what openFolder() answers

    QList<QUrl> opened;
    QStringList openedFolders;
};

} // namespace morvane
