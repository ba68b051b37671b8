#pragma once

#include <QByteArray>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace morvane {

/// What a picture says about its colours, as its header has it.
struct ColourProfile
{
    /// The ICC profile's bytes, whole (a PNG's inflated, a JPEG's segments joined in order, a
    /// BMP's embedded one).
    QByteArray icc;
    /// The name a PNG gave its ICC profile (Latin-1, 1 to 79 bytes); empty for a JPEG's.
    QByteArray iccName;
    /// The rendering intent of a PNG's sRGB chunk (0 to 3).
    std::optional<int> srgbIntent;
    /// The data of a PNG's gAMA chunk (4 bytes) and cHRM chunk (32 bytes), as stored.
    QByteArray gamma;
    QByteArray chromaticities;

    bool operator==(const ColourProfile &) const = default;
};

/// How a JPEG picture was compressed.
struct JpegCompression
{
    struct Component
    {
        int table = 0; ///< the quantisation table it uses (0 to 3)
        int horizontal = 1; ///< its sampling factors (1 to 4)
        int vertical = 1;

        bool operator==(const Component &) const = default;
    };
    using Table = std::array<quint16, 64>;

    /// The quantisation tables by slot, in natural (row by row) order.
    std::array<std::optional<Table>, 4> tables;
    /// One component for grey pictures, three (Y, Cb, Cr) for colour ones.
    std::vector<Component> components;
    bool progressive = false;

    /// Whether a JPEG can be written with it: one or three components, each with a table
    /// whose values are 1 to 65535 and sampling factors libjpeg accepts.
    bool usable() const;
    bool operator==(const JpegCompression &) const = default;
};

/// The formats a tile is written in.
enum class TileFormat { Png, Jpeg, Bmp };

/// What a tile takes over from its picture: its format, its colours and, from a JPEG, its
/// compression.
struct TileStyle
{
    /// The picture's own format: each is one a tile can take.
    std::optional<TileFormat> format;
    ColourProfile profile;
    std::optional<JpegCompression> jpeg;

    bool operator==(const TileStyle &) const = default;
};

/// How tiles are written: their format, the colours their picture declared and, for JPEG, its
/// compression.
struct TileEncoding
{
    TileFormat format = TileFormat::Png;
    ColourProfile profile;
    /// The picture's own JPEG compression, copied as it is when `quality` is 0.
    std::optional<JpegCompression> jpeg;
    /// JPEG quality, 1 to 100: libjpeg's standard tables scaled for it, the picture's sampling
    /// kept. 0: the picture's tables, or quality 90 when it has none.
    int quality = 0;
};

/// The ICC profile and sRGB, gAMA and cHRM chunks of the PNG file open at its start, read from
/// the chunks before its pixel data; an empty style when they are damaged.
TileStyle pngTileStyle(std::FILE *file);

/// The ICC profile embedded in the BMP file open at its start (a BITMAPV5HEADER's); an empty
/// style when it has none, or it lies outside the file.
TileStyle bmpTileStyle(std::FILE *file);

/// The compression and the ICC profile of the JPEG file open at its start, from its header
/// alone. A CMYK or YCCK picture's profile is left out, since its tiles are RGB, and so is the
/// compression of a picture stored other than as grey or YCbCr. An empty style when the header
/// is damaged.
TileStyle jpegTileStyle(std::FILE *file);

/// The colour space field of an ICC profile's header ("RGB ", "GRAY", "CMYK"...), or nothing
/// when it is too short to have one.
QByteArray iccColourSpace(const QByteArray &icc);

} // namespace morvane
