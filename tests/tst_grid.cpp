/*
 * Checks the grid drawn over a picture to show where it would be cut, and the texts that describe
 * that cut. Drawing tests build an ImageDocument in memory, let drawDivision paint on its working
 * copy and check the result against the clean picture. Text tests pack a picture name, a size and
 * options into a CutPreview and compare the whole string that comes back. A slot with a twin
 * ending in _data runs once for each row of the twin's table. The tests share no state, so their
 * order does not matter.
 */
#include "grid.h"
#include "imagedocument.h"
#include "raster.h"
#include "texts.h"
#include "windowtiles.h"

#include <QTest>

#include <optional>

#include <algorithm>

using namespace morvane;
using testing::counts;

// QTest keeps table values as QVariant, and optionTips_data has a column of this type.
Q_DECLARE_METATYPE(TileOptions)

namespace {

// A picture whose every pixel differs from its neighbours and from black, with alpha that runs
// through transparent, partly transparent and opaque when `withAlpha`.
QImage pattern(int width, int height, bool withAlpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Alpha starts at 0 in the top left corner and grows by 7 per pixel to the right. As 7
            // and 256 share no factor, a row of 256 pixels or more runs through every alpha value.
            const int alpha = withAlpha ? (x * 7 + y * 13) % 256 : 255;
            // The 1 added to each channel keeps it between 1 and 250, so a picture pixel can't be
            // mistaken for a black line. qRgba does not premultiply: a pixel with alpha 0 still
            // carries its colour, which a careless redraw would lose.
            row[x] = qRgba(1 + x % 250, 1 + y % 250, 1 + (x + y) % 250, alpha);
        }
    }
    return image;
}

// The window's cut of `picture`, with the tiles' extension the options give.
CutPreview cutOf(const QString &picture, QSize size, const TileOptions &options)
{
    // With nullopt as the last argument, only the options and the picture's name are left to
    // decide the extension.
    return {picture, size, options, tileExtension(options, picture, std::nullopt)};
}

// Clean and working copy start out equal, as after a load. Drawing changes bmpPicBox, and
// prevBmpPicBox is what the checks trust as the untouched picture.
ImageDocument loaded(const QImage &picture)
{
    ImageDocument document;
    document.strFilename = QStringLiteral("/pics/picture.png");
    document.prevBmpPicBox = raster::copyBitmap(picture);
    document.bmpPicBox = raster::copyBitmap(picture);
    return document;
}

// Pixel columns (or rows) a line of `penWidth` centred on each position covers.
QList<bool> covered(int length, const QList<int> &positions, int penWidth)
{
    QList<bool> mask(length, false);
    for (const int position : positions) {
        // The division rounds down, so 5 pixels at 333 cover 331 to 335, while 2 pixels at 150
        // cover 149 and 150. The loop bounds clip a line that reaches past an edge, and positions
        // that occur twice just mark the same pixels again.
        const int first = position - penWidth / 2;
        for (int i = std::max(first, 0); i < std::min(first + penWidth, length); ++i)
            mask[i] = true;
    }
    return mask;
}

// The working copy must be black exactly on the line pixels and the clean picture everywhere
// else, alpha included.
void verifyGrid(const ImageDocument &document, const GridLines &grid)
{
    const QImage &clean = document.prevBmpPicBox;
    const QImage &working = document.bmpPicBox;
    // Size and format come first because the loop below reads raw scan lines: it needs rows of
    // equal length and 32-bit pixels in the same layout.
    QCOMPARE(working.size(), clean.size());
    QCOMPARE(working.format(), QImage::Format_ARGB32);
    const QList<bool> columns = covered(clean.width(), grid.xs, grid.penWidth);
    const QList<bool> rows = covered(clean.height(), grid.ys, grid.penWidth);
    for (int y = 0; y < clean.height(); ++y) {
        const auto *expected = reinterpret_cast<const QRgb *>(clean.constScanLine(y));
        const auto *actual = reinterpret_cast<const QRgb *>(working.constScanLine(y));
        for (int x = 0; x < clean.width(); ++x) {
            // A pixel on a column line or a row line is opaque black whatever alpha lay beneath
            // it. Comparing the raw values also catches a changed colour under alpha 0, which
            // would be invisible on screen.
            const QRgb want = columns[x] || rows[y] ? qRgba(0, 0, 0, 255) : expected[x];
            if (actual[x] != want)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(actual[x], 8, 16, QLatin1Char('0'))
                                     .arg(want, 8, 16, QLatin1Char('0'))));
        }
    }
}

} // namespace

