#include "exif.h"
#include "fastpngreader.h"
#include "imagecodec.h"
#include "raster.h"
#include "testfiles.h"
#include "texts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <png.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace morvane;
using testing::bigEndian;
using testing::littleEndian;
using testing::pngChunk;

namespace {

const QString corpusDir = QStringLiteral(MORVANE_CORPUS_DIR "/");
const QString referenceDir = QStringLiteral(MORVANE_TESTDATA_DIR "/references/");
const QString orientationDir = QStringLiteral(MORVANE_TESTDATA_DIR "/orientation/");

// The program's own decoders: tests/make_references.py made the references without them.
DecodedImage decode(const QString &path)
{
    return RealImageCodec().decode(path);
}

QList<QByteArrayList> readTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QList<QByteArrayList> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            rows.append(lines.at(i).split('\t'));
    }
    return rows;
}

struct Reference
{
    QString file; // empty when no decoder gets the picture right
    int tolerance = 0;
};

// Compares the picture laid over white with an RGB reference: every channel within
// `tolerance`, and within one level where the picture is partly transparent.
void compareOverWhite(const QImage &picture, const QImage &reference, int tolerance)
{
    QCOMPARE(picture.format(), QImage::Format_ARGB32);
    QCOMPARE(picture.size(), reference.size());
    QImage over(picture.size(), QImage::Format_ARGB32);
    raster::composeOverWhite(over, picture, picture.rect());
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb got = over.pixel(x, y);
            const QRgb want = reference.pixel(x, y);
            const int alpha = qAlpha(picture.pixel(x, y));
            const int allowed = alpha > 0 && alpha < 255 ? qMax(tolerance, 1) : tolerance;
            const int difference
                = qMax(qMax(std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want))),
                       std::abs(qBlue(got) - qBlue(want)));
            if (difference > allowed) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3 instead of %4 (alpha %5)")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                                     .arg(want & 0xffffff, 6, 16, QLatin1Char('0'))
                                     .arg(alpha)));
            }
        }
    }
}

// A PNG of width x height 8-bit RGB pixels whose IDAT holds `pixels` (none: one small IDAT).
QByteArray pngFile(quint32 width, quint32 height, const QByteArray &pixels = {})
{
    const QByteArray ihdr = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    // qCompress gives a zlib stream behind four bytes of length.
    const QByteArray idat = pixels.isEmpty() ? QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)
                                             : qCompress(pixels).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

QByteArray corpusFile(const QString &path)
{
    QFile file(corpusDir + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fast reader alone: nothing when it leaves the file to libpng.
std::optional<DecodedImage> decodeSimple(const QString &path)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        qFatal("cannot read %s", qPrintable(path));
    std::optional<DecodedImage> decoded = decodeFastPng(file);
    std::fclose(file);
    return decoded;
}

// 8-bit samples, `channels` to a pixel: noise on the left, a flat band and gradients on the
// right, so that every predictor of the row filters wins somewhere and ties occur.
QByteArray makeSamples(QSize size, int channels, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray samples(qsizetype(size.width()) * size.height() * channels, '\0');
    qsizetype at = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                int value = (x * 7 + y * 3 + c * 50) % 256;
                if (3 * x < size.width())
                    value = random.bounded(256);
                else if (3 * x < 2 * size.width())
                    value = c * 40 + 9;
                samples[at++] = char(value);
            }
        }
    }
    return samples;
}

QRgb pixelOf(const QByteArray &samples, qsizetype at, int channels)
{
    const auto sample = [&](int c) { return int(quint8(samples.at(at + c))); };
    switch (channels) {
    case 1:
        return qRgb(sample(0), sample(0), sample(0));
    case 2:
        return qRgba(sample(0), sample(0), sample(0), sample(1));
    case 3:
        return qRgb(sample(0), sample(1), sample(2));
    default:
        return qRgba(sample(0), sample(1), sample(2), sample(3));
    }
}

// libpng writes the rows; only plain values live here, since its errors leave by longjmp.
bool writePng(std::FILE *file, int width, int height, int colourType, int channels, int filters,
              const unsigned char *samples)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, samples + std::size_t(y) * std::size_t(width) * std::size_t(channels));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// `samples` written by libpng, every row filtered with one of `filters` (PNG_FILTER_* bits).
