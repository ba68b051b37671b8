#include "reasons.h"

#include "texts.h"

#include <cerrno>
#include <cstring>

namespace morvane {

QString reasonForErrno(int error, const QString &fallback)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return texts::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return texts::accessDenied;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
        return texts::badFileName;
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
    case EISDIR:
    case 0:
        return fallback;
    default:
        return fallback + QLatin1Char(' ') + QString::fromLocal8Bit(std::strerror(error));
    }
}

QString reasonForWriteFailure(const QString &deviceError, int error)
{
    // Qt may make further system calls after the one that failed, so errno can be stale; the
    // device's error text was taken at the failure itself and names the cause first.
    for (const int cause : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, ENAMETOOLONG, EILSEQ, EINVAL}) {
        if (deviceError.contains(qt_error_string(cause)))
            return reasonForErrno(cause, texts::cannotWriteFile);
    }
    return reasonForErrno(error, texts::cannotWriteFile);
}

} // namespace morvane
