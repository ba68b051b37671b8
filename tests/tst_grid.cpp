#include "grid.h"
#include "imagedocument.h"
#include "raster.h"
#include "texts.h"

#include <QTest>

#include <algorithm>

using namespace morvane;

namespace {

// A picture whose every pixel differs from its neighbours and from black, with alpha that runs
// through transparent, partly transparent and opaque when `withAlpha`.
QImage pattern(int width, int height, bool withAlpha)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = withAlpha ? (x * 7 + y * 13) % 256 : 255;
            row[x] = qRgba(1 + x % 250, 1 + y % 250, 1 + (x + y) % 250, alpha);
        }
    }
    return image;
}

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
    QCOMPARE(working.size(), clean.size());
    QCOMPARE(working.format(), QImage::Format_ARGB32);
    const QList<bool> columns = covered(clean.width(), grid.xs, grid.penWidth);
    const QList<bool> rows = covered(clean.height(), grid.ys, grid.penWidth);
    for (int y = 0; y < clean.height(); ++y) {
        const auto *expected = reinterpret_cast<const QRgb *>(clean.constScanLine(y));
        const auto *actual = reinterpret_cast<const QRgb *>(working.constScanLine(y));
        for (int x = 0; x < clean.width(); ++x) {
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
    void summary();
};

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
    QTest::newRow("400x301, 1x2, 2-pixel line")
        << QSize(400, 301) << 1 << 2 << 2 << QList<int> {} << QList<int> {150};
    QTest::newRow("1023x767, largest grid 10x10")
        << QSize(1023, 767) << 10 << 10 << 5
        << QList<int> {102, 204, 306, 408, 510, 612, 714, 816, 918}
        << QList<int> {76, 152, 228, 304, 380, 456, 532, 608, 684};
    QTest::newRow("7x5, 10x2, narrower than the count: all lines at 0")
        << QSize(7, 5) << 10 << 2 << 1 << QList<int>(9, 0) << QList<int> {2};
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

    const GridLines grid = gridLines(size.width(), size.height(), columns, rows);
    QCOMPARE(grid.penWidth, penWidth);
    QCOMPARE(grid.xs, xs);
    QCOMPARE(grid.ys, ys);

    ImageDocument document = loaded(pattern(size.width(), size.height(), false));
    drawDivision(document, columns, rows);
    verifyGrid(document, grid);
}

void TestGrid::onlyRestoresForOneByOne()
{
    ImageDocument document = loaded(pattern(300, 200, true));
    drawDivision(document, 4, 3);
    QVERIFY(document.bmpPicBox != document.prevBmpPicBox);
    drawDivision(document, 1, 1);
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
        drawDivision(document, 5, 3);
        drawDivision(document, 2, 3);
    }
    // 2-pixel lines at x = 250 and y = 100 and 200.
    verifyGrid(document, GridLines {2, {250}, {100, 200}});
    QCOMPARE(document.prevBmpPicBox, picture);
}

void TestGrid::nothingWithoutPicture()
{
    ImageDocument document;
    drawDivision(document, 3, 2);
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
    QTest::newRow("middle tile of 3 x 3, leftovers on both sides")
        << cat << QSize(4000, 3002) << 3 << 3 << QPoint(2000, 1500)
        << QStringLiteral("5枚目：cat_5.png（1333 × 1000 px）\n") + both;
    QTest::newRow("first pixel") << cat << QSize(4000, 3002) << 3 << 3 << QPoint(0, 0)
                                 << QStringLiteral("1枚目：cat_1.png（1333 × 1000 px）\n") + both;
    QTest::newRow("last pixel of the last tile")
        << cat << QSize(4000, 3002) << 3 << 3 << QPoint(3998, 2999)
        << QStringLiteral("9枚目：cat_9.png（1333 × 1000 px）\n") + both;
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
    QTest::newRow("ten or more tiles are zero-padded, own extension kept")
        << QStringLiteral("/pics/photo.old.jpg") << QSize(100, 100) << 10 << 10 << QPoint(5, 5)
        << QStringLiteral("1枚目：photo.old_001.jpg（10 × 10 px）");
    QTest::newRow("tiles 0 px wide: every pixel left over")
        << cat << QSize(7, 5) << 10 << 1 << QPoint(3, 2)
        << texts::outsideTiles + QStringLiteral("\n右端の 7 px はどのタイルにも含まれません。");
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

    QCOMPARE(tileTip(picture, size, columns, rows, point), tip);
}

void TestGrid::summary()
{
    QCOMPARE(gridSummary(QSize(4000, 2002), 3, 2),
             QStringLiteral("3 × 2 = 6枚（1枚 1333 × 1001 px）"));
    QCOMPARE(gridSummary(QSize(1023, 767), 10, 10),
             QStringLiteral("10 × 10 = 100枚（1枚 102 × 76 px）"));
}

QTEST_GUILESS_MAIN(TestGrid)
#include "tst_grid.moc"
