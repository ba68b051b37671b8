// The tile record and its journal as the batch reads them, on any bytes, and --join on the
// record read: no crash, no hang, no unbounded memory; whatever is read keeps the record's
// rules and is written back and read again unchanged. The same bytes are read both as a whole
// record of an older version and as one picture's entry with its journal.

#include "commandline.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "joiner.h"
#include "tilelayout.h"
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

// What the batch may act on: grids of 1 to 10 or tiles of a size, no more tiles than a picture
// may have, tiles inside their pictures (or the pad beyond them), plain names of the folder
// that are none of the program's own working files.
void checkRules(const RecordedPicture &picture)
{
    check(picture.grid.width() >= 1 && picture.grid.height() >= 1);
    check(qint64(picture.grid.width()) * picture.grid.height() <= maxTiles);
    if (picture.options.tile.isEmpty())
        check(picture.grid.width() <= 10 && picture.grid.height() <= 10);
    check(picture.tiles.size() <= picture.grid.width() * picture.grid.height());
    const QRect reach(QPoint(0, 0),
                      picture.options.edges == EdgePolicy::Pad
                          ? QSize(picture.grid.width() * picture.tile.width(),
                                  picture.grid.height() * picture.tile.height())
                          : picture.size);
    for (const RecordedTile &tile : picture.tiles) {
        check(reach.contains(tile.rect));
        check(!tile.name.isEmpty() && !tile.name.contains(QLatin1Char('/'))
              && !tile.name.contains(QChar(0)) && tile.name != QLatin1String(".")
              && tile.name != QLatin1String("..")
              && !tile.name.startsWith(FileQueries::temporaryPrefix));
    }
}

// A picture's entry is written back and read again unchanged.
void checkRoundTrip(const RecordedPicture &picture)
{
    checkRules(picture);
    const QByteArray written = composeEntry(picture);
    const std::optional<RecordedPicture> again = parseEntry(written, picture.source);
    check(again.has_value());
    check(composeEntry(*again) == written);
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
    const QByteArray record = split < 0 ? bytes : bytes.left(split);
    const auto putJournal = [&](const QString &journal) {
        if (split < 0)
            QFile::remove(journal);
        else
            put(journal, bytes.mid(split + 1));
    };
    const RealFileSystem files;

    // As a whole record of an older version, with the folder's journal.
    QDir(folder + QLatin1Char('/') + entriesFolderName).removeRecursively();
    put(folder + QLatin1Char('/') + recordFileName, record);
    putJournal(folder + QLatin1Char('/') + journalFileName);
    const RecordRead read = readRecord(files, folder);
    check(read.record.has_value() == read.reason.isEmpty());
    if (read.record) {
        for (const RecordedPicture &picture : read.record->pictures)
            checkRoundTrip(picture);
    }

    // As the entry of the picture "../cat.png", with its own journal.
    QFile::remove(folder + QLatin1Char('/') + journalFileName);
    const QString source = QStringLiteral("../cat.png");
    const QString entries = folder + QLatin1Char('/') + entriesFolderName;
    check(QDir().mkpath(entries));
    const QString stem = QString::fromLatin1(sha256Hex(source.toUtf8()));
    put(folder + QLatin1Char('/') + recordFileName,
        R"({"format":"morvane-tiles","version":4,"entries":".morvane-tiles.d"})");
    put(entries + QLatin1Char('/') + stem + QStringLiteral(".json"), record);
    putJournal(entries + QLatin1Char('/') + stem + QStringLiteral(".journal"));
    const EntryRead entry = readEntry(files, folder, source);
    if (entry.entry) {
        check(entry.entry->source == source);
        checkRoundTrip(*entry.entry);
    }
    const RecordRead whole = readRecord(files, folder);
    check(whole.record.has_value() == entry.ok());

    // No tile is on disk, so --join refuses every picture, and writes nothing.
    Options options;
    options.mode = Options::Mode::Join;
    options.joinFolder = folder;
    RealFileSystem writable;
    const RealImageCodec codec;
    const JoinOutcome outcome = joinTiles(options, scratch.path(), codec, writable, writable);
    for (const PictureReport &report : outcome.pictures)
        check(report.failed && report.out.isEmpty());
    return 0;
}
