#pragma once

#include <QUrl>

namespace morvane {

/// The desktop's default handlers.
class Desktop
{
public:
    virtual ~Desktop() = default;

    /// Opens a web address with the default browser; false when it could not.
    virtual bool openWebAddress(const QUrl &url) = 0;
    /// Shows the folder at `path` (absolute) in the file manager; false when it could not.
    virtual bool openFolder(const QString &path) = 0;
};

/// Whether `url` is an http or https address, the only kind the program hands to the desktop.
bool isWebAddress(const QUrl &url);

/// QDesktopServices, for web addresses and local folders only.
class RealDesktop final : public Desktop
{
public:
    bool openWebAddress(const QUrl &url) override;
    bool openFolder(const QString &path) override;
};

} // namespace morvane
