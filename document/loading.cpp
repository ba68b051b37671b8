#include "loading.h"

#include "dialogs.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "paths.h"
#include "raster.h"
#include "texts.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace morvane {

bool ImageLoader::initDivision(ImageDocument &document, const QString &path)
{
    // Everything that can fail comes before the document or the working directory changes, so
    // a failed load leaves the path, both copies and the folder of the earlier picture together.
    const auto fail = [&](const QString &reason, const QString &shownPath) {
        m_dialogs.showError(texts::failure(texts::openFailed, shownPath, reason), texts::caption);
        return false;
    };
    DecodedImage decoded = m_codec.decode(path);
    std::optional<ImageDocument::Reduced> reduced;
    if (!decoded.ok() && decoded.reason == texts::imageTooLarge)
        decoded = readReducedPicture(path, &reduced);
    if (!decoded.ok()) {
        // Such a name cannot be carried to the file, nor to the tiles named after it.
        if (const std::optional<QString> shown = m_files.nameNotUtf8(path))
            return fail(texts::nameNotUtf8, *shown);
        // The user reads the reason; a bug report needs the decoder's own words too.
        if (!decoded.detail.isEmpty())
            qWarning().noquote() << path << decoded.detail;
        return fail(decoded.reason.isEmpty() ? texts::badImage : decoded.reason, path);
    }
    QImage working = std::move(decoded.image);
    working.convertTo(QImage::Format_ARGB32);
    QImage clean = raster::copyBitmap(working);
    if (working.isNull() || clean.isNull())
        return fail(texts::imageTooLarge, path);
    if (!m_files.setCurrentDirectory(paths::getDirectoryName(m_files.absolutePath(path))))
        return fail(texts::accessDenied, path);

    document.strFilename = path;
    document.bmpPicBox = std::move(working);
    document.prevBmpPicBox = std::move(clean);
    document.reduced = reduced;
    return true;
}

DecodedImage ImageLoader::readReducedPicture(const QString &path,
                                             std::optional<ImageDocument::Reduced> *reduced)
{
    // Taken before the pixels are read: a file changed meanwhile then fails the split's check.
    const std::optional<FileIdentity> identity = m_files.identify(path);
    OpenedBands opened = m_codec.openBands(path);
    if (!identity || !opened.reader)
        return {{}, opened.reason.isEmpty() ? texts::imageTooLarge : opened.reason};
    const QSize size = opened.reader->size();
    const int longest = std::max(size.width(), size.height());
    const int factor = (longest + reducedLongestSide - 1) / reducedLongestSide;
    m_dialogs.setWaitCursor(true);
    QImage copy = readReduced(*opened.reader, factor);
    m_dialogs.setWaitCursor(false);
    if (copy.isNull())
        return {{}, opened.reader->reason()};
    *reduced = ImageDocument::Reduced {size, *identity};
    return {std::move(copy), {}};
}

bool ImageLoader::dropRoute(ImageDocument &document, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (paths::isAcceptedImagePath(path))
            return initDivision(document, path);
    }
    return false;
}

bool ImageLoader::scanCommandLine(ImageDocument &document, const QStringList &arguments,
                                  const QString &startDirectory)
{
    const QDir start(startDirectory);
    for (const QString &word : arguments) {
        if (paths::isAcceptedImagePath(word))
            return initDivision(document, start.absoluteFilePath(word));
    }
    // The desktop offers the program for every picture, photo.jpeg included: a file it was
    // handed but does not take gets a word of why, rather than an empty window.
    for (const QString &word : arguments.mid(1)) {
        const QString path = start.absoluteFilePath(word);
        if (m_files.fileExists(path)) {
            m_dialogs.showError(
                texts::failure(texts::openFailed, path, texts::extensionNotAccepted),
                texts::caption);
            break;
        }
    }
    return false;
}

bool ImageLoader::openCommand(ImageDocument &document)
{
    const std::optional<QString> chosen = m_dialogs.chooseFileToOpen(texts::openFilter);
    if (!chosen)
        return false;
    // Qt's dialog leaves the working directory alone; the split expects the picture's folder.
    return initDivision(document, *chosen);
}

} // namespace morvane
