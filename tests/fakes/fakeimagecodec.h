#pragma once

#include "imagecodec.h"
#include "raster.h"
#include "texts.h"

#include <QHash>
#include <QImage>
#include <QStringList>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace morvane {

/// How FakeImageCodec reads one picture.
struct FakePicture
{
    QImage image; ///< what decode() and the band reader give
    QSize headerSize; ///< the size open() reads; the image's own size when invalid
    QString sizeReason; ///< open() fails with it when set
    QString openReason; ///< open() fails with it after the size when set
    bool bands = true; ///< read band by band; only decoded whole otherwise
    QString decodeReason; ///< decode() fails with it when set
    /// The band reader fails on the read that would go past this many rows; -1 for never.
    int damagedAfterRows = -1;
    QString damageReason = texts::badImage;
    TileStyle style; ///< what readTileStyle() says, and decode() and open() with the pixels
};

/// Reads a FakePicture's image from the top down, and fails where it is damaged.
class FakeBandReader final : public BandReader
{
public:
    explicit FakeBandReader(const FakePicture &picture)
        : m_image(picture.image.convertToFormat(QImage::Format_ARGB32))
        , m_damagedAfterRows(picture.damagedAfterRows)
        , m_damageReason(picture.damageReason)
    { }

    QSize size() const override { return m_image.size(); }
    bool opaque() const override { return raster::isOpaque(m_image, m_image.rect()); }
    bool read(QImage &band, int rows) override
    {
        if ((m_damagedAfterRows >= 0 && m_next + rows > m_damagedAfterRows)
            || m_next + rows > m_image.height()) {
            m_reason = m_damageReason;
            return false;
        }
        for (int y = 0; y < rows; ++y)
            std::memcpy(band.scanLine(y), m_image.constScanLine(m_next + y),
                        std::size_t(m_image.width()) * 4);
        m_next += rows;
        return true;
    }
    QString reason() const override { return m_reason; }

private:
    const QImage m_image;
    const int m_damagedAfterRows;
    const QString m_damageReason;
    int m_next = 0;
    QString m_reason;
};

/// Pictures as the test scripts them, by absolute path; any other path goes to the real codec,
/// and so does every encoding but those `failEncodeOf` picks, which give nothing back, as an
/// encoding short of memory does. Safe to use from several threads at once.
class FakeImageCodec final : public ImageCodec
{
public:
    DecodedImage decode(const QString &path) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            decoded.append(path);
        }
        const auto scripted = pictures.constFind(path);
        if (scripted == pictures.cend())
            return m_real.decode(path);
        if (!scripted->decodeReason.isEmpty())
            return {{}, scripted->decodeReason};
        return {scripted->image.convertToFormat(QImage::Format_ARGB32), {}, {}, scripted->style};
    }
    OpenedPicture open(const QString &path) const override
    {
        const auto scripted = pictures.constFind(path);
        if (scripted == pictures.cend())
            return m_real.open(path);
        OpenedPicture opened;
        if (!scripted->sizeReason.isEmpty()) {
            opened.reason = scripted->sizeReason;
            return opened;
        }
        opened.size
            = scripted->headerSize.isValid() ? scripted->headerSize : scripted->image.size();
        opened.style = scripted->style;
        opened.bands = bandsOf(*scripted).reader;
        opened.reason = scripted->openReason;
        return opened;
    }
    TileStyle readTileStyle(const QString &path) const override
    {
        const auto scripted = pictures.constFind(path);
        return scripted == pictures.cend() ? m_real.readTileStyle(path) : scripted->style;
    }
    QByteArray encodeTile(const QImage &tile, const TileEncoding &encoding) const override
    {
        ++encoded;
        if (failEncodeOf && failEncodeOf(tile))
            return {};
        return m_real.encodeTile(tile, encoding);
    }

    // Scripted.
    QHash<QString, FakePicture> pictures;
    std::function<bool(const QImage &tile)> failEncodeOf;

    // What was asked.
    mutable QStringList decoded; ///< every path decode() was asked for, in order
    mutable std::atomic<int> encoded = 0; ///< tiles handed to encodeTile()

private:
    static OpenedBands bandsOf(const FakePicture &picture)
    {
        if (!picture.openReason.isEmpty())
            return {nullptr, picture.openReason};
        if (!picture.bands)
            return {};
        return {std::make_unique<FakeBandReader>(picture), {}};
    }

    const RealImageCodec m_real;
    mutable std::mutex m_mutex;
};

} // namespace morvane
