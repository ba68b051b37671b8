#pragma once

#include "filesystem.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace morvane {

/// What was read from the settings file, element by element, up to the first fault.
struct SettingsRead
{
    bool fileFound = false;
    std::optional<QString> width; ///< the text of `width`, when it was read
    std::optional<QString> height; ///< the text of `height`, when it was read
    QString error; ///< why reading stopped early; empty when it did not
};

/// Reads the settings file's bytes: decoded by their byte-order mark (UTF-8 without one), then
/// root "division", "width", "height" in that order, each holding character data only. Reading
/// stops after the end tag of "height". `fileFound` is true.
SettingsRead parseSettings(const QByteArray &bytes);

/// A small file of the window's own at `path` (the settings, the tile options), read through a
/// link; refused when it is no regular file or far larger than such files ever are.
FileData readOwnFile(const FileQueries &files, const QString &path);
/// The reason a file of the window's own could not be read, on one line naming it.
QString ownFileFailure(const QString &path, const QString &reason);
/// Writes a file of the window's own at `path` whole, making its folder first when it is
/// missing.
FileResult writeOwnFile(const FileQueries &queries, FileChanges &changes, const QString &path,
                        const QByteArray &contents);

/// Reads "Setting.xml" at `path`, through a link, with parseSettings(); an error names the file.
/// A missing file is no error (`fileFound` false).
SettingsRead readSettings(const FileQueries &files, const QString &path);

/// The exact bytes of the settings file for the two count texts: five lines, CR LF, UTF-8
/// without a byte-order mark, no final line end; `&`, `<`, `>` escaped (and a CR as `&#13;`,
/// so that it reads back as itself), an empty text as `<width />`. Characters XML 1.0 cannot carry
/// (control characters other than tab, CR and LF, unpaired surrogates, U+FFFE, U+FFFF) are left
/// out.
QByteArray composeSettings(const QString &widthText, const QString &heightText);

/// Replaces the file at `path` with composeSettings(), making its folder when it is missing; the
/// old file stays whole on failure.
FileResult writeSettings(const FileQueries &queries, FileChanges &changes, const QString &path,
                         const QString &widthText, const QString &heightText);

/// Where the counts are read from at start and written to at close.
struct SettingsFiles
{
    QString read;
    QString write;
};

/// The one question about the user's rights that choosing the settings file asks.
class WriteAccess
{
public:
    virtual ~WriteAccess() = default;
    /// Whether the user may create files in the folder, or replace the file, at `path`.
    virtual bool mayWrite(const QString &path) const = 0;
};

/// The rights of the user running the program, as the kernel grants them.
class RealWriteAccess final : public WriteAccess
{
public:
    bool mayWrite(const QString &path) const override;
};

/// "Setting.xml" beside the program is read and written when the program's folder is the
/// user's own: a folder the user may write, not under /usr, where the file is missing or may
/// be replaced. Otherwise (an installed copy, a read-only folder or preset) the counts are
/// written to "Setting.xml" in `perUserFolder`, and read from there once it exists; until then
/// a file beside the program is read as a preset.
SettingsFiles settingsFiles(const FileQueries &files, const QString &programFolder,
                            const QString &perUserFolder, const WriteAccess &access);

/// settingsFiles() for this user, whose own folder is the program's configuration folder
/// (~/.config/morvane).
SettingsFiles settingsFiles(const FileQueries &files, const QString &programFolder);

} // namespace morvane
