#pragma once

#include "filesystem.h"
#include "texts.h"

#include <QStringList>

#include <functional>

namespace morvane {

/// Plain changes made on the real file system, with failures injected where a test asks for
/// them and every change recorded. It can also stand for a process killed at any step: from its
/// `dieAtStep`-th change on, nothing reaches the disk any more, as if the process had ended
/// there, and every call fails. It is for one thread at a time.
class FakeFileChanges : public FileChanges
{
public:
    FileResult createDirectory(const QString &path) override
    {
        created.append(path);
        if (!alive())
            return dead();
        if (full())
            return FileResult::failure(texts::diskFull);
        if (failCreate)
            return FileResult::failure(failureReason);
        return m_real.createDirectory(path);
    }
    FileResult deleteFile(const QString &path) override
    {
        const QString absolute = m_real.absolutePath(path);
        deleted.append(absolute);
        if (!alive())
            return dead();
        if (failDeleteOf && failDeleteOf(path))
            return FileResult::failure(failureReason);
        deleting(absolute);
        return m_real.deleteFile(path);
    }
    FileResult writeFile(const QString &path, const QByteArray &contents) override
    {
        if (beforeWrite)
            beforeWrite(m_real.absolutePath(path));
        if (!alive())
            return dead();
        if (full())
            return FileResult::failure(texts::diskFull);
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return FileResult::failure(failureReason);
        written.append(m_real.absolutePath(path));
        return m_real.writeFile(path, contents);
    }
    bool setCurrentDirectory(const QString &path) override
    {
        directoryChanges.append(path);
        return !refuseDirectoryChange && m_real.setCurrentDirectory(path);
    }
    void removeEmptyFolder(const QString &path) override
    {
        if (alive())
            m_real.removeEmptyFolder(path);
    }

    // Scripted failures.
    int dieAtStep = -1; // the change at which the process ends, from 1; -1 for never
    int diskFullAtStep = -1; // the change from which nothing more fits on the disk; -1 for never
    int steps = 0; // changes asked for so far
    bool failCreate = false;
    int failWriteAfter = -1; // writes that succeed before every later one fails; -1 for none
    std::function<bool(const QString &)> failDeleteOf;
    bool refuseDirectoryChange = false; // the working directory stays where it is
    QString failureReason = QStringLiteral("injected");
    /// What happens meanwhile, as a file is about to be written whole or without a name: called
    /// with its path, or for a file without a name with its folder's.
    std::function<void(const QString &where)> beforeWrite;

    // What was asked.
    QStringList created;
    QStringList deleted;
    QStringList written;
    QStringList directoryChanges;

protected:
    /// Counts one change; false once the process has ended.
    bool alive()
    {
        if (!m_dead && ++steps == dieAtStep) {
            m_dead = true;
            ended();
        }
        return !m_dead;
    }
    FileResult dead() const { return FileResult::failure(failureReason); }
    bool full() const { return diskFullAtStep > 0 && steps >= diskFullAtStep; }

    /// Called once, at the change where the process ends.
    virtual void ended() { }
    /// Called as the file at `absolute` is about to be deleted.
    virtual void deleting(const QString & /*absolute*/) { }

    RealFileSystem m_real;
    bool m_dead = false;
};

} // namespace morvane
