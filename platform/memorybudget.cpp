#include "memorybudget.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

namespace morvane {

namespace {

std::atomic<qint64> memoryCap = 0;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after `key` on the line that starts with it, in a text of "key value" lines.
std::optional<qint64> valueOf(const QByteArray &text, const QByteArray &key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields.at(0) == key) {
            bool number = false;
            const qint64 value = fields.at(1).toLongLong(&number);
            if (number)
                return value;
        }
    }
    return std::nullopt;
}

std::optional<qint64> numberIn(const QString &path)
{
    bool number = false;
    const qint64 value = readFile(path).trimmed().toLongLong(&number);
    return number ? std::optional<qint64>(value) : std::nullopt;
}

qint64 kernelAvailableMemory()
{
    const std::optional<qint64> kilobytes
        = valueOf(readFile(QStringLiteral("/proc/meminfo")), "MemAvailable:");
    return kilobytes ? *kilobytes * 1024 : qint64(1) << 32;
}

// What the address-space limit (ulimit -v) leaves of the address space already taken.
std::optional<qint64> addressSpaceLeft()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const qint64 used
        = valueOf(readFile(QStringLiteral("/proc/self/status")), "VmSize:").value_or(0) * 1024;
    return std::max<qint64>(0, qint64(limit.rlim_cur) - used);
}

// A cgroup hierarchy as the process sees it mounted.
struct Mount
{
    QString root; // the group at the mount point
    QString point;
};

enum class Version { V1, V2 };

// The mount points of the v2 hierarchy and of the v1 memory controller.
QList<std::pair<Version, Mount>> cgroupMounts(const QByteArray &mountinfo)
{
    QList<std::pair<Version, Mount>> mounts;
    const QList<QByteArray> lines = mountinfo.split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root point options [optional fields] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (separator < 5 || separator + 3 >= fields.size())
            continue;
        const QByteArray &type = fields.at(separator + 1);
        const Mount mount {QString::fromUtf8(fields.at(3)), QString::fromUtf8(fields.at(4))};
        if (type == "cgroup2")
            mounts.append({Version::V2, mount});
        else if (type == "cgroup" && fields.at(separator + 3).split(',').contains("memory"))
            mounts.append({Version::V1, mount});
    }
    return mounts;
}

// What one group still allows, when it has a limit of its own.
std::optional<qint64> groupAvailable(Version version, const QString &folder)
{
    const QString file = folder + QLatin1Char('/');
    if (version == Version::V2) {
        const std::optional<qint64> limit = numberIn(file + QStringLiteral("memory.max"));
        const std::optional<qint64> used = numberIn(file + QStringLiteral("memory.current"));
        if (!limit || !used) // "max", or no controller here
            return std::nullopt;
        const qint64 cache
            = valueOf(readFile(file + QStringLiteral("memory.stat")), "inactive_file").value_or(0);
        return *limit - *used + cache;
    }
    const std::optional<qint64> limit = numberIn(file + QStringLiteral("memory.limit_in_bytes"));
    const std::optional<qint64> used = numberIn(file + QStringLiteral("memory.usage_in_bytes"));
    // An unlimited v1 group shows the largest page-aligned number.
    if (!limit || !used || *limit >= qint64(1) << 62)
        return std::nullopt;
    const qint64 cache
        = valueOf(readFile(file + QStringLiteral("memory.stat")), "total_inactive_file")
              .value_or(0);
    return *limit - *used + cache;
}

} // namespace

std::optional<qint64> cgroupAvailableMemory(const QByteArray &cgroups, const QByteArray &mountinfo,
                                            const QString &root)
{
    const QList<std::pair<Version, Mount>> mounts = cgroupMounts(mountinfo);
    std::optional<qint64> least;
    const QList<QByteArray> lines = cgroups.split('\n');
    for (const QByteArray &line : lines) {
        // hierarchy-id:controllers:path; v2's has id 0 and no controllers.
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const bool v2 = fields.at(0) == "0" && fields.at(1).isEmpty();
        if (!v2 && !fields.at(1).split(',').contains("memory"))
            continue;
        const QString group
            = QString::fromUtf8(line.mid(fields.at(0).size() + fields.at(1).size() + 2));
        for (const auto &[version, mount] : mounts) {
            if ((version == Version::V2) != v2)
                continue;
            // The group's path below the mount's own group.
            QString below = group;
            if (mount.root != QLatin1String("/") && below.startsWith(mount.root))
                below = below.mid(mount.root.size());
            const QString top = QDir::cleanPath(root + QLatin1Char('/') + mount.point);
            QString folder = QDir::cleanPath(top + QLatin1Char('/') + below);
            for (;;) {
                if (const std::optional<qint64> available = groupAvailable(version, folder))
                    least = std::min(least.value_or(*available), *available);
                if (folder.size() <= top.size())
                    break;
                folder = folder.left(folder.lastIndexOf(QLatin1Char('/')));
            }
        }
    }
    if (least)
        return std::max<qint64>(0, *least);
    return least;
}

qint64 availableMemory()
{
    qint64 available = kernelAvailableMemory();
    const std::optional<qint64> group
        = cgroupAvailableMemory(readFile(QStringLiteral("/proc/self/cgroup")),
                                readFile(QStringLiteral("/proc/self/mountinfo")));
    for (const std::optional<qint64> limit : {group, addressSpaceLeft()}) {
        if (limit)
            available = std::min(available, *limit);
    }
    const qint64 cap = memoryCap;
    return cap > 0 ? std::min(available, cap) : available;
}

void returnLargeBlocksToTheSystem()
{
    // glibc would otherwise raise this threshold after the first large block is freed and keep
    // later ones in its heap, which a long session's pictures of different sizes leave larger
    // and larger.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

qint64 threadStackBytes()
{
    // glibc's own default when it cannot say: the stack limit (ulimit -s) it starts from.
    std::size_t size = std::size_t(8) << 20;
    std::size_t guard = 4096;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_getguardsize(&attributes, &guard);
        pthread_attr_destroy(&attributes);
    }
    return qint64(size) + qint64(guard);
}

void shareOneHeapAmongThreads()
{
    mallopt(M_ARENA_MAX, 1);
}

void capAvailableMemory(qint64 bytes)
{
    memoryCap = bytes;
}

qint64 memoryForCopies(qint64 width, qint64 height)
{
    return width * height * 8 + (qint64(64) << 20);
}

bool fitsInMemory(qint64 width, qint64 height, qint64 workingBytes)
{
    if (width <= 0 || height <= 0 || width > 0x7fffff || height > 0x7fffff)
        return false;
    // Plus a decoder's row buffers.
    return memoryForCopies(width, height) + workingBytes <= availableMemory();
}

} // namespace morvane
