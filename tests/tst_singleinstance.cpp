#include "fakeprocesslist.h"
#include "processes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void processName_data();
    void processName();
    void oneCopyRule_data();
    void oneCopyRule();
    void ownName();
    void holdsAnyWord_data();
    void holdsAnyWord();
    void copyOfTheSameNameCounts_data();
    void copyOfTheSameNameCounts();
    void endedCopyDoesNotCount();

private:
    // Starts a copy of a small program under `name` that holds `arguments` on its command line
    // and runs until the test ends.
    bool startCopyNamed(QProcess &process, const QTemporaryDir &dir, const QString &name,
                        const QStringList &arguments = {});
};

void TestSingleInstance::processName_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("comm");
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QString>("name");

    const QByteArray longArgs("/opt/tools/tst_singleinstance\0--flag\0", 37);
    QTest::newRow("executable link") << "/usr/bin/morvane"
                                     << "morvane" << QByteArray("x\0", 2) << "morvane";
    QTest::newRow("name longer than comm, link readable")
        << "/opt/tools/tst_singleinstance"
        << "tst_singleinsta" << longArgs << "tst_singleinstance";
    QTest::newRow("replaced executable") << "/opt/morvane (deleted)"
                                         << "morvane" << QByteArray() << "morvane";
    QTest::newRow("link unreadable: argv[0] completes comm")
        << ""
        << "tst_singleinsta" << longArgs << "tst_singleinstance";
    QTest::newRow("link unreadable: argv[0] renamed by the process")
        << ""
        << "morvane" << QByteArray("worker: idle\0", 13) << "morvane";
    QTest::newRow("kernel thread") << ""
                                   << "kworker/0:1" << QByteArray() << "kworker/0:1";
}

void TestSingleInstance::processName()
{
    QFETCH(QString, exe);
    QFETCH(QString, comm);
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, name);
    QCOMPARE(morvane::processName(exe, comm, cmdline), name);
}

void TestSingleInstance::oneCopyRule_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("runs");

    QTest::newRow("only this one") << "morvane" << QStringList {"bash", "morvane", "Xorg"} << false;
    QTest::newRow("another copy") << "morvane" << QStringList {"morvane", "bash", "morvane"}
                                  << true;
    QTest::newRow("letter case aside")
        << "morvane" << QStringList {"morvane", "MORVANE", "Morvane"} << true;
    QTest::newRow("a longer or shorter name is another program")
        << "morvane" << QStringList {"morvane", "morvane2", "morvan"} << false;
    QTest::newRow("a renamed copy counts copies of its own name")
        << "tiles" << QStringList {"tiles", "morvane", "Tiles"} << true;
    QTest::newRow("nothing listed") << "morvane" << QStringList {} << false;
}

// The rule alone, on listings as the test writes them.
void TestSingleInstance::oneCopyRule()
{
    QFETCH(QString, own);
    QFETCH(QStringList, names);
    QFETCH(bool, runs);
    FakeProcessList processes;
    processes.own = own;
    processes.names = names;
    QCOMPARE(morvane::anotherCopyRuns(processes), runs);
}

void TestSingleInstance::ownName()
{
    const RealProcessList processes;
    QCOMPARE(processes.ownName(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(processes.processNames().contains(processes.ownName()));
}

bool TestSingleInstance::startCopyNamed(QProcess &process, const QTemporaryDir &dir,
                                        const QString &name, const QStringList &arguments)
{
    const QString copy = dir.filePath(name);
    if (!QFile::copy(QStringLiteral("/bin/cat"), copy))
        return false;
    // The copy must never fork: a forked child bears the copy's name until it runs another
    // program, and a listing in that moment counts one copy too many. cat reads the pipe that
    // QProcess holds open, so it waits in one process; after "--" it takes the arguments as
    // files that it never reaches.
    process.start(copy, QStringList {QStringLiteral("--"), QStringLiteral("-")} + arguments);
    if (!process.waitForStarted())
        return false;
    // The start is reported once the new program's file is in place, which can be just before
    // the kernel has set up its arguments: until then its command line reads empty.
    const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(process.processId());
    return QTest::qWaitFor([&] {
        QFile file(cmdline);
        return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
    });
}

void TestSingleInstance::holdsAnyWord_data()
{
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<bool>("holds");
    // The kernel's form: each word ended by a zero byte.
    const auto words = [](std::initializer_list<const char *> list) {
        QByteArray line;
        for (const char *word : list)
            line += QByteArray(word) + '\0';
        return line;
    };
    QTest::newRow("option then value") << words({"morvane", "--grid", "3x3", "a.png"}) << true;
    QTest::newRow("option=value") << words({"morvane", "--join=out"}) << true;
    QTest::newRow("a picture only") << words({"morvane", "a.png"}) << false;
    QTest::newRow("the program's own path is no option") << words({"--grid", "a.png"}) << false;
    QTest::newRow("a longer option") << words({"morvane", "--grids"}) << false;
}

void TestSingleInstance::holdsAnyWord()
{
    QFETCH(QByteArray, cmdline);
    QFETCH(bool, holds);
    QCOMPARE(morvane::holdsAnyWord(cmdline, {QStringLiteral("--grid"), QStringLiteral("--join")}),
             holds);
}

void TestSingleInstance::copyOfTheSameNameCounts_data()
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("counts");

    QTest::newRow("same name") << own << QStringList {} << true;
    QTest::newRow("same name, running a left-out command")
        << own << QStringList {QStringLiteral("--grid"), QStringLiteral("2x2")} << false;
    QTest::newRow("same name, other options")
        << own << QStringList {QStringLiteral("--gridlines")} << true;
}

void TestSingleInstance::copyOfTheSameNameCounts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(bool, counts);

    const RealProcessList processes({QStringLiteral("--grid"), QStringLiteral("--join")});
    QVERIFY(!anotherCopyRuns(processes));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess copy;
    QVERIFY(startCopyNamed(copy, dir, name, arguments));
    QCOMPARE(anotherCopyRuns(processes), counts);
    QCOMPARE(morvane::countNamed(processes.processNames(), processes.ownName()), counts ? 2 : 1);
    copy.kill();
    QVERIFY(copy.waitForFinished());
    QVERIFY(!anotherCopyRuns(processes));
}

void TestSingleInstance::endedCopyDoesNotCount()
{
    // A copy of this process that has ended but is not reaped yet.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0);
    // Waits for the end without reaping, rather than polling for it against a clock.
    siginfo_t info {};
    int waited = 0;
    do
        waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    while (waited == -1 && errno == EINTR);
    QCOMPARE(waited, 0);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    QVERIFY(stat.open(QIODevice::ReadOnly));
    QVERIFY(stat.readAll().contains(") Z "));
    const RealProcessList processes;
    QVERIFY(!anotherCopyRuns(processes));
    // Nothing is left of the ended copy but the kernel's short name; it is not listed either.
    const QString shortName = processes.ownName().left(15);
    const QStringList names = processes.processNames();
    QCOMPARE(std::count_if(names.cbegin(), names.cend(),
                           [&](const QString &name) { return name.startsWith(shortName); }),
             1);
    QCOMPARE(::waitpid(child, nullptr, 0), child);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
