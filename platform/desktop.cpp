#include "desktop.h"

#include <QDesktopServices>

namespace morvane {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool RealDesktop::openWebAddress(const QUrl &url)
{
    // Anything else (file:, a command's scheme) could run a program on the user's behalf.
    return isWebAddress(url) && QDesktopServices::openUrl(url);
}

} // namespace morvane
