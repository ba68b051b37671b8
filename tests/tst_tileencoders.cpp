/*
 * Checks what the codec's tile encoders write: JPEG tables, sampling and frame kind, colour
 * profiles, PNG colour chunks and BMP pixels. The usual path is to read a picture's TileStyle,
 * decode the picture, encode a tile of it with parts of that style, and take the resulting bytes
 * apart with test helpers. Expected values come from the picture's own bytes or from tables in the
 * test, so the codec is not checked against itself alone. Some pictures are changed first, by
 * adding a profile or by damaging the header, and written to a temporary folder that is new for
 * each data row.
 */
#include "imagecodec.h"
#include "testfiles.h"
#include "tilefiles.h"
#include "tilestyle.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace morvane;
using namespace morvane::testing;

namespace {

// Ends in a slash, so picture names are added to it directly.
const QString corpus = QStringLiteral(MORVANE_CORPUS_DIR "/");

// A profile whose header says it describes `space`, with made-up contents.
QByteArray fakeProfile(const char *space, qsizetype size)
{
    QByteArray icc(size, '\0');
    // The contents repeat every 251 bytes. A full segment holds 65519, which is no multiple of
    // that, so segments put together in the wrong order give other bytes.
    for (qsizetype i = 128; i < size; ++i)
        icc[i] = char(i * 7 % 251);
    // The profile's length, highest byte first: 300 is written as 00 00 01 2c.
    for (int i = 0; i < 4; ++i)
        icc[i] = char(size >> (24 - 8 * i));
    // Each replacement is as long as what it replaces, so the later offsets and the total size
    // stay right. `space` must therefore be four characters, which is why "RGB " ends in a blank.
    icc.replace(12, 4, "mntr");
    icc.replace(16, 4, space);
    icc.replace(20, 4, "XYZ ");
    icc.replace(36, 4, "acsp");
    return icc;
}

// The JPEG file with one more APP2 segment holding the whole profile, right after its start.
QByteArray withIccSegment(const QByteArray &jpeg, const QByteArray &icc)
{
    // Counts the length field itself, the 12 bytes of the name with its zero, and the segment's
    // number and count. It must fit in 16 bits, so the profile may have at most 65535 - 16 = 65519
    // bytes. A profile of 300 gives 316, written as 01 3c.
    const qsizetype length = 2 + 12 + 2 + icc.size();
    QByteArray segment("\xff\xe2", 2);
    segment += char(length >> 8);
    segment += char(length);
    // The size is given because the text has a zero byte inside, where a plain string would end.
    segment += QByteArray("ICC_PROFILE\0\x01\x01", 14);
    // The first two bytes are the marker that starts every JPEG file, and nothing may come before
    // them.
    return jpeg.left(2) + segment + icc + jpeg.mid(2);
}

// A tile in the middle of the picture, viewing its rows in place as the cutter does.
QImage tileOf(const QImage &picture)
{
    // Starts a quarter of the way in and takes half of each side, rounded up so that a picture of
    // one pixel still gives a tile. A picture of 100 x 80 gives 50 x 40 at (25, 20).
    const QRect rect(picture.width() / 4, picture.height() / 4, (picture.width() + 1) / 2,
                     (picture.height() + 1) / 2);
    // Copies nothing: the tile uses the picture's memory and row length, so the picture must
    // outlive it and have four bytes a pixel.
    return QImage(picture.constScanLine(rect.y()) + qsizetype(rect.x()) * 4, rect.width(),
                  rect.height(), picture.bytesPerLine(), QImage::Format_RGB32);
}

} // namespace

class TestTileEncoders : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void jpegTilesKeepThePicturesCompression_data();
    void jpegTilesKeepThePicturesCompression();
    void qualityGivesTheStandardTables_data();
    void qualityGivesTheStandardTables();
    void progressivePicturesGiveLargeTilesProgressive_data();
    void progressivePicturesGiveLargeTilesProgressive();
    void iccProfileTravelsWhereItSuitsTheTile_data();
    void iccProfileTravelsWhereItSuitsTheTile();
    void pngColourChunksAreCarried_data();
    void pngColourChunksAreCarried();
    void bmpDecodesToItsPixels_data();
    void bmpDecodesToItsPixels();
    void damagedHeaderGivesAnEmptyStyle_data();
    void damagedHeaderGivesAnEmptyStyle();

