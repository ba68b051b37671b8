#pragma once

#include "fakefilechanges.h"
#include "filesystem.h"
#include "paths.h"
#include "texts.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace morvane {

/// Durable writing and plain changes on the real file system, with the failures of
/// FakeFileChanges; its steps count changes of both kinds, so a process killed at `dieAtStep`
/// may end in the middle of either. With `powerCut`, the machine itself stops there: the bytes of
/// files not synced yet are lost (a file named before its bytes were synced is left empty), and so,
/// unless `unsyncedNamesSurvive`, are the names made in a folder since it was last synced. It is
/// for one thread at a time: a batch run on it cuts one picture at a time.
class FakeDurableFiles final : public FakeFileChanges, public DurableFiles
{
public:
    /// The real file system's answers to questions, with this for both kinds of change.
    FileRoles roles() { return {m_real, *this, *this}; }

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
            beforeWrite(m_real.absolutePath(folder));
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
        written.append(m_real.absolutePath(path));
        FileResult named = m_real.nameFile(file, path);
        if (named.ok()) {
            if (const auto unsynced = m_unsynced.find(&file); unsynced != m_unsynced.end()) {
                *unsynced = m_real.absolutePath(path);
                m_lostOnCut.insert(*unsynced);
            }
            m_unsyncedNames.append({{}, m_real.absolutePath(path)});
        }
        return named;
    }
    FileResult renameNew(const QString &from, const QString &to) override
    {
        if (!alive())
            return dead();
        FileResult renamed = m_real.renameNew(from, to);
        if (renamed.ok()) {
            m_unsyncedNames.append({m_real.absolutePath(from), m_real.absolutePath(to)});
            if (m_lostOnCut.remove(m_real.absolutePath(from)))
                m_lostOnCut.insert(m_real.absolutePath(to));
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
        written.append(m_real.absolutePath(path));
        FileResult replaced = m_real.replaceFile(path, contents);
        if (replaced.ok())
            namesSynced(paths::getDirectoryName(m_real.absolutePath(path)));
        return replaced;
    }
    FileResult syncFolder(const QString &path) override
    {
        if (!alive())
            return dead();
        FileResult synced = m_real.syncFolder(path);
        if (synced.ok())
            namesSynced(m_real.absolutePath(path));
        return synced;
    }

    // Scripted failures, besides those of FakeFileChanges.
    bool powerCut = false; // the machine stops at dieAtStep, losing what was not synced
    bool unsyncedNamesSurvive = false; // with powerCut: names made since a folder's sync stay
    bool keepsNoLocks = false; // every lock holds no one off, as on a file system keeping none

private:
    void ended() override
    {
        if (powerCut)
            loseUnsynced();
    }
    void deleting(const QString &absolute) override { m_lostOnCut.remove(absolute); }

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

    // Files written without a sync since, with the name they were given, if any, and the names
    // of those whose bytes a power cut takes.
    QHash<HeldLock *, QString> m_unsynced;
    QSet<QString> m_lostOnCut;
    QList<MadeName> m_unsyncedNames;
};

} // namespace morvane
