#pragma once

#include "imagedocument.h"
#include <QString>

#include <QStringList>

namespace morvane {

class BackgroundWork;
class Dialogs;
class FileChanges;
class FileQueries;
class ImageCodec;

/// The longest side of the copies kept of a picture too large for two whole ones: far more than
/// any preview box shows.
constexpr int reducedLongestSide = 2048;

/// The three ways a picture comes in. Each decodes first, away from the window; only a
/// successful decode changes the document (path and both copies) and the working directory. A
/// failure changes nothing and shows one message naming the file and the reason; a load the user
/// stops changes nothing and says nothing.
class ImageLoader
{
public:
    ImageLoader(const ImageCodec &codec, const FileQueries &queries, FileChanges &changes,
                Dialogs &dialogs, BackgroundWork &work)
        : m_codec(codec)
        , m_queries(queries)
        , m_changes(changes)
        , m_dialogs(dialogs)
        , m_work(work)
    { }

    /// Loads `path` into `document` and makes its folder the working directory. A picture too
    /// large for two whole copies is kept reduced, when it can be read in bands. On failure shows
    /// "画像を開けませんでした。", the path and the reason, and returns false.
    bool initDivision(ImageDocument &document, const QString &path);

    /// The first dropped path that passes the extension test; true when it loaded.
    bool dropRoute(ImageDocument &document, const QStringList &paths);

    /// The first command-line word that passes the extension test, resolved against
    /// `startDirectory` and kept as that absolute path; true when a picture was taken and
    /// loaded. Only that word is tried: when it fails to load, the message shows and the result
    /// is false, so start-up goes on as without a picture. When no word passes, the first word
    /// after the program's own that names an existing file gets the load failure message with
    /// the extensions that are taken; the result is false.
    bool scanCommandLine(ImageDocument &document, const QStringList &arguments,
                         const QString &startDirectory);

    /// The open-file dialog; true when the chosen file loaded. No extension test; the chosen
    /// file's folder becomes the working directory, as Qt's dialog does not do it.
    bool openCommand(ImageDocument &document);

private:
    const ImageCodec &m_codec;
    const FileQueries &m_queries;
    FileChanges &m_changes;
    Dialogs &m_dialogs;
    BackgroundWork &m_work;
};

} // namespace morvane