private:
    QString write(const QString &name, const QByteArray &bytes) const;

    const RealImageCodec m_codec;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTileEncoders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Gives the full path of the new file, or an empty string if it could not be written.
QString TestTileEncoders::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir->filePath(name);
    return writeBytes(path, bytes) ? path : QString();
}

// 0xc0 is a baseline frame and 0xc1 an extended one, which 16-bit tables need because baseline
// allows only 8-bit ones. The progressive picture expects 0xc0 too, as only large tiles are made
// progressive.
void TestTileEncoders::jpegTilesKeepThePicturesCompression_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("sof"); // the frame marker the tile should have

    QTest::newRow("grey") << "jpeg/pillow/hopper_gray.jpg" << 0xc0;
    QTest::newRow("4:2:0") << "jpeg/libjpeg-turbo/testorig.jpg" << 0xc0;
    QTest::newRow("4:2:0 progressive") << "jpeg/libjpeg-turbo/testorig-progressive.jpg" << 0xc0;
    QTest::newRow("4:4:4, ICC profile, Adobe marker") << "jpeg/pillow/pil_sample_rgb.jpg" << 0xc0;
    QTest::newRow("16-bit tables") << "jpeg/pillow/hopper_16bit_qtables.jpg" << 0xc1;
    QTest::newRow("EXIF") << "jpeg/pillow/orientation_rectangle.jpg" << 0xc0;
}

