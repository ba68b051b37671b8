/*
 * Tells whether a second copy of the program runs by comparing names gathered from /proc. Each
 * numeric entry goes through nameOfProcess(), which reads the process's state, command line and
 * executable link and leaves the choice of name to processName(). An empty name means that the
 * process does not count, and processNames() drops it. Nothing is cached, so each call reads /proc
 * afresh.
 */
#include "processes.h"

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace morvane {

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A process that has ended and waits to be reaped by its parent ("Z" in its stat line).
bool isZombie(const QString &procDirectory)
{
    const QByteArray stat = readProcFile(procDirectory + QStringLiteral("/stat"));
    // The name in parentheses may itself hold ')' or spaces, so the last ')' is sought; the state
    // letter follows one space later, as in "7 (a) b) Z 1".
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd >= 0 && stat.mid(nameEnd + 2, 1) == "Z";
}

QString nameOfProcess(const QString &procDirectory, const QStringList &leftOutWords)
{
    if (isZombie(procDirectory))
        return {};
    const QByteArray cmdline = readProcFile(procDirectory + QStringLiteral("/cmdline"));
    if (holdsAnyWord(cmdline, leftOutWords))
        return {};
    const QString exe = QFile::symLinkTarget(procDirectory + QStringLiteral("/exe"));
    const QString comm
        = QString::fromLocal8Bit(readProcFile(procDirectory + QStringLiteral("/comm"))).trimmed();
    return processName(exe, comm, cmdline);
}

} // namespace

QString processName(const QString &exeTarget, const QString &comm, const QByteArray &cmdline)
{
    if (!exeTarget.isEmpty()) {
        // The kernel marks the target of an executable replaced or removed since it started.
        const QString deleted = QStringLiteral(" (deleted)");
        QString target = exeTarget;
        if (target.endsWith(deleted))
            target.chop(deleted.size());
        return paths::getFileName(target);
    }
    QString argv0 = paths::getFileName(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0'))));
    // With comm cut to "averylongprogra", an argv[0] of "averylongprogram" supplies the full name.
    // A process can set argv[0] to other text, so one that does not start with comm is passed
    // over.
    if (!comm.isEmpty() && argv0.startsWith(comm))
        return argv0;
    return comm;
}

bool holdsAnyWord(const QByteArray &cmdline, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    const QList<QByteArray> arguments = cmdline.split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString argument = QString::fromLocal8Bit(arguments.at(i));
        for (const QString &word : words) {
            if (argument == word || argument.startsWith(word + QLatin1Char('=')))
                return true;
        }
    }
    return false;
}

QString RealProcessList::ownName() const
{
    // No words are passed, so this process gets its name even when its own command line holds a
    // word that leaves others out.
    return nameOfProcess(QStringLiteral("/proc/self"), {});
}

QStringList RealProcessList::processNames() const
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        // Entries that are no number leave isPid false; "self" among them would otherwise count
        // this process twice.
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QString name = nameOfProcess(QStringLiteral("/proc/") + entry, m_leftOutWords);
        // A process that has ended, or ended while the list was read, is no running copy.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

int countNamed(const QStringList &names, const QString &name)
{
    return static_cast<int>(std::count_if(names.cbegin(), names.cend(), [&](const QString &other) {
        return other.compare(name, Qt::CaseInsensitive) == 0;
    }));
}

bool anotherCopyRuns(const ProcessList &processes)
{
    // One match stands for this process, which the list is meant to include; a second is another
    // copy.
    return countNamed(processes.processNames(), processes.ownName()) > 1;
}

} // namespace morvane