bool writeWithLibpng(const QString &path, QSize size, int colourType, int channels, int filters,
                     const QByteArray &samples)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool written = writePng(file, size.width(), size.height(), colourType, channels, filters,
                                  reinterpret_cast<const unsigned char *>(samples.constData()));
    return std::fclose(file) == 0 && written;
}

} // namespace

class TestDecoding : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void chunkLengthsAreNotTrusted_data();
    void chunkLengthsAreNotTrusted();
    void corpus_data();
    void corpus();
    void orientation_data();
    void orientation();
    void exifOrientation_data();
    void exifOrientation();
    void pngOrientation_data();
    void pngOrientation();
    void contentDecidesFormat_data();
    void contentDecidesFormat();
    void wideEnough();
    void otherFormatsThroughQt();
    void invisibleBmpIsOpaque();
    void refused_data();
    void refused();
    void craftedJpegs_data();
    void craftedJpegs();
    void unusualNames_data();
    void unusualNames();
    void nameNotValidUtf8();
    void fastPngPixels_data();
    void fastPngPixels();
    void fastPngLeavesToLibpng_data();
    void fastPngLeavesToLibpng();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDecoding::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

namespace {

// An icon file holding one 16 x 16 picture: `picture`, a PNG file.
QByteArray iconFile(const QByteArray &picture)
{
    QByteArray icon("\0\0\x01\0\x01\0"
                    "\x10\x10\0\0\x01\0\x20\0",
                    14);
    icon += littleEndian(quint32(picture.size())) + littleEndian(22U);
    return icon + picture;
}

// The most memory this process has held at once since resetPeakMemory(), from Linux's count;
// -1 when it cannot be read.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts Linux's count of the peak again from what the process holds now.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

void TestDecoding::chunkLengthsAreNotTrusted_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("inIcon"); // the PNG is an icon's picture, which Qt reads

    for (const char *chunk : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "iCCP", "abCd"})
        QTest::newRow(chunk) << QByteArray(chunk) << false;
    for (const char *chunk : {"tEXt", "zTXt"})
        QTest::addRow("%s in an icon", chunk) << QByteArray(chunk) << true;
}

// A chunk that claims 1.75 GiB in a file of a few bytes is damage, not a reason to take the
// memory it claims.
void TestDecoding::chunkLengthsAreNotTrusted()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, inIcon);

    // Interlaced, so that libpng reads it rather than the program's own reader.
    const QByteArray ihdr = bigEndian(16) + bigEndian(16) + QByteArray("\x08\x02\0\0\x01", 5);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
        + bigEndian(0x70000000u) + chunk + QByteArray("Comment\0x\0\0", 11);
    const QByteArray content = inIcon ? iconFile(png) : png;
    const QString path = m_dir->filePath(QStringLiteral("claims.png"));
    QVERIFY(writeFile(path, content));

    if (!resetPeakMemory() || peakMemory() < 0)
        QSKIP("This system does not count the peak memory of a process afresh.");
    const qint64 before = peakMemory();
    const DecodedImage decoded = decode(path);
    QCOMPARE(decoded.reason, texts::badImage);
    QCOMPARE_LT(peakMemory() - before, qint64(256) << 20);
}

void TestDecoding::corpus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("read"); // decoded; refused otherwise
    QTest::addColumn<QSize>("size"); // the stored size of a good picture
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("listed");

    // Listed bad only because one of the two decoders the corpus was checked with refuses them;
    // the program reads them, exactly as the other one does.
    const QStringList badButRead
        = {QStringLiteral("bmp/q/pal8os2v2-16.bmp"), QStringLiteral("bmp/q/rgb32h52.bmp"),
           QStringLiteral("bmp/q/rgba32h56.bmp")};

    QHash<QString, Reference> references;
    for (const QByteArrayList &row : readTable(referenceDir + QStringLiteral("index.tsv"))) {
        const QString reference = QString::fromUtf8(row.at(1));
        references.insert(
            QString::fromUtf8(row.at(0)),
            {reference == QLatin1String("-") ? QString() : reference, row.at(3).toInt()});
    }
    const QList<QByteArrayList> manifest = readTable(corpusDir + QStringLiteral("manifest.tsv"));
    QVERIFY(!manifest.isEmpty());
    for (const QByteArrayList &row : manifest) {
        const QString path = QString::fromUtf8(row.at(0));
        const bool good = row.at(1) == "good";
        const auto found = references.constFind(path);
        const Reference reference = found == references.cend() ? Reference() : *found;
        QTest::newRow(qPrintable(path))
            << path << (good || badButRead.contains(path))
            << (good ? QSize(row.at(2).toInt(), row.at(3).toInt()) : QSize()) << reference.file
            << reference.tolerance << (found != references.cend());
    }
}

