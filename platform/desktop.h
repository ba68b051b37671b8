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
};

/// Whether `url` is an http or https address, the only kind the program hands to the desktop.
bool isWebAddress(const QUrl &url);

/// QDesktopServices, for web addresses only.
class RealDesktop final : public Desktop
{
public:
    bool openWebAddress(const QUrl &url) override;
};

} // namespace morvane
