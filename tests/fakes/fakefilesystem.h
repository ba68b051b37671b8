#pragma once

#include "filesystem.h"
#include "paths.h"
#include "texts.h"

#include <QStringList>

#include <functional>

namespace morvane {

/// The real file system, with failures injected where a test asks for them and every call
/// that changes something recorded. It can also stand for a process killed at any step: from
/// its `dieAtStep`-th change on, nothing reaches the disk any more, as if the process had ended
/// there, and every call fails.
class FakeFileSystem final : public FileSystem
{
public:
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
        return m_real.deleteFile(path);
    }
    FileResult writeFile(const QString &path, const QByteArray &contents) override
    {
        if (!alive())
            return dead();
        if (full())
            return FileResult::failure(texts::diskFull);
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return FileResult::failure(failureReason);
        written.append(absolutePath(path));
        return m_real.writeFile(path, contents);
    }
    FileResult writeNewFile(const QString &path, const QByteArray &contents) override
    {
        UnnamedFile file = writeUnnamed(paths::getDirectoryName(absolutePath(path)), contents);
        if (!file.file)
            return FileResult::failure(file.reason);
        return nameFile(*file.file, path);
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
        return m_real.writeUnnamed(folder, contents);
    }
    FileResult nameFile(HeldLock &file, const QString &path) override
    {
        if (!alive())
            return dead();
        written.append(absolutePath(path));
        return m_real.nameFile(file, path);
    }
    FileResult renameNew(const QString &from, const QString &to) override
    {
        if (!alive())
            return dead();
        return m_real.renameNew(from, to);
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
        return m_real.replaceFile(path, contents);
    }
    FileResult syncFolder(const QString &path) override
    {
        if (!alive())
            return dead();
        return m_real.syncFolder(path);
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
    int diskFullAtStep = -1; // the change from which nothing more fits on the disk; -1 for never
    int steps = 0; // changes asked for so far
    bool failCreate = false;
    int failWriteAfter = -1; // writes that succeed before every later one fails; -1 for none
    std::function<bool(const QString &)> failDeleteOf;
    bool refuseDirectoryChange = false; // the working directory stays where it is
    bool keepsNoLocks = false; // every lock holds no one off, as on a file system keeping none
    QString failureReason = QStringLiteral("injected");

    // What was asked.
    QStringList created;
    QStringList deleted;
    QStringList written;
    QStringList directoryChanges;

private:
    bool alive()
    {
        if (!m_dead && ++steps == dieAtStep)
            m_dead = true;
        return !m_dead;
    }
    FileResult dead() const { return FileResult::failure(failureReason); }
    bool full() const { return diskFullAtStep > 0 && steps >= diskFullAtStep; }

    RealFileSystem m_real;
    bool m_dead = false;
};

} // namespace morvane
