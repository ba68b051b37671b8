/*
 * Checks how available memory is worked out from control group files, and how a cap lowers the
 * figure. Each cgroup row passes the two /proc texts as strings and has its files written under a
 * temporary root, which cgroupAvailableMemory gets in place of the host's. The expected figure is
 * limit minus usage plus inactive file pages. The cap test reads the running machine instead, and
 * has to undo its cap because that outlives the call.
 */
#include "memorybudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace morvane;

namespace {

constexpr qint64 mib = qint64(1) << 20;

const QByteArray v2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// The cpu mount is of type cgroup too, so the type alone can't tell which v1 mount has the memory
// files.
const QByteArray hybridMounts
    = "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
      "36 31 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// 4096 below 2^63, so it still parses as a qint64 and has to be recognised as "no limit" by its
// size.
const QByteArray v1Unlimited = "9223372036854771712";

} // namespace

class TestMemory : public QObject
{
    Q_OBJECT

private slots:
    void cgroupLimits_data();
    void cgroupLimits();
    void availableMemoryIsCapped();
};

void TestMemory::cgroupLimits_data()
{
    QTest::addColumn<QByteArray>("cgroups"); // /proc/self/cgroup
    QTest::addColumn<QByteArray>("mountinfo"); // /proc/self/mountinfo
    QTest::addColumn<QStringList>("files"); // "path=contents" under the fake root
    QTest::addColumn<qint64>("expected"); // -1: no limit

    // 2048 MiB limit - 1024 used + 100 inactive = 1124 MiB. The anon line comes first, so
    // inactive_file must be found by its key.
    QTest::newRow("v2, limited group")
        << QByteArray("0::/box\n") << v2Mount
        << QStringList {"sys/fs/cgroup/box/memory.max=2147483648",
                        "sys/fs/cgroup/box/memory.current=1073741824",
                        "sys/fs/cgroup/box/memory.stat=anon 5\ninactive_file 104857600\n"}
        << qint64(1024 + 100) * mib;
    // The group itself says max, so the walk must go on to /slice: 1024 - 900 = 124 MiB.
    QTest::newRow("v2, a parent's limit is smaller")
        << QByteArray("0::/slice/box\n") << v2Mount
        << QStringList {"sys/fs/cgroup/slice/box/memory.max=max",
                        "sys/fs/cgroup/slice/box/memory.current=10",
                        "sys/fs/cgroup/slice/memory.max=1073741824",
                        "sys/fs/cgroup/slice/memory.current=943718400",
                        "sys/fs/cgroup/slice/memory.stat=inactive_file 0\n"}
        << 124 * mib;
    QTest::newRow("v2, no limit anywhere")
        << QByteArray("0::/box\n") << v2Mount
        << QStringList {"sys/fs/cgroup/box/memory.max=max",
                        "sys/fs/cgroup/box/memory.current=1073741824"}
        << qint64(-1);
    // 2048 - 1536 + 10 = 522 MiB. The v1 figure comes from total_inactive_file, and the unlimited
    // parent must not disturb it.
    QTest::newRow("v1 memory controller beside an empty v2")
        << QByteArray("4:memory:/docker/abc\n1:cpu:/\n0::/\n") << hybridMounts
        << QStringList {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes=2147483648",
                        "sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes=1610612736",
                        "sys/fs/cgroup/memory/docker/abc/memory.stat=cache 1\n"
                        "total_inactive_file 10485760\n",
                        "sys/fs/cgroup/memory/docker/memory.limit_in_bytes=" + v1Unlimited,
                        "sys/fs/cgroup/memory/docker/memory.usage_in_bytes=1610612736"}
        << qint64(512 + 10) * mib;
    QTest::newRow("v1, unlimited")
        << QByteArray("4:memory:/process/abc\n0::/\n") << hybridMounts
        << QStringList {"sys/fs/cgroup/memory/process/abc/memory.limit_in_bytes=" + v1Unlimited,
                        "sys/fs/cgroup/memory/process/abc/memory.usage_in_bytes=1000"}
        << qint64(-1);
    // 1024 MiB from v1 against 200 MiB from v2. With no memory.stat written, nothing is added
    // back.
    QTest::newRow("both mounted and limited: the smaller wins")
        << QByteArray("4:memory:/a\n0::/b\n") << hybridMounts
        << QStringList {"sys/fs/cgroup/memory/a/memory.limit_in_bytes=1073741824",
                        "sys/fs/cgroup/memory/a/memory.usage_in_bytes=0",
                        "sys/fs/cgroup/unified/b/memory.max=209715200",
                        "sys/fs/cgroup/unified/b/memory.current=0"}
        << 200 * mib;
    // The mount's root field equals the group's path, so the files lie directly in the mount
    // point, not in a docker/abc folder below it.
    QTest::newRow("a container's view: its group is the mount's root")
        << QByteArray("4:memory:/docker/abc\n")
        << QByteArray("35 31 0:32 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n")
        << QStringList {"sys/fs/cgroup/memory/memory.limit_in_bytes=1610612736",
                        "sys/fs/cgroup/memory/memory.usage_in_bytes=0"}
        << 1536 * mib;
    // 1000 - 5000 would be negative; the result stops at 0, which stays distinct from -1 for no
    // limit.
    QTest::newRow("more used than the limit")
        << QByteArray("0::/box\n") << v2Mount
        << QStringList {"sys/fs/cgroup/box/memory.max=1000",
                        "sys/fs/cgroup/box/memory.current=5000"}
        << qint64(0);
}

void TestMemory::cgroupLimits()
{
    QFETCH(QByteArray, cgroups);
    QFETCH(QByteArray, mountinfo);
    QFETCH(QStringList, files);
    QFETCH(qint64, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &file : std::as_const(files)) {
        // Splits at the first equals sign, so contents may hold more of them but a path may not.
        // Paths have no leading slash because QTemporaryDir::filePath refuses absolute ones.
        const qsizetype equals = file.indexOf(QLatin1Char('='));
        const QString path = root.filePath(file.left(equals));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Declared inside the loop so that its destructor flushes and closes the file before the
        // limits are read.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.mid(equals + 1).toUtf8());
    }
    const std::optional<qint64> available = cgroupAvailableMemory(cgroups, mountinfo, root.path());
    QCOMPARE(available.value_or(-1), expected);
}

void TestMemory::availableMemoryIsCapped()
{
    const qint64 machine = availableMemory();
    QVERIFY(machine > 0);
    capAvailableMemory(100 * mib);
    QCOMPARE(availableMemory(), std::min(machine, 100 * mib));
    // 100,000,000 elements at one byte each would still fit in 104,857,600 bytes, so a refusal
    // here depends on a larger need per element.
    QVERIFY(!fitsInMemory(10'000, 10'000));
    capAvailableMemory(0);
    // Zero lifts the cap. Only the side of 100 MiB is compared, since free memory can change
    // between two readings.
    QCOMPARE(availableMemory() > 100 * mib, machine > 100 * mib);
}

QTEST_APPLESS_MAIN(TestMemory)
#include "tst_memory.moc"