class TestGrid : public QObject
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void onlyRestoresForOneByOne();
    void lowerCountLeavesOnlyNewLines();
    void nothingWithoutPicture();
    void tileTips_data();
    void tileTips();
    void optionTips_data();
    void optionTips();
    void paddingShowsBeyondThePicture();
    void summary();
};

// Lines lie at multiples of the tile size, which is the length divided by the count and rounded
// down: 1000 / 3 gives 333, hence 333 and 666. A count of n gives n - 1 lines. The pen widths in
// this table fit the picture's width / 200, rounded down but at least 1, so 1920 gives 9.
void TestGrid::workedExamples_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QList<int>>("ys");

    QTest::newRow("1000x750, 3x4, remainder inside the last column and row")
        << QSize(1000, 750) << 3 << 4 << 5 << QList<int> {333, 666} << QList<int> {187, 374, 561};
    QTest::newRow("1920x1080, 4x3, no remainder")
        << QSize(1920, 1080) << 4 << 3 << 9 << QList<int> {480, 960, 1440} << QList<int> {360, 720};
    QTest::newRow("150x100, 10x1, narrow picture gets 1-pixel lines")
        << QSize(150, 100) << 10 << 1 << 1 << QList<int> {15, 30, 45, 60, 75, 90, 105, 120, 135}
        << QList<int> {};
    // An even pen width: 301 / 2 puts the line at 150, and it covers rows 149 and 150.
    QTest::newRow("400x301, 1x2, 2-pixel line")
        << QSize(400, 301) << 1 << 2 << 2 << QList<int> {} << QList<int> {150};
    QTest::newRow("1023x767, largest grid 10x10")
        << QSize(1023, 767) << 10 << 10 << 5
        << QList<int> {102, 204, 306, 408, 510, 612, 714, 816, 918}
        << QList<int> {76, 152, 228, 304, 380, 456, 532, 608, 684};
    // 7 / 10 rounds down to 0, so the nine column lines fall on top of each other at x = 0. The
    // row line is at 5 / 2 = 2.
    QTest::newRow("7x5, 10x2, narrower than the count: all lines at 0")
        << QSize(7, 5) << 10 << 2 << 1 << QList<int>(9, 0) << QList<int> {2};
    // The height of 4000 does not thicken the lines; the width of 150 alone accounts for the 1
    // pixel.
    QTest::newRow("150x4000, tall and narrow: 1-pixel lines both ways")
        << QSize(150, 4000) << 2 << 3 << 1 << QList<int> {75} << QList<int> {1333, 2666};
}

void TestGrid::workedExamples()
{
    QFETCH(QSize, size);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, penWidth);
    QFETCH(QList<int>, xs);
    QFETCH(QList<int>, ys);

    // The computed lines are first held against the table. Only then do they serve verifyGrid as
    // the measure for the drawing, so an error in gridLines can't hide behind a drawing that
    // repeats it.
    const GridLines grid = gridLines(size, counts(columns, rows));
    QCOMPARE(grid.penWidth, penWidth);
    QCOMPARE(grid.xs, xs);
    QCOMPARE(grid.ys, ys);

    ImageDocument document = loaded(pattern(size.width(), size.height(), false));
    drawDivision(document, counts(columns, rows));
    verifyGrid(document, grid);
}