// Every good picture decodes to its reference, and so do the three BMPs read although listed
// bad; every other bad one is refused with a reason.
void TestDecoding::corpus()
{
    QFETCH(QString, path);
    QFETCH(bool, read);
    QFETCH(QSize, size);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    QFETCH(bool, listed);

    const DecodedImage decoded = decode(corpusDir + path);
    if (!read) {
        QVERIFY(!decoded.ok());
        QVERIFY(decoded.image.isNull());
        QVERIFY(!decoded.reason.isEmpty());
        return;
    }
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    QVERIFY(decoded.reason.isEmpty());
    // A JPEG turned upright by its EXIF data swaps the stored size.
    if (size.isValid())
        QVERIFY(decoded.image.size() == size || decoded.image.size() == size.transposed());
    QVERIFY(listed);
    if (reference.isEmpty())
        return;
    const QImage expected(referenceDir + reference);
    QVERIFY(!expected.isNull());
    compareOverWhite(decoded.image, expected, tolerance);
}

void TestDecoding::orientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");

    const QSize stored(40, 24);
    QTest::newRow("1 upright") << 1 << stored;
    QTest::newRow("2 mirrored") << 2 << stored;
    QTest::newRow("3 turned half round") << 3 << stored;
    QTest::newRow("4 mirrored upside down") << 4 << stored;
    QTest::newRow("5 transposed") << 5 << stored.transposed();
    QTest::newRow("6 turned right") << 6 << stored.transposed();
    QTest::newRow("7 transversed") << 7 << stored.transposed();
    QTest::newRow("8 turned left") << 8 << stored.transposed();
}

// JPEGs made by tests/make_references.py with each EXIF orientation load upright.
void TestDecoding::orientation()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);

    const DecodedImage decoded
        = decode(orientationDir + QStringLiteral("exif%1.jpg").arg(orientation));
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    QCOMPARE(decoded.image.size(), size);
    const QImage expected(orientationDir + QStringLiteral("exif%1.png").arg(orientation));
    compareOverWhite(decoded.image, expected, 1);
}

void TestDecoding::exifOrientation_data()
{
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<int>("orientation");

    // "Exif\0\0", a TIFF header and one directory entry: tag 0x0112, type 3 (short), count 1.
    const QByteArray little
        = QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    const QByteArray big = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    QTest::newRow("little-endian 6") << little + QByteArray("\x06\0\0\0", 4) << 6;
    QTest::newRow("big-endian 8") << big + QByteArray("\0\x08\0\0", 4) << 8;
    QTest::newRow("value 9 is none") << little + QByteArray("\x09\0\0\0", 4) << 1;
    QTest::newRow("long instead of short")
        << QByteArray(little).replace(18, 1, "\x04") + QByteArray("\x06\0\0\0", 4) << 1;
    QTest::newRow("entry cut off") << little + QByteArray("\x06", 1) << 1;
    QTest::newRow("directory beyond the end")
        << QByteArray(little).replace(10, 4, QByteArray("\xff\xff\xff\xff", 4))
            + QByteArray("\x06\0\0\0", 4)
        << 1;
    QTest::newRow("not exif") << QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>") << 1;
    QTest::newRow("empty") << QByteArray() << 1;
}

// The orientation is read from well-formed EXIF data only, never beyond the segment.
void TestDecoding::exifOrientation()
{
    QFETCH(QByteArray, segment);
    QFETCH(int, orientation);

    // A copy of exactly the segment's size, so that a read beyond it is caught by the sanitizer.
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[std::size_t(segment.size())]);
    std::memcpy(bytes.get(), segment.constData(), std::size_t(segment.size()));
    QCOMPARE(exif::segmentOrientation(bytes.get(), std::size_t(segment.size())), orientation);
}