void TestTileEncoders::jpegTilesKeepThePicturesCompression()
{
    QFETCH(QString, picture);
    QFETCH(int, sof);
    const QString path = corpus + picture;
    const TileStyle style = m_codec.readTileStyle(path);
    QVERIFY(style.jpeg);
    const QByteArray pictureBytes = readBytes(path);
    // Reads the same facts straight from the file's bytes, so that a mistake in readTileStyle
    // cannot hide in both sides of the comparison.
    const JpegFacts expected = jpegFacts(pictureBytes);
    QCOMPARE(style.jpeg->components, expected.components);
    QCOMPARE(style.jpeg->progressive, expected.progressive);
    QCOMPARE(style.profile.icc, jpegIcc(pictureBytes));

    const DecodedImage decoded = m_codec.decode(path);
    QVERIFY(decoded.ok());
    const QImage tile = tileOf(decoded.image);
    // The 0 at the end asks for no quality of its own, so the picture's tables are used as they
    // are.
    const QByteArray jpeg
        = m_codec.encodeTile(tile, {TileFormat::Jpeg, style.profile, style.jpeg, 0});

    const JpegFacts facts = jpegFacts(jpeg);
    QCOMPARE(facts.colourSpace, expected.components.size() == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
    QCOMPARE(facts.components, expected.components);
    QCOMPARE(facts.componentTables, expected.componentTables);
    QCOMPARE(jpegIcc(jpeg), style.profile.icc);
    // A JFIF marker, the profile's segments, and nothing else of the picture's.
    const QList<int> markers = jpegMarkers(jpeg);
    QVERIFY(markers.contains(sof));
    // Of the application segments 0xe0 to 0xef only 0xe0 (JFIF) and 0xe2 (the profile) may appear,
    // so EXIF in 0xe1 and Adobe's 0xee must be gone. Comments, 0xfe, lie outside that range and
    // are checked on their own.
    for (const int marker : markers)
        QVERIFY2(marker == 0xe0 || marker == 0xe2 || marker < 0xe0 || marker > 0xef,
                 qPrintable(QString::number(marker, 16)));
    QVERIFY(!markers.contains(0xfe));
    // Only the size is compared, because JPEG does not give back the exact pixels.
    const QImage back = QImage::fromData(jpeg);
    QCOMPARE(back.size(), tile.size());
}

void TestTileEncoders::qualityGivesTheStandardTables_data()
{
    QTest::addColumn<QString>("picture"); // none: a PNG or BMP picture
    QTest::addColumn<int>("quality");
    QTest::addColumn<std::vector<JpegCompression::Component>>("components");

    // The first component's 2, 2 are its sampling factors: it is kept at twice the detail of the
    // other two both across and down, which is 4:2:0.
    const std::vector<JpegCompression::Component> subsampled = {{0, 2, 2}, {1, 1, 1}, {1, 1, 1}};
    QTest::newRow("no tables of its own: quality 90, 4:2:0") << QString() << 0 << subsampled;
    QTest::newRow("no tables of its own, quality 40") << QString() << 40 << subsampled;
    QTest::newRow("4:4:4 picture, quality 50: its sampling kept")
        << "jpeg/pillow/pil_sample_rgb.jpg" << 50
        << std::vector<JpegCompression::Component> {{0, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    QTest::newRow("grey picture, quality 75: grey tiles")
        << "jpeg/pillow/hopper_gray.jpg" << 75
        << std::vector<JpegCompression::Component> {{0, 1, 1}};
}

void TestTileEncoders::qualityGivesTheStandardTables()
{
    QFETCH(QString, picture);
    QFETCH(int, quality);
    QFETCH(std::vector<JpegCompression::Component>, components);
    // Without a picture the style is empty, as for one that has no JPEG tables to pass on.
    const TileStyle style
        = picture.isEmpty() ? TileStyle() : m_codec.readTileStyle(corpus + picture);
    const QImage tile = testing::patterned(QSize(40, 24)).convertToFormat(QImage::Format_RGB888);

    const QByteArray jpeg = m_codec.encodeTile(tile, {TileFormat::Jpeg, {}, style.jpeg, quality});

    const JpegFacts facts = jpegFacts(jpeg);
    QCOMPARE(facts.components, components);
    // Quality 0 with no tables from a picture falls back to 90. Any other quality replaces the
    // picture's tables but not its sampling.
    const auto [luminance, chrominance] = standardTables(quality == 0 ? 90 : quality);
    QCOMPARE(facts.componentTables.front(), luminance);
    // Starts after the first component, so for a grey tile, which has only one, nothing is left to
    // check.
    for (std::size_t i = 1; i < facts.componentTables.size(); ++i)
        QCOMPARE(facts.componentTables[i], chrominance);
    QVERIFY(!facts.progressive);
}

// A tile becomes progressive only if its picture is and it is large enough: 512 x 512 is, and one
// column fewer is not. The 600 x 600 row shows that size alone does not do it.
void TestTileEncoders::progressivePicturesGiveLargeTilesProgressive_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("sof");

    const QString progressive = QStringLiteral("jpeg/libjpeg-turbo/testorig-progressive.jpg");
    QTest::newRow("progressive picture, 512x512 tile") << progressive << QSize(512, 512) << 0xc2;
    QTest::newRow("progressive picture, 511x512 tile") << progressive << QSize(511, 512) << 0xc0;
    QTest::newRow("baseline picture, 600x600 tile")
        << "jpeg/libjpeg-turbo/testorig.jpg" << QSize(600, 600) << 0xc0;
}

void TestTileEncoders::progressivePicturesGiveLargeTilesProgressive()
{
    QFETCH(QString, picture);
    QFETCH(QSize, size);
    QFETCH(int, sof);
    const TileStyle style = m_codec.readTileStyle(corpus + picture);
    const QImage tile = testing::patterned(size).convertToFormat(QImage::Format_RGB32);

    const QByteArray jpeg = m_codec.encodeTile(tile, {TileFormat::Jpeg, {}, style.jpeg, 0});

    QVERIFY(jpegMarkers(jpeg).contains(sof));
    const JpegFacts facts = jpegFacts(jpeg);
    // The sampling is kept whichever kind of frame is chosen. Each picture in the table is a JPEG,
    // so style.jpeg is there to be read.
    QCOMPARE(facts.components, style.jpeg->components);
}

void TestTileEncoders::iccProfileTravelsWhereItSuitsTheTile_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QByteArray>("addedProfile"); // put in the picture; none: its own
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("carried");

    const QString rgb = QStringLiteral("jpeg/pillow/pil_sample_rgb.jpg");
    const QString grey = QStringLiteral("jpeg/pillow/hopper_gray.jpg");
    const QString cmyk = QStringLiteral("jpeg/pillow/pil_sample_cmyk.jpg");
    const QString colour = QStringLiteral("jpeg/libjpeg-turbo/testorig.jpg");
    // Two full segments and 10 bytes more, so the profile takes three.
    const QByteArray large = fakeProfile("RGB ", 65519 * 2 + 10);
    const auto png = int(TileFormat::Png);
    const auto jpeg = int(TileFormat::Jpeg);
    QTest::newRow("picture's RGB profile, PNG") << rgb << QByteArray() << png << true;
    QTest::newRow("picture's RGB profile, JPEG") << rgb << QByteArray() << jpeg << true;
    const QString bmp = QStringLiteral("bmp/q/rgb24prof.bmp");
    QTest::newRow("BMP's embedded profile, PNG") << bmp << QByteArray() << png << true;
    QTest::newRow("BMP's embedded profile, JPEG") << bmp << QByteArray() << jpeg << true;
    QTest::newRow("profile over three segments, PNG") << colour << large << png << true;
    QTest::newRow("profile over three segments, JPEG") << colour << large << jpeg << true;
    // A profile is carried only where its colour space is that of the tile. A grey picture gives
    // grey JPEG tiles but RGB PNG ones, so the same profile stays in the first and is left out of
    // the second.
    QTest::newRow("grey profile, grey JPEG") << grey << fakeProfile("GRAY", 300) << jpeg << true;
    QTest::newRow("grey profile, RGB PNG") << grey << fakeProfile("GRAY", 300) << png << false;
    QTest::newRow("CMYK picture's profile, JPEG")
        << cmyk << fakeProfile("CMYK", 300) << jpeg << false;
    QTest::newRow("CMYK picture's profile, PNG")
        << cmyk << fakeProfile("CMYK", 300) << png << false;
}

void TestTileEncoders::iccProfileTravelsWhereItSuitsTheTile()
{
    QFETCH(QString, picture);
    QFETCH(QByteArray, addedProfile);
    QFETCH(int, format);
    QFETCH(bool, carried);
    QString path = corpus + picture;
    // A profile this long does not fit the 16-bit length withIccSegment writes, so the encoder
    // splits it. The marker count makes sure it really made three segments for the reader to join.
    if (addedProfile.size() > 65519) {
        // More than one segment holds: the picture is a tile the encoder wrote with it.
        TileEncoding encoding {TileFormat::Jpeg, {}, m_codec.readTileStyle(path).jpeg, 0};
        encoding.profile.icc = addedProfile;
        const QByteArray jpeg = m_codec.encodeTile(m_codec.decode(path).image, encoding);
        QCOMPARE(jpegMarkers(jpeg).count(0xe2), 3);
        path = write(QStringLiteral("picture.jpg"), jpeg);
    } else if (!addedProfile.isEmpty()) {
        path = write(QStringLiteral("picture.jpg"), withIccSegment(readBytes(path), addedProfile));
    }
    const TileStyle style = m_codec.readTileStyle(path);
    // `path` may by now be the changed copy, so the profile is read from the file the codec is
    // given.
    const QByteArray ownProfile = picture.endsWith(QLatin1String(".bmp"))
        ? bmpIcc(readBytes(path))
        : jpegIcc(readBytes(path));
    const QByteArray expected = addedProfile.isEmpty() ? ownProfile : addedProfile;
    // Without this, a picture that has no profile would pass by comparing nothing with nothing.
    QVERIFY(!expected.isEmpty());
    // CMYK profiles are already dropped when the style is read. A grey one is still in the style
    // and is left out only when a PNG is encoded.
    QCOMPARE(style.profile.icc.isEmpty(), picture.contains(QLatin1String("cmyk")));

    const DecodedImage decoded = m_codec.decode(path);
    QVERIFY(decoded.ok());
    const QImage tile = tileOf(decoded.image);
    const QByteArray bytes
        = m_codec.encodeTile(tile, {TileFormat(format), style.profile, style.jpeg, 0});

    const QByteArray icc
        = format == int(TileFormat::Png) ? pngIcc(bytes, expected.size()) : jpegIcc(bytes);
    QCOMPARE(icc, carried ? expected : QByteArray());
    const QString written = write(QStringLiteral("tile"), bytes);
    // Reads the tile back as a picture, so cutting a tile again would keep the same profile, or
    // still have none.
    QCOMPARE(m_codec.readTileStyle(written).profile.icc, icc);
}

void TestTileEncoders::pngColourChunksAreCarried_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QByteArrayList>("chunks");

    QTest::newRow("gAMA") << "png/g04n2c08.png" << QByteArrayList {"gAMA"};
    QTest::newRow("gAMA and cHRM") << "png/ccwn2c08.png" << QByteArrayList {"cHRM", "gAMA"};
    QTest::newRow("sRGB") << "bmp/html/rgb24.png" << QByteArrayList {"sRGB"};
    QTest::newRow("none, from a JPEG with EXIF")
        << "jpeg/pillow/orientation_rectangle.jpg" << QByteArrayList {};
}

