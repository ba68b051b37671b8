// The settings reader on any bytes, and the writer on any texts: no crash, no hang, no
// unbounded memory, and whatever is read is written back and read again unchanged.

#include "counttext.h"
#include "settings.h"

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

    // The same bytes as two arbitrary texts for the writer, unpaired surrogates included.
    const QByteArray utf16 = bytes.left(bytes.size() / 4 * 2); // a copy, aligned for char16_t
    roundTrip(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2),
        QString::fromUtf8(bytes.mid(utf16.size())));
    return 0;
}
