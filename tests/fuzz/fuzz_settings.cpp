// The settings reader on any bytes, and the writer on any texts: no crash, no hang, no
// unbounded memory, and whatever is read is written back and read again unchanged. The same
// bytes go to the tile options' reader, which takes a file whole or not at all.

#include "counttext.h"
#include "settings.h"
#include "tileoptionsfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace morvane;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What was read, written as the program writes it and read again, gives the same texts.
void roundTrip(const QString &width, const QString &height)
{
    const QByteArray written = composeSettings(width, height);
    const SettingsRead again = parseSettings(written);
    check(again.error.isEmpty() && again.width && again.height);
    check(composeSettings(*again.width, *again.height) == written);
}

// Options read are ones a split can take, and read back as themselves; a file not taken gives
// the defaults.
void checkTileOptions(const QByteArray &bytes)
{
    const TileOptionsRead read = parseTileOptions(bytes);
    const TileOptions &options = read.options;
    if (!read.error.isEmpty()) {
        check(options == TileOptions {});
        return;
    }
    check(options.grid.isEmpty() && options.quality >= 0 && options.quality <= 100);
    check(options.tile.isEmpty()
          || (options.tile.width() >= 1 && options.tile.width() <= maxTileSide
              && options.tile.height() >= 1 && options.tile.height() <= maxTileSide
              && options.edges != EdgePolicy::Spread));
    check(parseNameTemplate(options.names.text()).ok());
    const TileOptionsRead again = parseTileOptions(composeTileOptions(options));
    check(again.error.isEmpty() && again.options == options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const SettingsRead read = parseSettings(bytes);
    check(read.fileFound);
    // Elements are read in order and reading stops at the first fault.
    check(read.width || !read.height);
    check(read.error.isEmpty() == bool(read.height));
    if (read.width) {
        if (const std::optional<int> count = parseCount(*read.width))
            check(*count >= 1 && *count <= 10);
    }
    if (read.height)
        roundTrip(*read.width, *read.height);
    checkTileOptions(bytes);

    // The same bytes as two arbitrary texts for the writer, unpaired surrogates included.
    const QByteArray utf16 = bytes.left(bytes.size() / 4 * 2); // a copy, aligned for char16_t
    roundTrip(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2),
        QString::fromUtf8(bytes.mid(utf16.size())));
    return 0;
}
