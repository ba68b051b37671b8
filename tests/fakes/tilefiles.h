#pragma once

#include "jpegerrors.h"
#include "tilestyle.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

// What the tests read in tile files, with libjpeg and by hand: a JPEG's compression, markers and
// profile, a PNG's chunks, a BMP's profile.
namespace morvane::testing {

// What libjpeg reads in a JPEG file's header.
struct JpegFacts
{
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    bool progressive = false;
    std::vector<JpegCompression::Component> components;
    std::vector<JpegCompression::Table> componentTables; // the table each component uses
};

inline bool startReading(jpeg_decompress_struct *info, std::jmp_buf &jump, const QByteArray &jpeg)
{
    if (setjmp(jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xffff);
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

inline JpegFacts jpegFacts(const QByteArray &jpeg)
{
    Decompressor decompressor;
    jpeg_decompress_struct *info = &decompressor.info;
    if (!startReading(info, decompressor.errors.jump, jpeg))
        return {};
    JpegFacts facts {info->jpeg_color_space, info->progressive_mode != 0, {}, {}};
    for (int i = 0; i < info->num_components; ++i) {
        const jpeg_component_info &component = info->comp_info[i];
        facts.components.push_back(
            {component.quant_tbl_no, component.h_samp_factor, component.v_samp_factor});
        JpegCompression::Table table;
        std::copy_n(info->quant_tbl_ptrs[component.quant_tbl_no]->quantval, 64, table.begin());
        facts.componentTables.push_back(table);
    }
    return facts;
}

inline bool readIcc(jpeg_decompress_struct *info, std::jmp_buf &jump, JOCTET **icc,
                    unsigned int *size)
{
    if (setjmp(jump))
        return false;
    return jpeg_read_icc_profile(info, icc, size) != 0;
}

// The ICC profile as libjpeg joins it from a JPEG file's segments.
inline QByteArray jpegIcc(const QByteArray &jpeg)
{
    Decompressor decompressor;
    jpeg_decompress_struct *info = &decompressor.info;
    JOCTET *icc = nullptr;
    unsigned int size = 0;
    if (!startReading(info, decompressor.errors.jump, jpeg)
        || !readIcc(info, decompressor.errors.jump, &icc, &size))
        return {};
    const std::unique_ptr<JOCTET, decltype(&std::free)> owned(icc, &std::free);
    return QByteArray(reinterpret_cast<const char *>(icc), qsizetype(size));
}

// The profile embedded in a BMP file, where its BITMAPV5HEADER says it lies.
inline QByteArray bmpIcc(const QByteArray &bmp)
{
    const auto field = [&](int at) {
        return qsizetype(quint32(uchar(bmp[at])) | quint32(uchar(bmp[at + 1])) << 8
                         | quint32(uchar(bmp[at + 2])) << 16 | quint32(uchar(bmp[at + 3])) << 24);
    };
    return bmp.mid(14 + field(14 + 112), field(14 + 116));
}

// The marker codes of a JPEG file's segments up to its first scan.
inline QList<int> jpegMarkers(const QByteArray &jpeg)
{
    QList<int> markers;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xff) {
        const int marker = uchar(jpeg[at + 1]);
        markers.append(marker);
        if (marker == 0xda)
            break;
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return markers;
}

// libjpeg's standard tables for a quality: luminance, then chrominance.
inline std::pair<JpegCompression::Table, JpegCompression::Table> standardTables(int quality)
{
    jpeg_compress_struct info {};
    JpegErrors errors {};
    info.err = installJpegErrors(errors, false);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    std::pair<JpegCompression::Table, JpegCompression::Table> tables;
    std::copy_n(info.quant_tbl_ptrs[0]->quantval, 64, tables.first.begin());
    std::copy_n(info.quant_tbl_ptrs[1]->quantval, 64, tables.second.begin());
    jpeg_destroy_compress(&info);
    return tables;
}

struct PngChunk
{
    QByteArray type;
    QByteArray data;
    qsizetype start; // of its length field
    qsizetype size; // with length, type and CRC
};

inline QList<PngChunk> pngChunks(const QByteArray &png)
{
    QList<PngChunk> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qsizetype(uchar(png[at]) << 24 | uchar(png[at + 1]) << 16
                                      | uchar(png[at + 2]) << 8 | uchar(png[at + 3]));
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length), at, length + 12});
        at += length + 12;
    }
    return chunks;
}

inline QByteArrayList chunkTypes(const QByteArray &png)
{
    QByteArrayList types;
    for (const PngChunk &chunk : pngChunks(png))
        types.append(chunk.type);
    return types;
}

// The profile of a PNG file's iCCP chunk, inflated by Qt.
inline QByteArray pngIcc(const QByteArray &png, qsizetype expectedSize)
{
    for (const PngChunk &chunk : pngChunks(png)) {
        if (chunk.type != "iCCP")
            continue;
        const qsizetype stream = chunk.data.indexOf('\0') + 2;
        QByteArray sized(4, '\0');
        for (int i = 0; i < 4; ++i)
            sized[i] = char(expectedSize >> (24 - 8 * i));
        return qUncompress(sized + chunk.data.mid(stream));
    }
    return {};
}

} // namespace morvane::testing