void TestDecoding::pngOrientation_data()
{
    QTest::addColumn<int>("orientation"); // the eXIf chunk's
    QTest::addColumn<bool>("sixteenBits"); // read by libpng, not by the fast reader
    QTest::addColumn<QByteArray>("place"); // of the chunk: before or after the pixels, damaged
    QTest::addColumn<int>("upright"); // the orientation the picture is read with

    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("%d, fast reader", orientation)
            << orientation << false << QByteArray("before") << orientation;
    QTest::newRow("6, libpng") << 6 << true << QByteArray("before") << 6;
    QTest::newRow("7, libpng") << 7 << true << QByteArray("before") << 7;
    QTest::newRow("after the pixels, as stored") << 6 << false << QByteArray("after") << 1;
    QTest::newRow("damaged, as stored") << 6 << false << QByteArray("damaged") << 1;
}

// A PNG whose eXIf chunk turns it is read upright by every route, and measured so, like a JPEG:
// the same stored pixels as the orientation JPEGs, against their upright references.
void TestDecoding::pngOrientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, sixteenBits);
    QFETCH(QByteArray, place);
    QFETCH(int, upright);

    QImage stored(orientationDir + QStringLiteral("exif1.png"));
    QVERIFY(!stored.isNull());
    stored.convertTo(sixteenBits ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    QByteArray png;
    {
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && stored.save(&buffer, "PNG"));
    }
    QByteArray chunk = pngChunk("eXIf", testing::exifOrientationData(orientation));
    if (place == "damaged")
        chunk[chunk.size() - 1] = char(chunk.back() ^ 1);
    // The end chunk is the file's last twelve bytes.
    png = place == "after" ? png.left(png.size() - 12) + chunk + png.right(12)
                           : testing::withChunkAfterHeader(png, chunk);
    const QString path = m_dir->filePath(QStringLiteral("turned.png"));
    QVERIFY(writeFile(path, png));

    const QImage expected(orientationDir + QStringLiteral("exif%1.png").arg(upright));
    const RealImageCodec codec;
    QCOMPARE(codec.open(path).size, expected.size());
    const DecodedImage decoded = decode(path);
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    compareOverWhite(decoded.image, expected, 0);
    // Only rows stored upright are read in bands; the others are read whole, then turned.
    const OpenedPicture opened = codec.open(path);
    QCOMPARE(opened.bands != nullptr, upright == 1);
    QVERIFY(opened.reason.isEmpty());
}

void TestDecoding::contentDecidesFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("PNG named .bmp") << "png/basn6a08.png"
                                    << "picture.bmp";
    QTest::newRow("JPEG named .png") << "jpeg/libjpeg-turbo/testorig.jpg"
                                     << "picture.png";
    QTest::newRow("BMP named .jpg") << "bmp/g/rgb24.bmp"
                                    << "picture.jpg";
    QTest::newRow("PNG without extension") << "png/basi3p08.png"
                                           << "picture";
}

void TestDecoding::contentDecidesFormat()
{
    QFETCH(QString, path);
    QFETCH(QString, name);

    const QString copy = m_dir->filePath(name);
    QVERIFY(writeFile(copy, corpusFile(path)));
    const DecodedImage original = decode(corpusDir + path);
    const DecodedImage renamed = decode(copy);
    QVERIFY2(renamed.ok(), qPrintable(renamed.reason));
    QCOMPARE(renamed.image, original.image);
}

// A picture wider than libpng's default limit of a million pixels decodes when memory allows.
void TestDecoding::wideEnough()
{
    constexpr int width = 1200000;
    QByteArray row(1 + 3 * width, '\0'); // filter byte 0, then red, green, blue
    for (int x = 0; x < width; ++x)
        row[1 + 3 * x] = char(x % 251);
    const QString path = m_dir->filePath(QStringLiteral("wide.png"));
    QVERIFY(writeFile(path, pngFile(width, 1, row)));
    const DecodedImage decoded = decode(path);
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    QCOMPARE(decoded.image.size(), QSize(width, 1));
    QCOMPARE(decoded.image.pixel(width - 1, 0), qRgb((width - 1) % 251, 0, 0));
}