void TestTileEncoders::pngColourChunksAreCarried()
{
    QFETCH(QString, picture);
    QFETCH(QByteArrayList, chunks);
    const QString path = corpus + picture;
    const TileStyle style = m_codec.readTileStyle(path);
    const QList<PngChunk> pictureChunks = pngChunks(readBytes(path));
    const DecodedImage decoded = m_codec.decode(path);
    QVERIFY(decoded.ok());
    const QImage tile = decoded.image.convertToFormat(QImage::Format_RGB32);

    const QByteArray png = m_codec.encodeTile(tile, {TileFormat::Png, style.profile, {}, 0});
    const QByteArray plain = m_codec.encodeTile(tile, TileEncoding());

    // Fixes the order too: the PNG standard wants these colour chunks before the pixel data in
    // IDAT.
    QCOMPARE(chunkTypes(png), (QByteArrayList {"IHDR"} + chunks + QByteArrayList {"IDAT", "IEND"}));
    QCOMPARE(chunkTypes(plain), (QByteArrayList {"IHDR", "IDAT", "IEND"}));
    // The chunks hold what the picture's held, and leaving them out gives the plain file.
    QByteArray stripped = png;
    const QList<PngChunk> tileChunks = pngChunks(png);
    // Goes from the last chunk to the first, because removing one moves all that follow it, while
    // the starts of earlier ones stay right.
    for (qsizetype i = tileChunks.size() - 1; i >= 0; --i) {
        const PngChunk &chunk = tileChunks[i];
        if (!chunks.contains(chunk.type))
            continue;
        const auto same = std::find_if(pictureChunks.begin(), pictureChunks.end(),
                                       [&](const PngChunk &c) { return c.type == chunk.type; });
        QVERIFY(same != pictureChunks.end());
        // The data must be the picture's byte for byte, not merely a chunk of the same type.
        QCOMPARE(chunk.data, same->data);
        stripped.remove(chunk.start, chunk.size);
    }
    QCOMPARE(stripped, plain);
}

