/*
 * Gathers from an open picture file what its tiles take over: colour information and, for a JPEG,
 * the quantisation tables and sampling. The PNG reader walks the chunks, checks the CRC of those
 * it keeps and inflates the profile; the BMP reader follows offsets in the header; the JPEG reader
 * leaves parsing to libjpeg, inside small helpers that catch its error jumps. A damaged PNG or
 * JPEG header gives an empty style rather than a half-filled one. None of the three readers sets
 * the style's `format`.
 */
#include "tilestyle.h"

#include "jpegerrors.h"
#include "pngformat.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvane {

namespace {

// Larger profiles are taken as damage rather than inflated without end.
constexpr qsizetype maxProfileSize = qsizetype(32) << 20;

quint32 bigEndian(const unsigned char *at)
{
    // Going byte by byte makes the result independent of the machine's byte order and of
    // alignment. The casts come before the shifts so that a high first byte cannot reach the sign
    // bit of an int.
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3];
}

// The whole zlib stream inflated, or nothing when it is damaged or too large.
std::optional<QByteArray> inflated(const QByteArray &stream)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = uInt(stream.size());
    QByteArray out;
    int status = Z_OK;
    // Each round doubles the buffer (4096, 8192, 16384 bytes...), continues where the last one
    // ended, and trims what inflate() left unused. Truncated input cannot loop forever: once
    // inflate() can make no progress it returns Z_BUF_ERROR, which ends the loop.
    while (status == Z_OK && out.size() < maxProfileSize) {
        const qsizetype done = out.size();
        out.resize(std::max<qsizetype>(done * 2, 4096));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + done);
        z.avail_out = uInt(out.size() - done);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(z.avail_out));
    }
    inflateEnd(&z);
    // Only Z_STREAM_END shows that the stream was complete and its checksum matched. Z_OK at this
    // point means the size limit stopped the loop.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Reads the profile chunks into `profile`; false when the file is damaged before its pixels.
bool readPngChunks(std::FILE *file, ColourProfile &profile)
{
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature
        || std::memcmp(signature, png::signature.data(), sizeof signature) != 0)
        return false;
    for (;;) {
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The length counts
        // the data alone.
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, file) != sizeof head)
            return false;
        const quint32 length = bigEndian(head);
        const QByteArray type(reinterpret_cast<const char *>(head + 4), 4);
        if (length > 0x7fffffffU)
            return false;
        // Reaching the pixels is success even when no colour chunk was found; the profile then
        // stays empty.
        if (type == "IDAT" || type == "IEND")
            return true;
        if (type != "iCCP" && type != "sRGB" && type != "gAMA" && type != "cHRM") {
            // The extra 4 bytes pass over the CRC, which is not checked for skipped chunks. A skip
            // beyond the end of the file shows up when the next head cannot be read.
            if (std::fseek(file, long(length) + 4, SEEK_CUR) != 0)
                return false;
            continue;
        }
        if (length > maxProfileSize)
            return false;
        // Data and CRC are read in one go, so a gAMA chunk of length 4 reads 8 bytes.
        QByteArray data(qsizetype(length) + 4, Qt::Uninitialized);
        if (std::fread(data.data(), 1, std::size_t(data.size()), file) != std::size_t(data.size()))
            return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
        // The CRC covers the type and the data but not the length, so it is started on the type
        // and carried on over the data.
        if (crc32(crc32(0, head + 4, 4), bytes, uInt(length)) != bigEndian(bytes + length))
            return false;
        // With the CRC gone, the size of `data` equals `length`, which the bounds and the stored
        // values below depend on.
        data.chop(4);
        if (type == "iCCP") {
            // A name of 1 to 79 bytes, a zero byte, the compression method (0), the stream.
            const qsizetype end = data.indexOf('\0');
            // A missing zero byte gives -1 and fails the first test; the size test must precede
            // the read of the method byte. For the name "abc", `end` is 3, the method lies at 4
            // and the stream starts at 5.
            if (end < 1 || end > 79 || end + 2 > data.size() || data[end + 1] != 0)
                return false;
            std::optional<QByteArray> icc = inflated(data.mid(end + 2));
            if (!icc)
                return false;
            profile.iccName = data.left(end);
            profile.icc = std::move(*icc);
        } else if (type == "sRGB" && length == 1 && data[0] >= 0 && data[0] <= 3) {
            // An sRGB, gAMA or cHRM chunk of another length, or an intent outside 0 to 3, matches
            // no branch and is ignored rather than taken as damage.
            profile.srgbIntent = int(data[0]);
        } else if (type == "gAMA" && length == 4) {
            profile.gamma = data;
        } else if (type == "cHRM" && length == 32) {
            profile.chromaticities = data;
        }
    }
}

constexpr int iccMarker = JPEG_APP0 + 2;

