#pragma once

#include "desktop.h"

#include <QList>
#include <QUrl>

namespace morvane {

/// Records every address it is asked to open, and opens none.
class FakeDesktop final : public Desktop
{
public:
    bool openWebAddress(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }

    QList<QUrl> opened;
};

} // namespace morvane