// A BMP row takes three bytes a pixel, filled up to a multiple of four: width 3 gives 9 and 3
// more, width 34 gives 102 and 2 more, and width 4 gives 12 and none.
void TestTileEncoders::bmpDecodesToItsPixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("packed"); // RGB888 rather than ARGB32 laid over white

    QTest::newRow("1x1") << QSize(1, 1) << false;
    QTest::newRow("rows padded by 3 bytes, 3x2") << QSize(3, 2) << false;
    QTest::newRow("rows padded by 2 bytes, RGB888 34x17") << QSize(34, 17) << true;
    QTest::newRow("rows unpadded, 4x5") << QSize(4, 5) << true;
}

void TestTileEncoders::bmpDecodesToItsPixels()
{
    QFETCH(QSize, size);
    QFETCH(bool, packed);
    // The tile views rows of a wider picture, as the cutter hands them.
    const QImage wide
        = testing::patterned(size + QSize(9, 0))
              .convertToFormat(QImage::Format_RGB32)
              .convertToFormat(packed ? QImage::Format_RGB888 : QImage::Format_ARGB32);
    const int depth = packed ? 3 : 4;
    // A view into `wide`, with its row length, so `wide` must stay alive while the tile is used.
    const QImage tile(wide.constScanLine(0) + 5 * depth, size.width(), size.height(),
                      wide.bytesPerLine(), packed ? QImage::Format_RGB888 : QImage::Format_ARGB32);

    const QByteArray bmp = m_codec.encodeTile(tile, {TileFormat::Bmp, {}, {}, 0});

    // 54 bytes of headers and then the padded rows: 3 x 2 gives 54 + 12 * 2 = 78.
    QCOMPARE(bmp.size(), qsizetype(54 + (size.width() * 3 + 3) / 4 * 4 * size.height()));
    // The memory foretold for a BMP must be the exact size of the file, not an estimate above it.
    QCOMPARE(qint64(bmp.size()), tileEncoderMemory(size, TileFormat::Bmp));
    const QImage back = QImage::fromData(bmp, "BMP");
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32),
             tile.convertToFormat(QImage::Format_RGB32));
}