// libjpeg leaves the two functions below by longjmp on damage; they hold only plain values.
bool readJpegHeader(jpeg_decompress_struct *info, std::jmp_buf &jump, std::FILE *file)
{
    // The jump target is valid only while the function that called setjmp() is running, so each
    // helper sets its own before its first libjpeg call.
    if (setjmp(jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    // Must come before jpeg_read_header(), which otherwise discards these markers. The limit
    // exceeds the longest possible marker payload, so segments are kept whole.
    jpeg_save_markers(info, iccMarker, 0xffff);
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

// The ICC profile joined from its segments, in libjpeg's memory, for std::free; false when it
// has none, or they do not make one whole profile.
bool readIccProfile(jpeg_decompress_struct *info, std::jmp_buf &jump, JOCTET **icc,
                    unsigned int *size)
{
    if (setjmp(jump))
        return false;
    return jpeg_read_icc_profile(info, icc, size) != 0;
}

std::optional<JpegCompression> compressionOf(const jpeg_decompress_struct *info)
{
    const bool grey = info->jpeg_color_space == JCS_GRAYSCALE && info->num_components == 1;
    const bool colour = info->jpeg_color_space == JCS_YCbCr && info->num_components == 3;
    if (!grey && !colour)
        return std::nullopt;
    JpegCompression compression;
    compression.progressive = info->progressive_mode != 0;
    for (int i = 0; i < info->num_components; ++i) {
        const jpeg_component_info &component = info->comp_info[i];
        compression.components.push_back(
            {component.quant_tbl_no, component.h_samp_factor, component.v_samp_factor});
    }
    // Only tables defined before the first scan are present after reading the header. A component
    // whose table is still absent makes usable() fail below, and the whole compression is then
    // dropped.
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
        if (const JQUANT_TBL *table = info->quant_tbl_ptrs[i]) {
            JpegCompression::Table &values = compression.tables[std::size_t(i)].emplace();
            std::copy(table->quantval, table->quantval + DCTSIZE2, values.begin());
        }
    }
    if (!compression.usable())
        return std::nullopt;
    return compression;
}

quint32 littleEndian(const unsigned char *at)
{
    return quint32(at[3]) << 24 | quint32(at[2]) << 16 | quint32(at[1]) << 8 | at[0];
}

} // namespace

bool JpegCompression::usable() const
{
    if (components.size() != 1 && components.size() != 3)
        return false;
    int blocks = 0;
    for (const Component &component : components) {
        // The order matters: the range test guards the index, and the presence test guards the
        // dereference. A zero entry is refused because quantising divides by it.
        if (component.table < 0 || component.table >= int(tables.size())
            || !tables[std::size_t(component.table)]
            || std::ranges::count(*tables[std::size_t(component.table)], 0) != 0)
            return false;
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1
            || component.vertical > 4)
            return false;
        // Sampling of 2x2, 1x1 and 1x1 makes 4 + 1 + 1 = 6 blocks, which is accepted; 4x2, 2x1 and
        // 1x1 make 11, which is not. A single component is not interleaved, so the sum does not
        // matter for it.
        blocks += component.horizontal * component.vertical;
    }
    // libjpeg's limit on the blocks of one interleaved unit.
    return components.size() == 1 || blocks <= 10;
}

QByteArray iccColourSpace(const QByteArray &icc)
{
    constexpr qsizetype headerSize = 128;
    // The field takes bytes 16 to 19, but anything shorter than a full header is not treated as a
    // profile.
    return icc.size() < headerSize ? QByteArray() : icc.mid(16, 4);
}

TileStyle pngTileStyle(std::FILE *file)
{
    TileStyle style;
    // Returning a fresh style drops the chunks that were stored before the damage was met.
    if (!readPngChunks(file, style.profile))
        return {};
    // A profile overrides the sRGB chunk, which the format does not allow beside it.
    if (!style.profile.icc.isEmpty())
        style.profile.srgbIntent.reset();
    return style;
}

TileStyle bmpTileStyle(std::FILE *file)
{
    // The file header, then a BITMAPV5HEADER's colour space type and, for an embedded profile,
    // where it lies from the start of that header, and its size.
    constexpr long fileHeaderSize = 14;
    constexpr quint32 v5HeaderSize = 124;
    constexpr quint32 embedded = 0x4d424544; // "MBED"
    unsigned char head[fileHeaderSize + v5HeaderSize];
    if (std::fread(head, 1, sizeof head, file) != sizeof head
        || littleEndian(head + fileHeaderSize) < v5HeaderSize
        || littleEndian(head + fileHeaderSize + 56) != embedded)
        return {};
    // The offset counts from the header that follows the 14-byte file header, so an offset of 1000
    // means byte 1014 of the file.
    const quint32 offset = littleEndian(head + fileHeaderSize + 112);
    const quint32 size = littleEndian(head + fileHeaderSize + 116);
    if (size == 0 || size > maxProfileSize
        || std::fseek(file, fileHeaderSize + long(offset), SEEK_SET) != 0)
        return {};
    TileStyle style;
    style.profile.icc.resize(qsizetype(size));
    // An offset or size that leads past the end of the file is caught here as a short read.
    if (std::fread(style.profile.icc.data(), 1, size, file) != size)
        return {};
    return style;
}

TileStyle jpegTileStyle(std::FILE *file)
{
    Decompressor decompressor;
    jpeg_decompress_struct *info = &decompressor.info;
    if (!readJpegHeader(info, decompressor.errors.jump, file))
        return {};
    TileStyle style;
    // Compression that cannot be reused leaves this unset but does not end the reading: an RGB
    // JPEG can still supply its profile.
    style.jpeg = compressionOf(info);
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    JOCTET *icc = nullptr;
    unsigned int size = 0;
    if (!cmyk && readIccProfile(info, decompressor.errors.jump, &icc, &size)) {
        // libjpeg allocates the joined profile with malloc(), so it is owned here until QByteArray
        // has made its own copy. When no whole profile can be read, the style keeps its
        // compression and goes without one.
        const std::unique_ptr<JOCTET, decltype(&std::free)> owned(icc, &std::free);
        style.profile.icc = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(size));
    }
    return style;
}

} // namespace morvane
