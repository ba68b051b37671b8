#pragma once

#include <QString>

namespace morvane {

/// The Japanese reason for an errno value, `fallback` for the common causes it does not know.
QString reasonForErrno(int error, const QString &fallback);

/// The Japanese reason a file could not be written, from the device's error text taken at the
/// failure and the errno left after it.
QString reasonForWriteFailure(const QString &deviceError, int error);

} // namespace morvane