void TestGrid::onlyRestoresForOneByOne()
{
    ImageDocument document = loaded(pattern(300, 200, true));
    drawDivision(document, counts(4, 3));
    // Proves that the first grid really changed the working copy; otherwise the comparison after
    // the 1 x 1 division would pass without anything being restored.
    QVERIFY(document.bmpPicBox != document.prevBmpPicBox);
    drawDivision(document, counts(1, 1));
    QCOMPARE(document.bmpPicBox, document.prevBmpPicBox);
}

void TestGrid::lowerCountLeavesOnlyNewLines()
{
    // Transparent and partly transparent pixels must come back with their own alpha and
    // colour however often the grid is redrawn: a blend or a premultiplied round trip would
    // drift.
    const QImage picture = pattern(500, 300, true);
    ImageDocument document = loaded(picture);
    for (int i = 0; i < 20; ++i) {
        // Five columns put lines at 100, 200, 300 and 400, two columns put one at 250. A line left
        // over from the first call would therefore show up in verifyGrid.
        drawDivision(document, counts(5, 3));
        drawDivision(document, counts(2, 3));
    }
    // 2-pixel lines at x = 250 and y = 100 and 200.
    verifyGrid(document, GridLines {2, {250}, {100, 200}});
    // The clean copy is the source of each restore, so it must come through forty redraws without
    // a changed pixel.
    QCOMPARE(document.prevBmpPicBox, picture);
}

void TestGrid::nothingWithoutPicture()
{
    // A new document has two null images, and drawing must neither fail on them nor create a
    // picture.
    ImageDocument document;
    drawDivision(document, counts(3, 2));
    QVERIFY(document.bmpPicBox.isNull());
    QVERIFY(document.prevBmpPicBox.isNull());
}

void TestGrid::tileTips_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("tip");

    const QString cat = QStringLiteral("/pics/cat.png");
    const QString both = QStringLiteral("右端の 1 px と下端の 2 px はどのタイルにも含まれません。");
    // Tiles are 4000 / 3 = 1333 by 3002 / 3 = 1000 pixels, which leaves 4000 - 3999 = 1 column and
    // 3002 - 3000 = 2 rows over. The point lies in column 1 and row 1, counted from 0, so the tile
    // number is 1 * 3 + 1 + 1 = 5.
    QTest::newRow("middle tile of 3 x 3, leftovers on both sides")
        << cat << QSize(4000, 3002) << 3 << 3 << QPoint(2000, 1500)
        << QStringLiteral("5枚目：cat_5.png（1333 × 1000 px）\n") + both;
    QTest::newRow("first pixel") << cat << QSize(4000, 3002) << 3 << 3 << QPoint(0, 0)
                                 << QStringLiteral("1枚目：cat_1.png（1333 × 1000 px）\n") + both;
    QTest::newRow("last pixel of the last tile")
        << cat << QSize(4000, 3002) << 3 << 3 << QPoint(3998, 2999)
        << QStringLiteral("9枚目：cat_9.png（1333 × 1000 px）\n") + both;
    // x = 3999 is the first column past the tiles, one to the right of the point in the row
    // before.
    QTest::newRow("right leftover strip") << cat << QSize(4000, 3002) << 3 << 3 << QPoint(3999, 10)
                                          << texts::outsideTiles + u'\n' + both;
    QTest::newRow("bottom leftover strip") << cat << QSize(4000, 3002) << 3 << 3 << QPoint(10, 3000)
                                           << texts::outsideTiles + u'\n' + both;
    QTest::newRow("only the right side left over")
        << cat << QSize(1000, 600) << 3 << 2 << QPoint(10, 10)
        << QStringLiteral(
               "1枚目：cat_1.png（333 × 300 px）\n右端の 1 px はどのタイルにも含まれません。");
    QTest::newRow("only the bottom left over")
        << cat << QSize(1000, 601) << 2 << 2 << QPoint(999, 599)
        << QStringLiteral(
               "4枚目：cat_4.png（500 × 300 px）\n下端の 1 px はどのタイルにも含まれません。");
    QTest::newRow("nothing left over: one line")
        << cat << QSize(1920, 1080) << 4 << 3 << QPoint(1919, 1079)
        << QStringLiteral("12枚目：cat_12.png（480 × 360 px）");
    // 10 x 10 makes 100 tiles, so numbers are padded to three digits. The name is split at its
    // last dot, which keeps "photo.old" whole.
    QTest::newRow("ten or more tiles are zero-padded, own extension kept")
        << QStringLiteral("/pics/photo.old.jpg") << QSize(100, 100) << 10 << 10 << QPoint(5, 5)
        << QStringLiteral("1枚目：photo.old_001.jpg（10 × 10 px）");
    QTest::newRow("tiles 0 px wide: every pixel left over")
        << cat << QSize(7, 5) << 10 << 1 << QPoint(3, 2)
        << texts::outsideTiles + QStringLiteral("\n右端の 7 px はどのタイルにも含まれません。");
    // Columns run from 0 to 99, so x = 100 is already outside and gives an empty tip.
    QTest::newRow("outside the picture")
        << cat << QSize(100, 100) << 2 << 2 << QPoint(100, 5) << QString();
}

