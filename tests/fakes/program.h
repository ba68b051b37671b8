#pragma once

#include <QByteArray>
#include <QLatin1Char>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

// The built program, run by the tests that link it in as MORVANE_EXECUTABLE.
namespace morvane::testing {

struct Run
{
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

/// The lines of a program's output, without the empty one after the last line break.
inline QStringList lines(const QByteArray &bytes)
{
    QStringList list = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

/// The built program, started as a script would: no display, no platform chosen; its address
/// space limited to `addressSpace` bytes when that is more than 0, as `ulimit -v` does. An exit
/// code of -1 when it did not end by itself within two minutes.
inline Run runProgram(const QStringList &arguments, const QString &workingDirectory,
                      qint64 addressSpace = 0)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    if (addressSpace > 0) {
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit {rlim_t(addressSpace), rlim_t(addressSpace)};
            setrlimit(RLIMIT_AS, &limit);
        });
    }
    process.start(QStringLiteral(MORVANE_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = lines(process.readAllStandardOutput());
    run.err = lines(process.readAllStandardError());
    return run;
}

} // namespace morvane::testing
