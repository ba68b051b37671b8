#pragma once

#include "filesystem.h"
#include "paths.h"
#include "texts.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

namespace morvane {

/// The real file system, with failures injected where a test asks for them and every call
/// that changes something recorded. It can also stand for a process killed at any step: from
/// its `dieAtStep`-th change on, nothing reaches the disk any more, as if the process had ended
/// there, and every call fails. With `powerCut`, the machine itself stops there: the bytes of
/// files not synced yet are lost (a file named before its bytes were synced is left empty), and
/// so, unless `unsyncedNamesSurvive`, are the names made in a folder since it was last synced.
/// It is for one thread at a time: a batch run on it cuts one picture at a time.
class FakeFileSystem final : public FileQueries, public FileChanges, public DurableFiles
{
public:
    FileRoles roles() { return {*this, *this, *this}; }

    bool directoryExists(const QString &path) const override
    {
        return m_real.directoryExists(path);
    }
    bool fileExists(const QString &path) const override { return m_real.fileExists(path); }
    bool exists(const QString &path) const override { return m_real.exists(path); }
    bool nameTaken(const QString &path) const override { return m_real.nameTaken(path); }
    QList<ListedFile> listFiles(const QString &folder) const override
    {
        return m_real.listFiles(folder);
    }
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
        deleted.append(absolutePath(path));
        if (!alive())
            return dead();
        if (failDeleteOf && failDeleteOf(path))
            return FileResult::failure(failureReason);
        m_lostOnCut.remove(absolutePath(path));
        return m_real.deleteFile(path);
    }
    FileResult writeFile(const QString &path, const QByteArray &contents) override
    {
        if (beforeWrite)
            beforeWrite(absolutePath(path));
        if (!alive())
            return dead();
        if (full())
            return FileResult::failure(texts::diskFull);
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return FileResult::failure(failureReason);
        written.append(absolutePath(path));
        return m_real.writeFile(path, contents);
    }
    QString currentDirectory() const override { return m_real.currentDirectory(); }
    bool setCurrentDirectory(const QString &path) override
    {
        directoryChanges.append(path);
        return !refuseDirectoryChange && m_real.setCurrentDirectory(path);
    }
    QString absolutePath(const QString &path) const override { return m_real.absolutePath(path); }
    QString canonicalPath(const QString &path) const override { return m_real.canonicalPath(path); }
    std::optional<QString> nameNotUtf8(const QString &path) const override
    {
        return m_real.nameNotUtf8(path);
    }
    std::optional<QString> pathNotUtf8(const QString &absolute) const override
    {
        return m_real.pathNotUtf8(absolute);
    }
    std::optional<qint64> longestFileName(const QString &folder) const override
    {
        return m_real.longestFileName(folder);
    }
    std::optional<FileIdentity> identify(const QString &path) const override
    {
        return m_real.identify(path);
    }

