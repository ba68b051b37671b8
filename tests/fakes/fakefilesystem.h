#pragma once

#include "filesystem.h"

#include <QStringList>

#include <functional>

namespace morvane {

/// The real file system, with failures injected where a test asks for them and every call
/// that changes something recorded.
class FakeFileSystem final : public FileSystem
{
public:
    bool directoryExists(const QString &path) const override
    {
        return m_real.directoryExists(path);
    }
    bool fileExists(const QString &path) const override { return m_real.fileExists(path); }
    FileResult createDirectory(const QString &path) override
    {
        created.append(path);
        if (failCreate)
            return FileResult::failure(failureReason);
        return m_real.createDirectory(path);
    }
    FileResult deleteFile(const QString &path) override
    {
        deleted.append(absolutePath(path));
        if (failDeleteOf && failDeleteOf(path))
            return FileResult::failure(failureReason);
        return m_real.deleteFile(path);
    }
    FileResult writeFile(const QString &path, const QByteArray &contents) override
    {
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return FileResult::failure(failureReason);
        written.append(absolutePath(path));
        return m_real.writeFile(path, contents);
    }
    FileResult writeNewFile(const QString &path, const QByteArray &contents) override
    {
        if (failWriteAfter >= 0 && written.size() >= failWriteAfter)
            return FileResult::failure(failureReason);
        written.append(absolutePath(path));
        return m_real.writeNewFile(path, contents);
    }
    QString currentDirectory() const override { return m_real.currentDirectory(); }
    bool setCurrentDirectory(const QString &path) override
    {
        directoryChanges.append(path);
        return !refuseDirectoryChange && m_real.setCurrentDirectory(path);
    }
    QString absolutePath(const QString &path) const override { return m_real.absolutePath(path); }
    std::optional<QString> nameNotUtf8(const QString &path) const override
    {
        return m_real.nameNotUtf8(path);
    }
    std::optional<FileIdentity> identify(const QString &path) const override
    {
        return m_real.identify(path);
    }

    // Scripted failures.
    bool failCreate = false;
    int failWriteAfter = -1; // writes that succeed before every later one fails; -1 for none
    std::function<bool(const QString &)> failDeleteOf;
    bool refuseDirectoryChange = false; // the working directory stays where it is
    QString failureReason = QStringLiteral("injected");

    // What was asked.
    QStringList created;
    QStringList deleted;
    QStringList written;
    QStringList directoryChanges;

private:
    RealFileSystem m_real;
};

} // namespace morvane