// Pictures in formats without a decoder of the program's own are read by Qt.
void TestDecoding::otherFormatsThroughQt()
{
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 * x, 80 * y, 200));
    }
    const QString path = m_dir->filePath(QStringLiteral("picture.png"));
    QVERIFY(QImageWriter(path, "ppm").write(picture));
    const DecodedImage decoded = decode(path);
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    QCOMPARE(decoded.image, picture.convertToFormat(QImage::Format_ARGB32));

    // An icon whose picture is a whole PNG file passes the look at its chunks.
    QImage square = picture.scaled(16, 16).convertToFormat(QImage::Format_ARGB32);
    QBuffer png;
    QVERIFY(png.open(QIODevice::WriteOnly) && square.save(&png, "PNG"));
    QVERIFY(writeFile(path, iconFile(png.data())));
    const DecodedImage icon = decode(path);
    QVERIFY2(icon.ok(), qPrintable(icon.reason));
    QCOMPARE(icon.image, square);
}

// A BMP whose alpha mask is declared but whose every alpha value is 0 shows its colours.
void TestDecoding::invisibleBmpIsOpaque()
{
    QByteArray bmp = corpusFile(QStringLiteral("bmp/q/rgba32.bmp"));
    QVERIFY(!bmp.isEmpty());
    constexpr int pixelOffset = 138; // alpha is the third byte of each pixel there
    for (qsizetype at = pixelOffset + 2; at < bmp.size(); at += 4)
        bmp[at] = 0;
    const QString path = m_dir->filePath(QStringLiteral("invisible.bmp"));
    QVERIFY(writeFile(path, bmp));
    const DecodedImage decoded = decode(path);
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    const DecodedImage original = decode(corpusDir + QStringLiteral("bmp/q/rgba32.bmp"));
    for (int y = 0; y < decoded.image.height(); ++y) {
        for (int x = 0; x < decoded.image.width(); ++x) {
            QCOMPARE(qAlpha(decoded.image.pixel(x, y)), 255);
            QCOMPARE(decoded.image.pixel(x, y) & 0xffffff, original.image.pixel(x, y) & 0xffffff);
        }
    }
}

void TestDecoding::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    const QByteArray png = corpusFile(QStringLiteral("png/basn2c08.png"));
    const QByteArray bmp = corpusFile(QStringLiteral("bmp/g/rgb24.bmp"));
    QVERIFY(!png.isEmpty() && !bmp.isEmpty());
    QTest::newRow("empty file") << "empty.png" << QByteArray() << texts::badImage;
    QTest::newRow("text named .png")
        << "notes.png" << QByteArray("not a picture\n") << texts::badImage;
    QTest::newRow("PNG cut in its pixels")
        << "cut.png" << png.left(png.size() / 2) << texts::badImage;
    QTest::newRow("PNG cut after its header") << "header.png" << png.left(33) << texts::badImage;
    QTest::newRow("PNG header of 100000 x 100000")
        << "huge.png" << pngFile(100000, 100000) << texts::imageTooLarge;
    QTest::newRow("PNG header of 2^31 x 2^31")
        << "huger.png" << pngFile(0x80000000u, 0x80000000u) << texts::imageTooLarge;
    QByteArray rleBmp = corpusFile(QStringLiteral("bmp/g/pal8rle.bmp"));
    rleBmp.replace(18, 4, QByteArray("\x80\x96\x98\0", 4)); // 10000000 wide
    QTest::newRow("RLE BMP 10000000 pixels wide") << "wide.bmp" << rleBmp << texts::imageTooLarge;
    QByteArray jpeg = corpusFile(QStringLiteral("jpeg/libjpeg-turbo/testorig.jpg"));
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    QVERIFY(frame > 0);
    jpeg.replace(frame + 5, 4, QByteArray("\xfd\xe8\xfd\xe8", 4)); // 65000 x 65000
    QTest::newRow("JPEG header of 65000 x 65000") << "huge.jpg" << jpeg << texts::imageTooLarge;
    QTest::newRow("BMP cut in its pixels")
        << "cut.bmp" << bmp.left(bmp.size() - 100) << texts::badImage;
    QByteArray hugeBmp = bmp;
    hugeBmp.replace(18, 8, QByteArray("\x60\xea\0\0\x60\xea\0\0", 8)); // 60000 x 60000
    QTest::newRow("BMP declaring 60000 x 60000 without the pixels")
        << "huge.bmp" << hugeBmp << texts::badImage;
}