    FileData readFile(const QString &path, qint64 maxBytes, const QString &otherwise,
                      Links links) const override
    {
        return m_real.readFile(path, maxBytes, otherwise, links);
    }
    std::unique_ptr<KeptFile> keep(const QString &path) const override { return m_real.keep(path); }
    LockResult lock(const QString &path, const std::atomic<bool> &stop) override
    {
        if (m_dead)
            return {nullptr, failureReason};
        LockResult locked = m_real.lock(path, stop);
        locked.unheld = locked.unheld || keepsNoLocks;
        return locked;
    }
    UnnamedFile writeUnnamed(const QString &folder, const QByteArray &contents) override
    {
        if (beforeWrite)
            beforeWrite(absolutePath(folder));
        if (!alive()) {
            // Killed while writing: a temporary file with part of the bytes stays behind, under
            // a name of the program's own pattern.
            m_real.replaceFile(paths::combine(folder, QStringLiteral(".morvane-killed.tmp")),
                               contents.left(contents.size() / 2));
            return {nullptr, failureReason};
        }
        if (full())
            return {nullptr, texts::diskFull};
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return {nullptr, failureReason};
        UnnamedFile file = m_real.writeUnnamed(folder, contents);
        if (file.file)
            m_unsynced.insert(file.file.get(), {});
        return file;
    }
    FileResult syncFiles(const QList<HeldLock *> &files) override
    {
        if (!alive())
            return dead();
        FileResult synced = m_real.syncFiles(files);
        if (synced.ok()) {
            for (HeldLock *file : files)
                m_lostOnCut.remove(m_unsynced.take(file));
        }
        return synced;
    }
    FileResult nameFile(HeldLock &file, const QString &path) override
    {
        if (!alive())
            return dead();
        written.append(absolutePath(path));
        FileResult named = m_real.nameFile(file, path);
        if (named.ok()) {
            if (const auto unsynced = m_unsynced.find(&file); unsynced != m_unsynced.end()) {
                *unsynced = absolutePath(path);
                m_lostOnCut.insert(*unsynced);
            }
            m_unsyncedNames.append({{}, absolutePath(path)});
        }
        return named;
    }
    FileResult renameNew(const QString &from, const QString &to) override
    {
        if (!alive())
            return dead();
        FileResult renamed = m_real.renameNew(from, to);
        if (renamed.ok()) {
            m_unsyncedNames.append({absolutePath(from), absolutePath(to)});
            if (m_lostOnCut.remove(absolutePath(from)))
                m_lostOnCut.insert(absolutePath(to));
        }
        return renamed;
    }
    FileResult appendToFile(const QString &path, const QByteArray &bytes) override
    {
        if (!alive()) {
            // Killed while appending: half the line is there.
            m_real.appendToFile(path, bytes.left(bytes.size() / 2));
            return dead();
        }
        if (full())
            return FileResult::failure(texts::diskFull);
        return m_real.appendToFile(path, bytes);
    }
    FileResult replaceFile(const QString &path, const QByteArray &contents) override
    {
        if (!alive())
            return dead();
        if (full())
            return FileResult::failure(texts::diskFull);
        written.append(absolutePath(path));
        FileResult replaced = m_real.replaceFile(path, contents);
        if (replaced.ok())
            namesSynced(paths::getDirectoryName(absolutePath(path)));
        return replaced;
    }
    FileResult syncFolder(const QString &path) override
    {
        if (!alive())
            return dead();
        FileResult synced = m_real.syncFolder(path);
        if (synced.ok())
            namesSynced(absolutePath(path));
        return synced;
    }
    void removeEmptyFolder(const QString &path) override
    {
        if (alive())
            m_real.removeEmptyFolder(path);
    }
    QStringList leftoverTemporaries(const QString &folder) const override
    {
        return m_real.leftoverTemporaries(folder);
    }

    // Scripted failures.
    int dieAtStep = -1; // the change at which the process ends, from 1; -1 for never
    bool powerCut = false; // the machine stops at dieAtStep, losing what was not synced
    bool unsyncedNamesSurvive = false; // with powerCut: names made since a folder's sync stay
    int diskFullAtStep = -1; // the change from which nothing more fits on the disk; -1 for never
    int steps = 0; // changes asked for so far
    bool failCreate = false;
    int failWriteAfter = -1; // writes that succeed before every later one fails; -1 for none
    std::function<bool(const QString &)> failDeleteOf;
    bool refuseDirectoryChange = false; // the working directory stays where it is
    bool keepsNoLocks = false; // every lock holds no one off, as on a file system keeping none
    QString failureReason = QStringLiteral("injected");
    /// What happens meanwhile, as a file is about to be written whole or without a name: called
    /// with its path, or for a file without a name with its folder's.
    std::function<void(const QString &where)> beforeWrite;

    // What was asked.
    QStringList created;
    QStringList deleted;
    QStringList written;
    QStringList directoryChanges;

private:
    bool alive()
    {
        if (!m_dead && ++steps == dieAtStep) {
            m_dead = true;
            if (powerCut)
                loseUnsynced();
        }
        return !m_dead;
    }

    // A name made by renaming (`from` not empty) or by naming a new file.
    struct MadeName
    {
        QString from;
        QString to;
    };

    void namesSynced(const QString &folder)
    {
        m_unsyncedNames.removeIf(
            [&](const MadeName &name) { return paths::getDirectoryName(name.to) == folder; });
    }

    // What the disk holds once the power is back.
    void loseUnsynced()
    {
        for (const QString &path : std::as_const(m_lostOnCut))
            m_real.replaceFile(path, {});
        if (unsyncedNamesSurvive)
            return;
        for (auto name = m_unsyncedNames.crbegin(); name != m_unsyncedNames.crend(); ++name) {
            if (name->from.isEmpty())
                m_real.deleteFile(name->to);
            else
                m_real.renameNew(name->to, name->from);
        }
    }
    FileResult dead() const { return FileResult::failure(failureReason); }
    bool full() const { return diskFullAtStep > 0 && steps >= diskFullAtStep; }

    RealFileSystem m_real;
    bool m_dead = false;
    // Files written without a sync since, with the name they were given, if any, and the names
    // of those whose bytes a power cut takes.
    QHash<HeldLock *, QString> m_unsynced;
    QSet<QString> m_lostOnCut;
    QList<MadeName> m_unsyncedNames;
};

} // namespace morvane
