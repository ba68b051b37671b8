#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace morvane {

/// Bytes of memory the program may still take: the least of the kernel's estimate of the
/// machine's available memory, what the process's memory cgroups still allow it and what its
/// address-space limit leaves, and at most the cap set by capAvailableMemory().
qint64 availableMemory();

/// Caps availableMemory() at `bytes` from now on (0 lifts the cap): for a process that must
/// decode within a budget smaller than the machine's, such as a fuzzer.
void capAvailableMemory(qint64 bytes);

/// The memory the program takes for a picture kept whole: its two 32-bit copies and 64 MB of
/// working room.
qint64 memoryForCopies(qint64 width, qint64 height);

/// Whether a picture of the given size fits in memory: the program keeps two 32-bit copies, and
/// the decoder may need `workingBytes` more while it reads.
bool fitsInMemory(qint64 width, qint64 height, qint64 workingBytes = 0);

/// The address space each new thread takes for its stack, guard page included.
qint64 threadStackBytes();

/// Has every thread allocate from one heap, for the whole process, at its start: glibc would
/// give each thread that allocates a heap of its own, which reserves 64 MB of address space
/// that an address-space limit (ulimit -v) counts, for the few small blocks a cut's threads take.
void shareOneHeapAmongThreads();

/// Has blocks of 4 MB and more (bitmaps, bands, encoder buffers) mapped on their own, so that
/// each goes back to the system when freed; for the whole process, at its start.
void returnLargeBlocksToTheSystem();

/// What the memory cgroups of a process still allow it to take, the least over its groups and
/// their parents (a limit less what is used, plus the file cache it can drop), under cgroup v2
/// and v1 alike; nothing when no group is limited. `cgroups` and `mountinfo` are the texts of
/// the process's /proc/<pid>/cgroup and /proc/<pid>/mountinfo; the groups' files are read under
/// `root`, the file system's root.
std::optional<qint64> cgroupAvailableMemory(const QByteArray &cgroups, const QByteArray &mountinfo,
                                            const QString &root = QStringLiteral("/"));

} // namespace morvane
