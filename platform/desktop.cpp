#include "desktop.h"

#include <QDesktopServices>
#include <QFileInfo>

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

bool RealDesktop::openFolder(const QString &path)
{
    // A folder only: a file's URL would open, or run, the file itself.
    return QFileInfo(path).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace morvane
