#pragma once

#include <QByteArray>
#include <QFile>

namespace morvane {

/// A figure in kB from /proc/self/status ("VmRSS", "VmHWM"...); -1 when it cannot be read.
inline qint64 procStatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace morvane