// Whatever is wrong with a file, it is refused with the reason and no picture.
void TestDecoding::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = m_dir->filePath(name);
    QVERIFY(writeFile(path, content));
    const DecodedImage decoded = decode(path);
    QVERIFY(decoded.image.isNull());
    QCOMPARE(decoded.reason, reason);
}

void TestDecoding::craftedJpegs_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");

    const QString baseline = QStringLiteral("jpeg/libjpeg-turbo/testorig.jpg");
    const QByteArray jpeg = corpusFile(baseline);
    // JFIF APP0 from byte 2 to 20, then the first quantisation table; the entropy-coded data of
    // the one scan runs from byte 623 up to the end marker.
    QVERIFY(jpeg.mid(2, 2) == "\xff\xe0" && jpeg.mid(20, 2) == "\xff\xdb");
    QVERIFY(jpeg.endsWith("\xff\xd9"));
    const QByteArray end = jpeg.right(2);

    QTest::newRow("zero byte before the quantisation table")
        << baseline << jpeg.left(20) + QByteArray(1, '\0') + jpeg.mid(20) << true;
    QByteArray revision = jpeg;
    revision[11] = 3; // JFIF 3.01
    QTest::newRow("unknown JFIF revision") << baseline << revision << true;
    QTest::newRow("padding after the last scan")
        << baseline << jpeg.chopped(2) + QByteArray(100, '\0') + end << true;
    // Without JFIF, three components under an unknown transform are taken as YCbCr.
    const QByteArray adobe("\xff\xee\x00\x0e"
                           "Adobe\x00\x64\x00\x00\x00\x00\x07",
                           16);
    QTest::newRow("Adobe marker with an unknown transform")
        << baseline << jpeg.left(2) + adobe + jpeg.mid(20) << true;
    const QString cmykPath = QStringLiteral("jpeg/pillow/pil_sample_cmyk.jpg");
    QByteArray cmyk = corpusFile(cmykPath);
    // The last Adobe marker is the picture's own; the earlier ones belong to embedded thumbnails.
    const qsizetype adobeAt = cmyk.lastIndexOf(adobe.left(9));
    QVERIFY(adobeAt > 0 && cmyk.at(adobeAt + 15) == 2);
    cmyk[adobeAt + 15] = 5; // four components under an unknown transform are taken as YCCK
    QTest::newRow("CMYK with an unknown Adobe transform") << cmykPath << cmyk << true;
    const QString progressivePath = QStringLiteral("jpeg/libjpeg-turbo/testorig-progressive.jpg");
    const QByteArray progressive = corpusFile(progressivePath);
    const qsizetype secondScan
        = progressive.indexOf("\xff\xda", progressive.indexOf("\xff\xda") + 2);
    QVERIFY(secondScan > 0);
    QTest::newRow("padding between progressive scans")
        << progressivePath
        << progressive.left(secondScan) + QByteArray(2, '\0') + progressive.mid(secondScan) << true;

    QTest::newRow("scan cut short by the end marker") << baseline << jpeg.left(3000) + end << false;
    QTest::newRow("scan cut and no end marker") << baseline << jpeg.left(3000) << false;
    QByteArray flipped = jpeg;
    flipped[3857] = char(~flipped.at(3857)); // a Huffman code no table holds
    QTest::newRow("flipped byte in the entropy-coded data") << baseline << flipped << false;
}

// Warnings that say nothing about the pixels leave the picture exactly as it would be without
// them; damage to the scans still refuses it.
void TestDecoding::craftedJpegs()
{
    QFETCH(QString, original);
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);

    const QString path = m_dir->filePath(QStringLiteral("crafted.jpg"));
    QVERIFY(writeFile(path, content));
    const DecodedImage decoded = decode(path);
    if (!accepted) {
        QVERIFY(!decoded.ok());
        QCOMPARE(decoded.reason, texts::badImage);
        return;
    }
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    const DecodedImage unaltered = decode(corpusDir + original);
    QVERIFY(unaltered.ok());
    QCOMPARE(decoded.image, unaltered.image);
}

