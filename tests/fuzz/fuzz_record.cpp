// The tile record and its journal as the batch reads them, on any bytes, and --join on the
// record read: no crash, no hang, no unbounded memory; whatever is read keeps the record's
// rules and is written back and read again unchanged.

#include "commandline.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "joiner.h"
#include "tilerecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace morvane;
using namespace morvane::batch;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// What the batch may act on: grids of 1 to 10, tiles inside their pictures.
void checkRules(const TileRecord &record)
{
    for (const RecordedPicture &picture : record.pictures) {
        check(picture.grid.width() >= 1 && picture.grid.width() <= 10);
        check(picture.grid.height() >= 1 && picture.grid.height() <= 10);
        check(picture.tiles.size() <= picture.grid.width() * picture.grid.height());
        const QRect whole(QPoint(0, 0), picture.size);
        for (const RecordedTile &tile : picture.tiles) {
            check(whole.contains(tile.rect));
            check(!tile.name.contains(QLatin1Char('/')));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("tiles"));
    static const bool made = QDir().mkpath(folder);
    check(made);

    // The record, and after the first form feed the journal.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\f');
    put(folder + QLatin1Char('/') + recordFileName, split < 0 ? bytes : bytes.left(split));
    const QString journal = folder + QLatin1Char('/') + journalFileName;
    if (split < 0)
        QFile::remove(journal);
    else
        put(journal, bytes.mid(split + 1));

    const RealFileSystem files;
    const RecordRead read = readRecord(files, folder);
    check(read.record.has_value() == read.reason.isEmpty());
    if (read.record) {
        checkRules(*read.record);
        const QByteArray written = composeRecord(*read.record);
        const std::optional<TileRecord> again = parseRecord(written, folder);
        check(again.has_value());
        check(composeRecord(*again) == written);
    }

    // No tile is on disk, so --join refuses every picture, and writes nothing.
    Options options;
    options.mode = Options::Mode::Join;
    options.joinFolder = folder;
    RealFileSystem writable;
    const RealImageCodec codec;
    const JoinOutcome outcome = joinTiles(options, scratch.path(), codec, writable);
    for (const PictureReport &report : outcome.pictures)
        check(report.failed && report.out.isEmpty());
    return 0;
}