void TestGrid::tileTips()
{
    QFETCH(QString, picture);
    QFETCH(QSize, size);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QPoint, point);
    QFETCH(QString, tip);

    QCOMPARE(tileTip(cutOf(picture, size, counts(columns, rows)), point), tip);
}

void TestGrid::optionTips_data()
{
    QTest::addColumn<TileOptions>("options");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("tip");

    const QString both = QStringLiteral("右端の 1 px と下端の 2 px はどのタイルにも含まれません。");
    TileOptions posting = counts(3, 3);
    posting.order = TileOrder::Posting;
    QTest::newRow("posting order: the top left is the last")
        << posting << QSize(4000, 3002) << QPoint(0, 0)
        << QStringLiteral("9枚目：cat_9.png（1333 × 1000 px）\n") + both;
    // The point lies in the second column and first row. Counted down the columns, two tiles come
    // before it, which makes it number 3; counted along the rows it would be number 2.
    TileOptions byColumns = counts(3, 2);
    byColumns.order = TileOrder::Columns;
    QTest::newRow("column order") << byColumns << QSize(1920, 1080) << QPoint(700, 10)
                                  << QStringLiteral("3枚目：cat_3.png（640 × 540 px）");
    TileOptions spread = counts(3, 1);
    spread.edges = EdgePolicy::Spread;
    QTest::newRow("spread: the last tile takes the rest")
        << spread << QSize(1000, 600) << QPoint(999, 0)
        << QStringLiteral("3枚目：cat_3.png（334 × 600 px）");
    // Padding rounds the tile width up: 1000 / 3 becomes 334, and three tiles span 1002 pixels. So
    // x = 1001 still belongs to the last tile and x = 1002 to none.
    TileOptions pad = counts(3, 1);
    pad.edges = EdgePolicy::Pad;
    QTest::newRow("pad: the padding belongs to the last tile")
        << pad << QSize(1000, 600) << QPoint(1001, 5)
        << QStringLiteral("3枚目：cat_3.png（334 × 600 px）");
    QTest::newRow("pad: past the padding")
        << pad << QSize(1000, 600) << QPoint(1002, 5) << QString();
    TileOptions bySize;
    bySize.tile = QSize(300, 300);
    QTest::newRow("tile size: the rest is left over")
        << bySize << QSize(1000, 600) << QPoint(950, 10)
        << texts::outsideTiles + QStringLiteral("\n右端の 100 px はどのタイルにも含まれません。");
    // The template replaces the usual numbering in the name: x = 60 is in column 2 and y = 10 in
    // row 1. The extension follows the chosen JPEG format, not the picture's own png.
    TileOptions named = counts(2, 2);
    named.format = TileOptions::Format::Jpeg;
    named.names = parseNameTemplate(QStringLiteral("{name}-r{row}c{col}.{ext}")).nameTemplate;
    QTest::newRow("JPEG tiles under their own names")
        << named << QSize(100, 100) << QPoint(60, 10)
        << QStringLiteral("2枚目：cat-r1c2.jpg（50 × 50 px）");
    TileOptions tiny;
    tiny.tile = QSize(1, 1);
    QTest::newRow("too many tiles: the reason")
        << tiny << QSize(4000, 3002) << QPoint(5, 5) << texts::tooManyTiles(4000, 3002);
}

