#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace morvane::testing {

/// A fresh temporary folder made the working directory for one test function, as the folder of a
/// loaded picture is: relative folder names resolve against it.
class WorkingFolder
{
public:
    /// Makes the folder and moves into it; false when either fails.
    bool enter()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_startDirectory = QDir::currentPath();
        return m_dir->isValid() && QDir::setCurrent(m_dir->path());
    }

    /// Goes back to the directory the test started in; false when that fails or when something
    /// had moved the working directory away from the folder meanwhile.
    bool leave() const
    {
        const bool stayed = QDir::currentPath() == m_dir->path();
        return QDir::setCurrent(m_startDirectory) && stayed;
    }

    /// Removes the folder and everything in it.
    void remove() { m_dir.reset(); }

    QString path() const { return m_dir->path(); }
    QString filePath(const QString &relative) const { return m_dir->filePath(relative); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDirectory;
};

} // namespace morvane::testing
