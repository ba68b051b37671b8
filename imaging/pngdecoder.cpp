#include "pngdecoder.h"

#include "exif.h"
#include "fastpngreader.h"
#include "memorybudget.h"
#include "raster.h"
#include "texts.h"

#include <QtEndian>

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace morvane {

namespace {

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    *static_cast<QString *>(png_get_error_ptr(png)) = QString::fromLocal8Bit(message);
    png_longjmp(png, 1);
}

// Ancillary trouble (an odd colour profile, a damaged text chunk) does not touch the pixels.
void onWarning(png_structp /*png*/, png_const_charp /*message*/) { }

// libpng only warns of a chunk longer than its limit, and then allocates the length the chunk
// declares, up to 2 GiB, before reading a byte of it. The pixels need none of these chunks (the
// orientation and the colour profile are read elsewhere), so they are passed over unread.
void skipUnusedChunks(png_structp png)
{
    static constexpr png_byte unused[]
        = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
          "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, int(sizeof unused / 5));
}

class PngReader
{
public:
    PngReader()
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_message, onError, onWarning))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
        if (m_png)
            skipUnusedChunks(m_png);
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }
    /// A picture refused for damage, with libpng's words.
    DecodedImage damaged() const { return {{}, texts::badImage, m_message}; }

private:
    QString m_message; // libpng's text of the error that stopped it
    png_structp m_png;
    png_infop m_info;
};

// libpng leaves the two functions below by longjmp on a damaged file; they and the functions
// they call hold only plain values, so nothing is skipped that needed destroying.

// Reads the chunks before the pixels and asks for 8-bit B, G, R, A samples; false on damage.
// `opaque` tells whether the stored picture has neither an alpha channel nor a transparent colour.
bool readHeader(png_structp png, png_infop info, std::FILE *file, int *passes,
                bool *opaque = nullptr)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // The memory left decides how large a picture may be, not libpng's fixed million pixels.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    if (opaque)
        *opaque = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) == 0
            && png_get_valid(png, info, PNG_INFO_tRNS) == 0;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

void readRows(png_structp png, unsigned char *bits, qsizetype stride, int height, int passes)
{
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y)
            png_read_row(png, bits + y * stride, nullptr);
    }
    png_read_end(png, nullptr);
}

bool readBandRows(png_structp png, unsigned char *bits, qsizetype stride, int rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int y = 0; y < rows; ++y)
        png_read_row(png, bits + y * stride, nullptr);
    return true;
}

// Interlaced pictures are read pass by pass into the same rows, which keep the earlier passes.
bool readPixels(png_structp png, unsigned char *bits, qsizetype stride, int height, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    readRows(png, bits, stride, height, passes);
    return true;
}

// Reads the rows as they come, through libpng's transformations: the same pixels as a whole read.
class PngBandReader final : public BandReader
{
public:
    explicit PngBandReader(FilePtr file)
        : m_file(std::move(file))
    { }

    // Empty when the picture reads in bands, or can only be read whole, interlaced (then
    // inBands() is false); the reason it cannot be read otherwise.
    QString open();
    bool inBands() const { return m_inBands; }

    QSize size() const override { return m_size; }
    bool opaque() const override { return m_opaque; }
    bool read(QImage &band, int rows) override
    {
        return readBandRows(m_reader.png(), band.bits(), band.bytesPerLine(), rows);
    }
    QString reason() const override { return texts::badImage; }

private:
    FilePtr m_file;
    PngReader m_reader;
    QSize m_size;
    bool m_opaque = false;
    bool m_inBands = false;
};

} // namespace

// Read before libpng, so that even a file that ends right after its header is measured against
// the memory left.
QSize pngDeclaredSize(std::FILE *file)
{
    std::array<unsigned char, 24> head {};
    const bool read = std::fread(head.data(), 1, head.size(), file) == head.size();
    std::rewind(file);
    if (!read || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return {};
    const std::uint32_t width = qFromBigEndian<std::uint32_t>(head.data() + 16);
    const std::uint32_t height = qFromBigEndian<std::uint32_t>(head.data() + 20);
    if (width > INT32_MAX || height > INT32_MAX)
        return {INT32_MAX, INT32_MAX};
    return {int(width), int(height)};
}

namespace {

QString PngBandReader::open()
{
    const QSize declared = pngDeclaredSize(m_file.get());
    if (!m_reader.info())
        return texts::imageTooLarge;
    int passes = 1;
    if (!readHeader(m_reader.png(), m_reader.info(), m_file.get(), &passes, &m_opaque))
        return texts::badImage;
    m_size = QSize(int(png_get_image_width(m_reader.png(), m_reader.info())),
                   int(png_get_image_height(m_reader.png(), m_reader.info())));
    if (m_size != declared
        || png_get_rowbytes(m_reader.png(), m_reader.info()) != std::size_t(m_size.width()) * 4)
        return texts::badImage;
    m_inBands = passes == 1;
    return {};
}

} // namespace

QSize pngUprightSize(std::FILE *file)
{
    const QSize declared = pngDeclaredSize(file);
    if (declared.isEmpty() || !exif::turnsSideways(pngOrientation(file)))
        return declared;
    return declared.transposed();
}

OpenedBands openPngBands(FilePtr file)
{
    // Rows stored in another order than upright ones are turned once the whole picture is read.
    if (pngOrientation(file.get()) != 1)
        return {};
    if (std::unique_ptr<BandReader> simple = openFastPngBands(file))
        return {std::move(simple), {}};
    return openLibpngBands(std::move(file));
}

OpenedBands openLibpngBands(FilePtr file)
{
    auto reader = std::make_unique<PngBandReader>(std::move(file));
    const QString reason = reader->open();
    if (!reader->inBands())
        return {nullptr, reason};
    return {std::move(reader), {}};
}

namespace {

// The pixels as stored, by the fast reader where it can, by libpng otherwise.
DecodedImage decodeStored(std::FILE *file, QSize declared)
{
    if (std::optional<DecodedImage> simple = decodeFastPng(file))
        return std::move(*simple);
    std::rewind(file);

    const PngReader reader;
    if (!reader.info())
        return {{}, texts::imageTooLarge};
    int passes = 1;
    if (!readHeader(reader.png(), reader.info(), file, &passes))
        return reader.damaged();
    const int width = int(png_get_image_width(reader.png(), reader.info()));
    const int height = int(png_get_image_height(reader.png(), reader.info()));
    if (QSize(width, height) != declared
        || png_get_rowbytes(reader.png(), reader.info()) != std::size_t(width) * 4)
        return {{}, texts::badImage};

    QImage image = raster::allocateBitmap(width, height);
    if (image.isNull())
        return {{}, texts::imageTooLarge};
    if (!readPixels(reader.png(), image.bits(), image.bytesPerLine(), height, passes))
        return reader.damaged();
    return {std::move(image), {}};
}

} // namespace

DecodedImage decodePng(std::FILE *file)
{
    const QSize declared = pngDeclaredSize(file);
    if (!declared.isEmpty() && !fitsInMemory(declared.width(), declared.height()))
        return {{}, texts::imageTooLarge};
    const int orientation = pngOrientation(file);
    DecodedImage decoded = decodeStored(file, declared);
    if (!decoded.ok() || orientation == 1)
        return decoded;
    // The stored and the upright picture are held at once for a moment: the two copies that
    // fitsInMemory() makes room for.
    QImage upright = exif::turnedUpright(decoded.image, orientation);
    if (upright.isNull())
        return {{}, texts::imageTooLarge};
    return {std::move(upright), {}};
}

} // namespace morvane
