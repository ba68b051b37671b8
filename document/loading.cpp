#include "loading.h"

#include "backgroundwork.h"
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

namespace {

// Reads through `reader`, telling how many of the picture's rows it has read; once the user
// asks to stop, it reads no more.
class ReportingBandReader final : public BandReader
{
public:
    ReportingBandReader(BandReader &reader, WorkProgress &progress)
        : m_reader(reader)
        , m_progress(progress)
    { }

    QSize size() const override { return m_reader.size(); }
    bool opaque() const override { return m_reader.opaque(); }
    bool read(QImage &band, int rows) override
    {
        if (m_progress.stopRequested() || !m_reader.read(band, rows))
            return false;
        m_read += rows;
        m_progress.report(m_read, size().height());
        return true;
    }
    QString reason() const override { return m_reader.reason(); }

private:
    BandReader &m_reader;
    WorkProgress &m_progress;
    qint64 m_read = 0;
};

// The picture's working copy, which shows the grid, and its clean copy.
struct Copies
{
    QImage working;
    QImage clean;
};

Copies makeCopies(QImage image)
{
    image.convertTo(QImage::Format_ARGB32);
    QImage clean = raster::copyBitmap(image);
    return {std::move(image), std::move(clean)};
}

// A picture too large for two whole copies, read reduced, or why it could not be.
struct ReducedRead
{
    bool read = false;
    bool stopped = false; // by the user
    QString reason;
    Copies copies;
    std::optional<ImageDocument::Reduced> reduced;
    TileStyle style;
};

// The picture reduced to at most reducedLongestSide, read band by band away from the window,
// with its size and file; too large when it cannot be read in bands.
ReducedRead readReducedPicture(const ImageCodec &codec, const FileQueries &files, Dialogs &dialogs,
                               BackgroundWork &work, const QString &path)
{
    ReducedRead result;
    // Taken before the pixels are read: a file changed meanwhile then fails the split's check.
    const std::optional<FileIdentity> identity = files.identify(path);
    OpenedPicture opened = codec.open(path);
    if (!identity || !opened.bands) {
        result.reason = opened.reason.isEmpty() ? texts::imageTooLarge : opened.reason;
        return result;
    }
    result.style = opened.style;
    const QSize size = opened.bands->size();
    const int longest = std::max(size.width(), size.height());
    const int factor = (longest + reducedLongestSide - 1) / reducedLongestSide;
    dialogs.setWaitCursor(true);
    work.run(texts::loadingPicture, [&](WorkProgress &progress) {
        ReportingBandReader reader(*opened.bands, progress);
        QImage copy = readReduced(reader, factor);
        result.read = !copy.isNull();
        result.stopped = progress.stopRequested();
        if (!result.read)
            result.reason = opened.bands->reason();
        else if (!result.stopped)
            result.copies = makeCopies(std::move(copy));
    });
    dialogs.setWaitCursor(false);
    if (result.read)
        result.reduced = ImageDocument::Reduced {size, *identity};
    return result;
}

} // namespace

bool ImageLoader::initDivision(ImageDocument &document, const QString &path)
{
    // Everything that can fail comes before the document or the working directory changes, so
    // a failed or stopped load leaves the path, both copies and the folder of the earlier
    // picture together.
    const auto fail = [&](const QString &reason, const QString &shownPath) {
        m_dialogs.showError(texts::failure(texts::openFailed, shownPath, reason), texts::caption);
        return false;
    };
    // Decoded and copied away from the window. A whole picture is decoded in one call, which
    // can neither tell how far it is nor stop part way: a stop is heard once it returns.
    DecodedImage decoded;
    bool read = false;
    bool stopped = false;
    Copies copies;
    m_work.run(texts::loadingPicture, [&](WorkProgress &progress) {
        decoded = m_codec.decode(path);
        read = decoded.ok();
        stopped = progress.stopRequested();
        if (read && !stopped)
            copies = makeCopies(std::move(decoded.image));
    });
    std::optional<ImageDocument::Reduced> reduced;
    TileStyle style = decoded.style;
    if (!stopped && !read && decoded.reason == texts::imageTooLarge) {
        ReducedRead reducedRead = readReducedPicture(m_codec, m_queries, m_dialogs, m_work, path);
        decoded = {{}, reducedRead.reason};
        read = reducedRead.read;
        stopped = reducedRead.stopped;
        copies = std::move(reducedRead.copies);
        reduced = reducedRead.reduced;
        style = reducedRead.style;
    }
    if (stopped)
        return false;
    if (!read) {
        // Such a name cannot be carried to the file, nor to the tiles named after it.
        if (const std::optional<QString> shown = m_queries.nameNotUtf8(path))
            return fail(texts::nameNotUtf8, *shown);
        // The user reads the reason; a bug report needs the decoder's own words too.
        if (!decoded.detail.isEmpty())
            qWarning().noquote() << path << decoded.detail;
        return fail(decoded.reason.isEmpty() ? texts::badImage : decoded.reason, path);
    }
    if (copies.working.isNull() || copies.clean.isNull())
        return fail(texts::imageTooLarge, path);
    if (!m_changes.setCurrentDirectory(paths::getDirectoryName(m_queries.absolutePath(path))))
        return fail(texts::accessDenied, path);

    document.strFilename = path;
    document.bmpPicBox = std::move(copies.working);
    document.prevBmpPicBox = std::move(copies.clean);
    document.reduced = reduced;
    document.style = style;
    return true;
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
        if (m_queries.fileExists(path)) {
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