void TestDecoding::unusualNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("reason");

    QTest::newRow("japanese and spaces") << "写真 の 猫.png" << false << QString();
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('n')) + ".png" << false << QString();
    QTest::newRow("253 bytes of japanese")
        << QString(83, QChar(0x732b)) + QStringLiteral(".png") << false << QString();
    QTest::newRow("folder named .png") << "folder.png" << true << texts::cannotReadFile;
    QTest::newRow("missing file") << "" << false << texts::fileNotFound;
}

void TestDecoding::unusualNames()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, reason);

    const QString path = m_dir->filePath(name.isEmpty() ? QStringLiteral("gone.png") : name);
    if (folder)
        QVERIFY(QDir().mkdir(path));
    else if (!name.isEmpty())
        QVERIFY(writeFile(path, corpusFile(QStringLiteral("png/basn2c08.png"))));
    const DecodedImage decoded = decode(path);
    QCOMPARE(decoded.reason, reason);
    QCOMPARE(decoded.ok(), reason.isEmpty());
    if (decoded.ok())
        QCOMPARE(decoded.image.size(), QSize(32, 32));
}

// A name that is not valid UTF-8 reaches the program with U+FFFD for each byte Qt cannot decode,
// which names no file: the picture under it is not found.
void TestDecoding::nameNotValidUtf8()
{
    const QByteArray rawName = QFile::encodeName(m_dir->path()) + "/\xff\xfe picture.png";
    const QByteArray picture = corpusFile(QStringLiteral("png/basn2c08.png"));
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    const bool written = ::write(fd, picture.constData(), size_t(picture.size())) == picture.size();
    ::close(fd);

    const DecodedImage decoded = decode(QFile::decodeName(rawName));
    ::unlink(rawName.constData()); // the folder's own clean-up cannot see this name
    QVERIFY(written);
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.reason, texts::fileNotFound);
}

void TestDecoding::fastPngPixels_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("filters");
    QTest::addColumn<QSize>("size");

    const struct
    {
        const char *name;
        int colourType;
        int channels;
    } types[] = {{"grey", PNG_COLOR_TYPE_GRAY, 1},
                 {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2},
                 {"RGB", PNG_COLOR_TYPE_RGB, 3},
                 {"RGBA", PNG_COLOR_TYPE_RGBA, 4}};
    const struct
    {
        const char *name;
        int filters;
    } filters[]
        = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
           {"average", PNG_FILTER_AVG}, {"paeth", PNG_FILTER_PAETH}, {"adaptive", PNG_ALL_FILTERS}};
    // One pixel, a row and a column, and a picture whose rows all overlap in memory.
    const QSize sizes[] = {{1, 1}, {7, 1}, {1, 6}, {67, 43}};
    for (const auto &type : types) {
        for (const auto &filter : filters) {
            for (const QSize size : sizes) {
                QTest::addRow("%s, %s, %dx%d", type.name, filter.name, size.width(), size.height())
                    << type.colourType << type.channels << filter.filters << size;
            }
        }
    }
}

// The fast reader takes the commonest PNGs and gives back exactly the samples libpng wrote.
void TestDecoding::fastPngPixels()
{
    QFETCH(int, colourType);
    QFETCH(int, channels);
    QFETCH(int, filters);
    QFETCH(QSize, size);

    const QByteArray samples = makeSamples(size, channels, quint32(size.width() + filters));
    const QString path = m_dir->filePath(QStringLiteral("simple.png"));
    QVERIFY(writeWithLibpng(path, size, colourType, channels, filters, samples));
    const std::optional<DecodedImage> decoded = decodeSimple(path);
    QVERIFY(decoded);
    QVERIFY2(decoded->ok(), qPrintable(decoded->reason));
    QCOMPARE(decoded->image.format(), QImage::Format_ARGB32);
    QCOMPARE(decoded->image.size(), size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const qsizetype at = (qsizetype(y) * size.width() + x) * channels;
            if (decoded->image.pixel(x, y) != pixelOf(samples, at, channels))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
        }
    }
}

