#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morvane {

/// The processes of this machine, by the base name of their executables.
class ProcessList
{
public:
    virtual ~ProcessList() = default;

    /// The base name of this process's own executable.
    virtual QString ownName() const = 0;
    /// The name of every running process of the machine, this one included, of every user;
    /// processes that have ended and wait for their parent are left out.
    virtual QStringList processNames() const = 0;
};

/// The processes listed under /proc, less those whose command line holds one of
/// `leftOutWords` after the program's path (alone or as "word=value").
class RealProcessList final : public ProcessList
{
public:
    explicit RealProcessList(QStringList leftOutWords = {})
        : m_leftOutWords(std::move(leftOutWords))
    { }

    QString ownName() const override;
    QStringList processNames() const override;

private:
    QStringList m_leftOutWords;
};

/// Whether a NUL-separated command line holds one of `words` after its first word, alone or
/// followed by '='.
bool holdsAnyWord(const QByteArray &cmdline, const QStringList &words);

/// A process's name from what /proc tells of it: the base name of the executable link's
/// target; where that cannot be read (another user's process), the base name of argv[0]
/// when the kernel's 15-character `comm` starts it, else `comm` itself.
QString processName(const QString &exeTarget, const QString &comm, const QByteArray &cmdline);

/// How many of `names` equal `name`, letter case aside.
int countNamed(const QStringList &names, const QString &name);

/// Whether another process bears this program's name: the rule that lets one copy run.
bool anotherCopyRuns(const ProcessList &processes);

} // namespace morvane