void TestTileEncoders::damagedHeaderGivesAnEmptyStyle_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<qsizetype>("damageAt"); // the byte turned over
    QTest::addColumn<qsizetype>("keep"); // bytes kept of the file; -1 for all

    // `damageAt` 0 means that no byte is changed, so this row and the last one are only cut short.
    QTest::newRow("JPEG cut in its header")
        << "jpeg/pillow/pil_sample_rgb.jpg" << qsizetype(0) << qsizetype(300);
    // The signature takes 8 bytes and the header chunk 25, so the next chunk starts at 33. After
    // its length and type its data begins at 41, and a change there no longer matches the
    // checksum.
    QTest::newRow("gAMA chunk that fails its CRC")
        << "png/g04n2c08.png" << qsizetype(41) << qsizetype(-1);
    QTest::newRow("PNG cut before its pixels")
        << "png/ccwn2c08.png" << qsizetype(0) << qsizetype(60);
}

void TestTileEncoders::damagedHeaderGivesAnEmptyStyle()
{
    QFETCH(QString, picture);
    QFETCH(qsizetype, damageAt);
    QFETCH(qsizetype, keep);
    QByteArray bytes = readBytes(corpus + picture);
    const TileStyle whole = m_codec.readTileStyle(corpus + picture);
    // The undamaged picture must have something to lose, or an empty style afterwards would prove
    // nothing.
    QVERIFY(whole.profile != ColourProfile() || whole.jpeg);
    // Turns over all eight bits, so the byte is sure to change whatever it was.
    if (damageAt > 0)
        bytes[damageAt] = char(~bytes[damageAt]);
    if (keep >= 0)
        bytes.truncate(keep);

    // Its format is still known from its first bytes; nothing else is taken from it.
    const TileStyle damaged = m_codec.readTileStyle(write(QStringLiteral("damaged"), bytes));
    // The copy is named without an extension, so the format has to come from the contents.
    QCOMPARE(damaged.format, whole.format);
    QCOMPARE(damaged.profile, ColourProfile());
    QVERIFY(!damaged.jpeg);
}

// Runs the tests with a core application object but without a GUI one, so they need no display.
QTEST_GUILESS_MAIN(TestTileEncoders)
#include "tst_tileencoders.moc"