void TestDecoding::fastPngLeavesToLibpng_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");

    // 5 x 4 RGB pixels, each row unfiltered.
    constexpr int width = 5;
    constexpr int height = 4;
    QByteArray rows;
    for (int y = 0; y < height; ++y)
        rows += '\0' + makeSamples({width, 1}, 3, quint32(y));
    const QByteArray ihdr = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const auto png = [&](const QByteArray &idat, const QByteArray &between = {}) {
        return signature + pngChunk("IHDR", ihdr) + between + pngChunk("IDAT", idat)
            + pngChunk("IEND", {});
    };
    // qCompress gives a zlib stream behind four bytes of length.
    const auto zlib = [](const QByteArray &data) { return qCompress(data).mid(4); };
    const QByteArray good = png(zlib(rows));

    QTest::newRow("as written") << good << true;
    QTest::newRow("with text and gamma before the pixels")
        << png(zlib(rows), pngChunk("tEXt", "Title\0Tiles") + pngChunk("gAMA", bigEndian(45455)))
        << true;
    for (const char *file :
         {"basi2c08.png", "basn2c16.png", "basn3p08.png", "basn0g04.png", "tbrn2c08.png"}) {
        QTest::newRow(file) << corpusFile(QStringLiteral("png/") + QLatin1String(file)) << false;
    }
    QByteArray badChecksum = good;
    badChecksum[good.indexOf("IEND") - 5] ^= 1; // the last byte of the IDAT's CRC
    QTest::newRow("IDAT checksum wrong") << badChecksum << false;
    QByteArray badFilter = rows;
    badFilter[0] = 5;
    QTest::newRow("filter type 5") << png(zlib(badFilter)) << false;
    QTest::newRow("a row short") << png(zlib(rows.chopped(1 + 3 * width))) << false;
    QTest::newRow("a byte too many") << png(zlib(rows + 'x')) << false;
    QTest::newRow("bytes after the stream") << png(zlib(rows) + "xx") << false;
    QTest::newRow("stream cut") << png(zlib(rows).chopped(6)) << false;
    // The same stream declaring a window of 256 bytes (CINFO 0; 0xd7 keeps the header's check):
    // enough for these 64 bytes, not for 100 identical rows, where zlib would refuse copies
    // from further back.
    const auto smallWindow = [](QByteArray stream) { return stream.replace(0, 2, "\x08\xd7"); };
    QTest::newRow("small window spanning the data") << png(smallWindow(zlib(rows))) << true;
    const QByteArray wideRow = '\0' + QByteArray(3 * 100, '\x5a');
    const QByteArray wideHeader = bigEndian(100) + bigEndian(height) + ihdr.mid(8);
    QTest::newRow("small window, copies from further back")
        << signature + pngChunk("IHDR", wideHeader)
            + pngChunk("IDAT", smallWindow(zlib(wideRow.repeated(height)))) + pngChunk("IEND", {})
        << false;
    const QByteArray stream = zlib(rows);
    QTest::newRow("pixel data split by a text chunk") << signature + pngChunk("IHDR", ihdr)
            + pngChunk("IDAT", stream.left(10)) + pngChunk("tEXt", "Title\0Tiles")
            + pngChunk("IDAT", stream.mid(10))
            + pngChunk("IEND", {}) << false;
    QTest::newRow("no end chunk") << good.left(good.indexOf("IEND") - 4) << false;
    QTest::newRow("unknown critical chunk") << png(zlib(rows), pngChunk("ABCD", "1234")) << false;
}

// The fast reader leaves a file to libpng, which knows every PNG and judges damage, whenever it
// is anything but the plain case, however slightly.
void TestDecoding::fastPngLeavesToLibpng()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);

    QVERIFY(!content.isEmpty());
    const QString path = m_dir->filePath(QStringLiteral("picture.png"));
    QVERIFY(writeFile(path, content));
    const std::optional<DecodedImage> decoded = decodeSimple(path);
    QCOMPARE(decoded.has_value(), taken);
    if (taken)
        QVERIFY2(decoded->ok(), qPrintable(decoded->reason));
}

QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
