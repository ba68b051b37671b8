#include "jpegdecoder.h"

#include "exif.h"
#include "jpegerrors.h"
#include "memorybudget.h"
#include "raster.h"
#include "texts.h"

#include <csetjmp>
#include <vector>

#include <jpeglib.h>

namespace morvane {

namespace {

// A picture refused for damage, with libjpeg's words.
DecodedImage damaged(const Decompressor &decompressor)
{
    return {{}, texts::badImage, QString::fromLocal8Bit(decompressor.errors.message)};
}

bool isCmyk(const jpeg_decompress_struct *info)
{
    return info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
}

// Where the rows go: straight into the picture, or through `row` when the pixels need turning
// or converting from CMYK.
struct Target
{
    unsigned char *bits;
    qsizetype stride;
    int orientation;
    unsigned char *row;
    int top = 0; // the upright row that `bits` starts with
};

QRgb pixelAt(const unsigned char *sample, bool cmyk)
{
    if (!cmyk)
        return qRgb(sample[2], sample[1], sample[0]);
    // Inverted CMYK as Adobe writes it, turned into RGB as libjpeg's own tools do.
    const unsigned k = sample[3];
    const auto scale = [k](unsigned c) { return int((c * k + 127) / 255); };
    return qRgb(scale(sample[0]), scale(sample[1]), scale(sample[2]));
}

void placeRow(const jpeg_decompress_struct *info, const Target &target, int y)
{
    const int width = int(info->output_width);
    const int height = int(info->output_height);
    const QPoint first = exif::upright(target.orientation, 0, y, width, height);
    const QPoint step = exif::upright(target.orientation, 1, y, width, height) - first;
    unsigned char *out
        = target.bits + (first.y() - target.top) * target.stride + qsizetype(first.x()) * 4;
    const qsizetype outStep = step.y() * target.stride + qsizetype(step.x()) * 4;
    const bool cmyk = info->out_color_space == JCS_CMYK;
    for (int x = 0; x < width; ++x, out += outStep)
        *reinterpret_cast<QRgb *>(out) = pixelAt(target.row + std::size_t(x) * 4, cmyk);
}

// libjpeg leaves the two functions below by longjmp on damage; they and the functions they call
// hold only plain values, so nothing is skipped that needed destroying.

bool readHeader(jpeg_decompress_struct *info, std::jmp_buf &jump, std::FILE *file)
{
    if (setjmp(jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    info->out_color_space = isCmyk(info) ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_calc_output_dimensions(info);
    return true;
}

// The next `count` stored rows, at most to the last.
void readScanlines(jpeg_decompress_struct *info, const Target &target, int count)
{
    const bool direct = target.row == nullptr;
    for (int i = 0; i < count && info->output_scanline < info->output_height; ++i) {
        const int y = int(info->output_scanline);
        JSAMPROW row = direct ? target.bits + (y - target.top) * target.stride : target.row;
        jpeg_read_scanlines(info, &row, 1);
        if (!direct)
            placeRow(info, target, y);
    }
}

void readRows(jpeg_decompress_struct *info, const Target &target)
{
    jpeg_start_decompress(info);
    readScanlines(info, target, int(info->output_height));
    jpeg_finish_decompress(info);
}

bool startReading(jpeg_decompress_struct *info, std::jmp_buf &jump)
{
    if (setjmp(jump))
        return false;
    jpeg_start_decompress(info);
    return true;
}

bool readBand(jpeg_decompress_struct *info, std::jmp_buf &jump, const Target &target, int count)
{
    if (setjmp(jump))
        return false;
    readScanlines(info, target, count);
    return true;
}

bool readPixels(jpeg_decompress_struct *info, std::jmp_buf &jump, const Target &target)
{
    if (setjmp(jump))
        return false;
    readRows(info, target);
    return true;
}

// A progressive or multi-scan picture keeps the coefficients of the whole picture while it is
// read, two bytes for each of the 64 in every block of every component.
qint64 coefficientBytes(jpeg_decompress_struct *info)
{
    if (!jpeg_has_multiple_scans(info))
        return 0;
    qint64 blocks = 0;
    for (int i = 0; i < info->num_components; ++i) {
        const jpeg_component_info &component = info->comp_info[i];
        blocks += qint64(component.width_in_blocks) * component.height_in_blocks;
    }
    return blocks * DCTSIZE2 * qint64(sizeof(JCOEF));
}

int orientationOf(const jpeg_decompress_struct *info)
{
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const int orientation = exif::segmentOrientation(marker->data, marker->data_length);
        if (orientation != 1)
            return orientation;
    }
    return 1;
}

// Rows in the order they are stored are rows in the upright order only when the picture is at most
// mirrored; a progressive or multi-scan picture needs all its coefficients before any row.
class JpegBandReader final : public BandReader
{
public:
    explicit JpegBandReader(FilePtr file)
        : m_file(std::move(file))
    { }

    // Empty when the picture reads in bands, or can only be read whole (then inBands() is
    // false); the reason it cannot be read otherwise.
    QString open()
    {
        jpeg_decompress_struct *info = &m_decompressor.info;
        if (!readHeader(info, m_decompressor.errors.jump, m_file.get()))
            return texts::badImage;
        m_orientation = orientationOf(info);
        if (m_orientation > 2 || jpeg_has_multiple_scans(info))
            return {};
        if (!startReading(info, m_decompressor.errors.jump))
            return texts::badImage;
        if (m_orientation != 1 || isCmyk(info))
            m_row.resize(std::size_t(info->output_width) * 4);
        m_inBands = true;
        return {};
    }
    bool inBands() const { return m_inBands; }

    QSize size() const override
    {
        return {int(m_decompressor.info.output_width), int(m_decompressor.info.output_height)};
    }
    bool opaque() const override { return true; }

    bool read(QImage &band, int rows) override
    {
        jpeg_decompress_struct *info = &m_decompressor.info;
        const Target target {band.bits(), band.bytesPerLine(), m_orientation,
                             m_row.empty() ? nullptr : m_row.data(), int(info->output_scanline)};
        return readBand(info, m_decompressor.errors.jump, target, rows);
    }

    QString reason() const override { return texts::badImage; }

private:
    FilePtr m_file;
    Decompressor m_decompressor;
    std::vector<unsigned char> m_row;
    int m_orientation = 1;
    bool m_inBands = false;
};

} // namespace

OpenedBands openJpegBands(FilePtr file)
{
    auto reader = std::make_unique<JpegBandReader>(std::move(file));
    const QString reason = reader->open();
    if (!reader->inBands())
        return {nullptr, reason};
    return {std::move(reader), {}};
}

std::optional<QSize> jpegUprightSize(std::FILE *file)
{
    Decompressor decompressor;
    jpeg_decompress_struct *info = &decompressor.info;
    if (!readHeader(info, decompressor.errors.jump, file))
        return std::nullopt;
    const int width = int(info->output_width);
    const int height = int(info->output_height);
    return exif::turnsSideways(orientationOf(info)) ? QSize(height, width) : QSize(width, height);
}

DecodedImage decodeJpeg(std::FILE *file)
{
    Decompressor decompressor;
    jpeg_decompress_struct *info = &decompressor.info;
    if (!readHeader(info, decompressor.errors.jump, file))
        return damaged(decompressor);
    const int width = int(info->output_width);
    const int height = int(info->output_height);
    if (!fitsInMemory(width, height, coefficientBytes(info)))
        return {{}, texts::imageTooLarge};

    const int orientation = orientationOf(info);
    const bool turned = exif::turnsSideways(orientation);
    QImage image = raster::allocateBitmap(turned ? height : width, turned ? width : height);
    if (image.isNull())
        return {{}, texts::imageTooLarge};
    std::vector<unsigned char> row;
    if (orientation != 1 || isCmyk(info))
        row.resize(std::size_t(width) * 4);
    const Target target {image.bits(), image.bytesPerLine(), orientation,
                         row.empty() ? nullptr : row.data()};
    if (!readPixels(info, decompressor.errors.jump, target))
        return damaged(decompressor);
    return {std::move(image), {}};
}

} // namespace morvane
