#include "jpegencoder.h"

#include "jpegerrors.h"
#include "raster.h"

#include <algorithm>
#include <new>

// After jpeglib.h, which it needs; without JMESSAGE defined it declares the message codes.
#include <jerror.h>

namespace morvane {

namespace {

// Quality for tiles of a picture without tables of its own.
constexpr int defaultQuality = 90;

// A progressive picture's tiles are progressive only from this many pixels on. Measured on
// photographs at quality 50 to 95 cut into tiles of 95 x 144 to 1431 x 2160 pixels: from
// 512 x 512 on, progressive tiles were 3 to 8 % smaller at quality 75 and above, and from 1.5 %
// smaller to 0.7 % larger at quality 50; below, they were larger at quality 50 (up to 13 %), and
// the more so the smaller the tile (47 % at 45 x 29), while the gain at high quality shrank.
// They take 1.5 to 3 times as long to encode.
constexpr qint64 minProgressiveArea = qint64(512) * 512;

// The file grows in a QByteArray; libjpeg finds its way back to it through `manager`.
struct Destination
{
    jpeg_destination_mgr manager; // first, so that libjpeg's pointer to it leads back here
    QByteArray bytes;
};

Destination *destinationOf(j_compress_ptr info)
{
    return reinterpret_cast<Destination *>(info->dest);
}

// Makes the buffer `size` bytes long, the first `done` of them written; false when memory runs
// out.
bool resizeBuffer(Destination &destination, qsizetype done, qsizetype size) noexcept
{
    try {
        destination.bytes.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    destination.manager.next_output_byte
        = reinterpret_cast<JOCTET *>(destination.bytes.data()) + done;
    destination.manager.free_in_buffer = std::size_t(size - done);
    return true;
}

void growBuffer(j_compress_ptr info, qsizetype done)
{
    constexpr qsizetype firstSize = qsizetype(64) << 10;
    if (!resizeBuffer(*destinationOf(info), done, std::max(done * 2, firstSize)))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

void initDestination(j_compress_ptr info)
{
    growBuffer(info, 0);
}

// Called when the whole buffer is full.
boolean emptyOutputBuffer(j_compress_ptr info)
{
    growBuffer(info, destinationOf(info)->bytes.size());
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    destination->bytes.truncate(destination->bytes.size()
                                - qsizetype(destination->manager.free_in_buffer));
}

class Compressor
{
public:
    Compressor() { info.err = installJpegErrors(errors, false); }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    jpeg_compress_struct info {};
    JpegErrors errors {};
};

// Sets the picture's tables, the components' choice of them and their sampling.
void copyCompression(jpeg_compress_struct *info, const JpegCompression &compression, bool tables)
{
    if (tables) {
        for (std::size_t i = 0; i < compression.tables.size(); ++i) {
            if (!compression.tables[i])
                continue;
            JQUANT_TBL *&table = info->quant_tbl_ptrs[i];
            if (!table)
                table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(info));
            // libjpeg's encoder divides by eight times a value in 16 bits, so values from 8192
            // on would wrap; any value from 4096 on already makes every coefficient of 8-bit
            // samples 0, so the cap changes no pixel.
            std::transform(compression.tables[i]->begin(), compression.tables[i]->end(),
                           table->quantval,
                           [](quint16 value) { return std::min<quint16>(value, 8191); });
            table->sent_table = FALSE;
        }
    }
    for (std::size_t i = 0; i < compression.components.size(); ++i) {
        const JpegCompression::Component &component = compression.components[i];
        jpeg_component_info &target = info->comp_info[i];
        if (tables)
            target.quant_tbl_no = component.table;
        target.h_samp_factor = component.horizontal;
        target.v_samp_factor = component.vertical;
    }
}

// libjpeg leaves this function by longjmp on an error (memory running out); it holds only plain
// values.
bool compress(jpeg_compress_struct *info, std::jmp_buf &jump, Destination &destination,
              const QImage &image, const TileEncoding &encoding)
{
    if (setjmp(jump))
        return false;
    jpeg_create_compress(info);
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = emptyOutputBuffer;
    destination.manager.term_destination = termDestination;
    info->dest = &destination.manager;

    info->image_width = JDIMENSION(image.width());
    info->image_height = JDIMENSION(image.height());
    const bool packed = image.format() == QImage::Format_RGB888;
    info->input_components = packed ? 3 : 4;
    info->in_color_space = packed ? JCS_RGB : JCS_EXT_BGRX;
    jpeg_set_defaults(info);

    const JpegCompression *picture
        = encoding.jpeg && encoding.jpeg->usable() ? &*encoding.jpeg : nullptr;
    const bool grey = picture && picture->components.size() == 1;
    if (grey)
        jpeg_set_colorspace(info, JCS_GRAYSCALE);
    const bool ownTables = picture && encoding.quality <= 0;
    if (!ownTables)
        jpeg_set_quality(
            info, encoding.quality > 0 ? std::min(encoding.quality, 100) : defaultQuality, TRUE);
    if (picture)
        copyCompression(info, *picture, ownTables);
    info->optimize_coding = TRUE;
    if (picture && picture->progressive
        && qint64(image.width()) * image.height() >= minProgressiveArea)
        jpeg_simple_progression(info);

    jpeg_start_compress(info, TRUE);
    const QByteArray &icc = encoding.profile.icc;
    if (iccColourSpace(icc) == (grey ? "GRAY" : "RGB "))
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET *>(icc.constData()),
                               static_cast<unsigned int>(icc.size()));
    for (int y = 0; y < image.height(); ++y) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPLE *>(image.constScanLine(y));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage &tile, const TileEncoding &encoding)
{
    if (tile.isNull())
        return {};
    try {
        // 32-bit pixels are read as BGRX: the alpha of an opaque tile is passed over.
        const QImage image = raster::encodable(tile);
        Compressor compressor;
        Destination destination {};
        if (image.isNull()
            || !compress(&compressor.info, compressor.errors.jump, destination, image, encoding))
            return {};
        destination.bytes.squeeze();
        return destination.bytes;
    } catch (const std::bad_alloc &) {
        return {};
    }
}

qint64 jpegEncoderMemory(QSize size)
{
    // The coefficients of the whole tile, which Huffman tables made for it need: at most three
    // full-size components of 8 x 8 blocks of two-byte values, padded to whole sampling units.
    const qint64 blocks
        = ((qint64(size.width()) + 7) / 8 + 3) * ((qint64(size.height()) + 7) / 8 + 3);
    const qint64 coefficients = 3 * blocks * DCTSIZE2 * qint64(sizeof(JCOEF));
    // A few rows of samples per component while they are sampled and transformed, libjpeg's
    // own tables, and the file.
    const qint64 rows = (qint64(size.width()) + 32) * 32 * 3 * 2;
    constexpr qint64 tables = qint64(1) << 20;
    const qint64 file = qint64(size.width()) * size.height() * 3;
    return coefficients + rows + tables + file;
}

} // namespace morvane