// The tooltip names the tile as the split would write it, in the chosen order and format.
void TestGrid::optionTips()
{
    QFETCH(TileOptions, options);
    QFETCH(QSize, size);
    QFETCH(QPoint, point);
    QFETCH(QString, tip);

    QCOMPARE(tileTip(cutOf(QStringLiteral("/pics/cat.png"), size, options), point), tip);
}

void TestGrid::paddingShowsBeyondThePicture()
{
    const QImage picture = pattern(10, 6, false);
    ImageDocument document = loaded(picture);
    TileOptions pad = counts(3, 1);
    pad.edges = EdgePolicy::Pad;
    // Red in this small picture stays at 10 or below, so the padding colour can't be confused with
    // a picture pixel.
    pad.pad = qRgb(255, 0, 0);
    drawDivision(document, pad);
    // Tiles 4 px wide: 2 px of padding at the right, lines at x = 4 and 8.
    const QImage &working = document.bmpPicBox;
    QCOMPARE(working.size(), QSize(12, 6));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
            const QRgb want = x == 4 || x == 8 ? qRgb(0, 0, 0)
                : x >= 10                      ? qRgb(255, 0, 0)
                                               : picture.pixel(x, y);
            QCOMPARE(working.pixel(x, y), want);
        }
    }
    // The working copy must also shrink back from 12 to 10 pixels in width, not just lose its
    // lines.
    drawDivision(document, counts(1, 1));
    QCOMPARE(document.bmpPicBox, picture);
}

void TestGrid::summary()
{
    const QString cat = QStringLiteral("/pics/cat.png");
    QCOMPARE(gridSummary(cutOf(cat, QSize(4000, 2002), counts(3, 2))),
             QStringLiteral("3 × 2 = 6枚（1枚 1333 × 1001 px）"));
    QCOMPARE(gridSummary(cutOf(cat, QSize(1023, 767), counts(10, 10))),
             QStringLiteral("10 × 10 = 100枚（1枚 102 × 76 px）"));
    // Spread widths are 1333, 1333 and 1334, shown as a range. The height divides evenly into
    // 1001, so it stays a single number.
    TileOptions spread = counts(3, 2);
    spread.edges = EdgePolicy::Spread;
    QCOMPARE(gridSummary(cutOf(cat, QSize(4000, 2002), spread)),
             QStringLiteral("3 × 2 = 6枚（1枚 1333～1334 × 1001 px）"));
    TileOptions tiny;
    tiny.tile = QSize(1, 1);
    QCOMPARE(gridSummary(cutOf(cat, QSize(4000, 2002), tiny)), texts::tooManyTiles(4000, 2002));

    // What the window notes of the options: nothing for the defaults.
    QCOMPARE(optionsSummary(TileOptions()), QString());
    TileOptions chosen;
    chosen.format = TileOptions::Format::Jpeg;
    chosen.quality = 85;
    chosen.tile = QSize(64, 48);
    chosen.edges = EdgePolicy::Pad;
    chosen.order = TileOrder::Posting;
    // The parts come in a fixed order of their own (format, quality, edges, tile size, order), not
    // in the order they were set above.
    QCOMPARE(optionsSummary(chosen), QStringLiteral("JPEG・画質 85・余白・64 × 48 px・投稿順"));
}

// QImage works without a GUI application, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestGrid)
#include "tst_grid.moc"
