/*
 * Checks how a picture is cut into tiles and how the tiles are numbered and named, working on
 * sizes and strings alone, with no image read or written. Most checks come in pairs: a function
 * ending in _data fills a table, and the function it is named after runs once per row and fetches
 * the columns by name, so names and types have to agree in both. The path is the same throughout:
 * a TileLayout is built from a picture size, its edges are compared, and tileNumber or tileNames
 * turn its indices into numbers or names. Two checks hold the layout against tileSize, tileRect
 * and tileFileName instead of against a table.
 */
#include "paths.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilelayout.h"
#include "windowtiles.h"

#include <QTest>

#include <limits>

using namespace morvane;
using namespace morvane::testing;

// Lets the two enums be columns of a test table; the macro has to stand outside any namespace and
// before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(EdgePolicy)
Q_DECLARE_METATYPE(TileOrder)

class TestTileLayout : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void dropIsTheCuttersGrid();
    void spreadTakesEveryPixelOnce();
    void numbering_data();
    void numbering();
    void defaultNamesAreTheWindows_data();
    void defaultNamesAreTheWindows();
    void names_data();
    void names();
    void badTemplates_data();
    void badTemplates();
};

namespace {

using Bounds = QList<int>;

} // namespace

// Edges are listed one more than there are tiles: tile i of a side runs from edge i up to, but not
// including, edge i + 1.
void TestTileLayout::layouts_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("grid"); // empty when cut by tile size
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<EdgePolicy>("edges");
    QTest::addColumn<Bounds>("xs");
    QTest::addColumn<Bounds>("ys");
    QTest::addColumn<QSize>("leftOver");
    QTest::addColumn<QSize>("smallest");
    QTest::addColumn<QSize>("largest");
    QTest::addColumn<QString>("reason");

    const QString tooSmall = texts::pictureTooSmall;
    // Blanks for the column that a row does not use. A default QSize is -1 x -1 and so not valid,
    // which is how layouts() tells the two kinds of row apart; QSize(0, 0) would count as valid.
    const QSize byTile;
    const QSize byGrid;
    // 40 / 3 is 13 and 31 / 2 is 15, both rounded down, so the edges end at 39 and 30 and one
    // column and one row of pixels are left.
    QTest::newRow("drop: the rest belongs to no tile")
        << QSize(40, 31) << QSize(3, 2) << byTile << EdgePolicy::Drop << Bounds {0, 13, 26, 39}
        << Bounds {0, 15, 30} << QSize(1, 1) << QSize(13, 15) << QSize(13, 15) << QString();
    // Edge i lies at i * 40 / 3 rounded down: 0, 13, 26, 40. The odd pixel goes to the last
    // column, which is 14 wide.
    QTest::newRow("spread: sizes differ by one, nothing left")
        << QSize(40, 31) << QSize(3, 2) << byTile << EdgePolicy::Spread << Bounds {0, 13, 26, 40}
        << Bounds {0, 15, 31} << QSize(0, 0) << QSize(13, 15) << QSize(14, 16) << QString();
    // 40 / 3 rounded up is 14, and 3 * 14 = 42 reaches two pixels past the picture. Nothing is
    // left over, and the tiles are of one size.
    QTest::newRow("pad: rounded up, past the picture")
        << QSize(40, 31) << QSize(3, 2) << byTile << EdgePolicy::Pad << Bounds {0, 14, 28, 42}
        << Bounds {0, 16, 32} << QSize(0, 0) << QSize(14, 16) << QSize(14, 16) << QString();
    QTest::newRow("pad of an even cut is drop")
        << QSize(40, 30) << QSize(4, 3) << byTile << EdgePolicy::Pad << Bounds {0, 10, 20, 30, 40}
        << Bounds {0, 10, 20, 30} << QSize(0, 0) << QSize(10, 10) << QSize(10, 10) << QString();
    // 5 / 4 rounded up is 2, so the fourth column would begin at 6 while the last pixel is at 4.
    // The layout is refused although no tile has a side of zero, and its edges are still reported.
    QTest::newRow("pad: a column wholly past the picture")
        << QSize(5, 5) << QSize(4, 1) << byTile << EdgePolicy::Pad << Bounds {0, 2, 4, 6, 8}
        << Bounds {0, 5} << QSize(0, 0) << QSize(2, 5) << QSize(2, 5) << tooSmall;
    QTest::newRow("pad: a column of one pixel each")
        << QSize(5, 5) << QSize(5, 1) << byTile << EdgePolicy::Pad << Bounds {0, 1, 2, 3, 4, 5}
        << Bounds {0, 5} << QSize(0, 0) << QSize(1, 5) << QSize(1, 5) << QString();
    // 1 / 2 rounds down to 0: two rows exist, both of no height, and the single row of pixels is
    // left over.
    QTest::newRow("drop: tiles of no height")
        << QSize(20, 1) << QSize(2, 2) << byTile << EdgePolicy::Drop << Bounds {0, 10, 20}
        << Bounds {0, 0, 0} << QSize(0, 1) << QSize(10, 0) << QSize(10, 0) << tooSmall;
    // The edges 0, 2 / 3, 4 / 3 and 2 round down to 0, 0, 1, 2, so the first column is empty and
    // the other two are one pixel wide.
    QTest::newRow("spread: more columns than pixels")
        << QSize(2, 9) << QSize(3, 1) << byTile << EdgePolicy::Spread << Bounds {0, 0, 1, 2}
        << Bounds {0, 9} << QSize(0, 0) << QSize(0, 9) << QSize(1, 9) << tooSmall;
    // Two tiles across take 1024 of 1300 pixels and one down takes 512 of 700, which leaves 276
    // and 188.
    QTest::newRow("by tile, drop: whole tiles only")
        << QSize(1300, 700) << byGrid << QSize(512, 512) << EdgePolicy::Drop
        << Bounds {0, 512, 1024} << Bounds {0, 512} << QSize(276, 188) << QSize(512, 512)
        << QSize(512, 512) << QString();
    QTest::newRow("by tile, pad: the picture covered")
        << QSize(1300, 700) << byGrid << QSize(512, 512) << EdgePolicy::Pad
        << Bounds {0, 512, 1024, 1536} << Bounds {0, 512, 1024} << QSize(0, 0) << QSize(512, 512)
        << QSize(512, 512) << QString();
    // No whole tile fits across, so the only edge is 0 and there are no columns. The count is 0,
    // yet a width of 0 is still reported for the smallest and largest tile.
    QTest::newRow("by tile, drop: a tile wider than the picture")
        << QSize(1300, 700) << byGrid << QSize(2000, 700) << EdgePolicy::Drop << Bounds {0}
        << Bounds {0, 700} << QSize(1300, 0) << QSize(0, 700) << QSize(0, 700) << tooSmall;
    QTest::newRow("by tile, pad: one tile larger than the picture")
        << QSize(1300, 700) << byGrid << QSize(2000, 2000) << EdgePolicy::Pad << Bounds {0, 2000}
        << Bounds {0, 2000} << QSize(0, 0) << QSize(2000, 2000) << QSize(2000, 2000) << QString();
    // The 101 edges of 100 tiles one pixel wide.
    Bounds hundred;
    for (int x = 0; x <= 100; ++x)
        hundred.append(x);
    // 100 * 100 = 10,000 tiles are still accepted; the next row asks for 10,100.
    QTest::newRow("by tile: just as many tiles as allowed")
        << QSize(100, 100) << byGrid << QSize(1, 1) << EdgePolicy::Drop << hundred << hundred
        << QSize(0, 0) << QSize(1, 1) << QSize(1, 1) << QString();
    // A layout refused for its count has no edges, and layouts() stops there, so the three sizes
    // are left blank.
    QTest::newRow("by tile: one row too many")
        << QSize(100, 101) << byGrid << QSize(1, 1) << EdgePolicy::Drop << Bounds {} << Bounds {}
        << QSize() << QSize() << QSize() << texts::tooManyTiles(100, 101);
    // The product of the two sides is far beyond an int but fits in 64 bits. Two edge lists of
    // this length would take gigabytes, so the layout has to be refused before they are built.
    constexpr int widest = std::numeric_limits<int>::max();
    QTest::newRow("by tile: billions of tiles are only counted")
        << QSize(widest, widest) << byGrid << QSize(1, 1) << EdgePolicy::Pad << Bounds {}
        << Bounds {} << QSize() << QSize() << QSize() << texts::tooManyTiles(widest, widest);
}

void TestTileLayout::layouts()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, grid);
    QFETCH(QSize, tile);
    QFETCH(EdgePolicy, edges);
    QFETCH(Bounds, xs);
    QFETCH(Bounds, ys);
    QFETCH(QSize, leftOver);
    QFETCH(QSize, smallest);
    QFETCH(QSize, largest);
    QFETCH(QString, reason);

    // A row with a valid grid is cut by count, the others by tile size.
    const TileLayout layout = grid.isValid() ? TileLayout::byGrid(picture, grid, edges)
                                             : TileLayout::byTile(picture, tile, edges);
    QCOMPARE(layout.reason(), reason);
    QCOMPARE(layout.grid().xs, xs);
    QCOMPARE(layout.grid().ys, ys);
    // Without edges there is nothing more to compare, and one less than the length of the list
    // would give -1 columns.
    if (xs.isEmpty())
        return;
    QCOMPARE(layout.columns(), int(xs.size()) - 1);
    QCOMPARE(layout.rows(), int(ys.size()) - 1);
    QCOMPARE(layout.count(), qint64(layout.columns()) * layout.rows());
    QCOMPARE(layout.leftOver(), leftOver);
    QCOMPARE(layout.smallestTile(), smallest);
    QCOMPARE(layout.largestTile(), largest);
    // Ties the flag to the reason in both directions: it also has to be set for a padded column
    // that lies wholly past the picture, and clear for layouts that are accepted.
    QCOMPARE(layout.hasEmptyTile(), reason == texts::pictureTooSmall);
    // With no columns the last index would be -1, which is no tile.
    if (layout.count() > 0) {
        const int last = int(layout.count()) - 1;
        // QRect counts its right and bottom pixels as inside, so the last tile ends one before the
        // last edge.
        QCOMPARE(layout.grid().rect(last).bottomRight(), QPoint(xs.last() - 1, ys.last() - 1));
    }
}

void TestTileLayout::dropIsTheCuttersGrid()
{
    // Both sides are prime, so no count from 2 to 10 divides either of them and every such cut has
    // something left over.
    const QSize picture(97, 61);
    for (int columns = 1; columns <= 10; ++columns) {
        for (int rows = 1; rows <= 10; ++rows) {
            const TileLayout layout
                = TileLayout::byGrid(picture, {columns, rows}, EdgePolicy::Drop);
            const QSize tile = tileSize(picture.width(), picture.height(), columns, rows);
            QCOMPARE(layout.count(), qint64(columns) * rows);
            // With 10 x 10, for example, a tile is 9 x 6 and 97 - 90 = 7 by 61 - 60 = 1 is left.
            QCOMPARE(layout.leftOver(),
                     QSize(picture.width() - columns * tile.width(),
                           picture.height() - rows * tile.height()));
            for (int index = 0; index < layout.count(); ++index)
                QCOMPARE(layout.grid().rect(index), tileRect(index, columns, tile));
        }
    }
}

// Counts how often each pixel is covered, which finds gaps and overlaps that a comparison of edges
// or total areas could miss.
void TestTileLayout::spreadTakesEveryPixelOnce()
{
    for (const QSize picture : {QSize(10, 10), QSize(97, 61), QSize(1001, 13)}) {
        for (const QSize grid : {QSize(1, 1), QSize(3, 7), QSize(10, 10), QSize(7, 3)}) {
            const TileLayout layout = TileLayout::byGrid(picture, grid, EdgePolicy::Spread);
            QVERIFY(layout.ok());
            // One counter per pixel, row after row, all starting at zero.
            QVector<int> taken(picture.width() * picture.height());
            for (int index = 0; index < layout.count(); ++index) {
                const QRect rect = layout.grid().rect(index);
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    for (int x = rect.left(); x <= rect.right(); ++x)
                        ++taken[y * picture.width() + x];
            }
            // A 0 would be a gap between tiles, a 2 an overlap.
            QVERIFY(std::all_of(taken.begin(), taken.end(), [](int n) { return n == 1; }));
            // 13 pixels in 7 rows, for example, give heights of 1 and 2. The difference is taken
            // side by side, as the widest tile need not be the highest.
            const QSize spread = layout.largestTile() - layout.smallestTile();
            QVERIFY(spread.width() <= 1 && spread.height() <= 1);
        }
    }
}

// The numbers are listed by index, so a list shows what each place in the picture is numbered, not
// the places in order of number.
void TestTileLayout::numbering_data()
{
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<TileOrder>("order");
    QTest::addColumn<QList<int>>("numbers"); // by index, row by row

    QTest::newRow("rows") << QSize(3, 2) << TileOrder::Rows << QList<int> {1, 2, 3, 4, 5, 6};
    // Counting goes down a column first: index 1 is row 0 of column 1, after the two tiles of
    // column 0, so its number is 3.
    QTest::newRow("columns") << QSize(3, 2) << TileOrder::Columns << QList<int> {1, 3, 5, 2, 4, 6};
    // The number is the count less the index: index 0 gets 6 and index 5 gets 1.
    QTest::newRow("posting") << QSize(3, 2) << TileOrder::Posting << QList<int> {6, 5, 4, 3, 2, 1};
    QTest::newRow("columns of a single row")
        << QSize(4, 1) << TileOrder::Columns << QList<int> {1, 2, 3, 4};
    QTest::newRow("columns of a single column")
        << QSize(1, 3) << TileOrder::Columns << QList<int> {1, 2, 3};
}

void TestTileLayout::numbering()
{
    QFETCH(QSize, grid);
    QFETCH(TileOrder, order);
    QFETCH(QList<int>, numbers);

    const TileLayout layout = TileLayout::byGrid({100, 100}, grid, EdgePolicy::Drop);
    QList<int> given;
    for (int index = 0; index < layout.count(); ++index)
        given.append(tileNumber(layout, order, index));
    QCOMPARE(given, numbers);
}

// The pictures differ in where, or whether, the base name ends and the extension begins; a dot in
// a folder's name must not be taken for one.
void TestTileLayout::defaultNamesAreTheWindows_data()
{
    QTest::addColumn<QString>("picture");

    QTest::newRow("plain") << QStringLiteral("/photos/cat.png");
    QTest::newRow("upper-case extension") << QStringLiteral("photo.JPG");
    QTest::newRow("two dots") << QStringLiteral("dir.d/a.b.bmp");
    QTest::newRow("no extension") << QStringLiteral("/photos/scan");
    QTest::newRow("ends in a dot") << QStringLiteral("name.");
    QTest::newRow("a dot only in the folder") << QStringLiteral("/a.d/scan");
    QTest::newRow("no base name") << QStringLiteral("/photos/.png");
}

void TestTileLayout::defaultNamesAreTheWindows()
{
    QFETCH(QString, picture);

    // The default template, written out, has to equal a default-constructed one, as the loop below
    // uses the latter.
    QCOMPARE(parseNameTemplate(QStringLiteral("{name}_{n}.{ext}")).nameTemplate, NameTemplate());
    // Takes off the leading dot, as the template brings its own before {ext}.
    const QString extension = paths::getExtension(picture).mid(1);
    for (int columns = 1; columns <= 10; ++columns) {
        for (int rows = 1; rows <= 10; ++rows) {
            const TileLayout layout
                = TileLayout::byGrid({200, 200}, {columns, rows}, EdgePolicy::Drop);
            const QStringList names
                = tileNames(layout, NameTemplate(), TileOrder::Rows, picture, extension);
            QCOMPARE(names.size(), columns * rows);
            // Numbers start at 1 and the list at 0. The width comes from the total and not from
            // the number, so all names of one grid are padded alike.
            for (int number = 1; number <= columns * rows; ++number)
                QCOMPARE(names.at(number - 1),
                         tileFileName(picture, number, getDigit(columns * rows)));
        }
    }
}

void TestTileLayout::names_data()
{
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<TileOrder>("order");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("names"); // by index, row by row

    // Ten columns need two digits and two rows need one, so the padding of {col} does not depend
    // on that of {row}.
    QTest::newRow("row and column, each as wide as its largest")
        << QStringLiteral("{name}-r{row}c{col}.{ext}") << QSize(10, 2) << TileOrder::Rows
        << QStringLiteral("png")
        << QStringList {"cat-r1c01.png", "cat-r1c02.png", "cat-r1c03.png", "cat-r1c04.png",
                        "cat-r1c05.png", "cat-r1c06.png", "cat-r1c07.png", "cat-r1c08.png",
                        "cat-r1c09.png", "cat-r1c10.png", "cat-r2c01.png", "cat-r2c02.png",
                        "cat-r2c03.png", "cat-r2c04.png", "cat-r2c05.png", "cat-r2c06.png",
                        "cat-r2c07.png", "cat-r2c08.png", "cat-r2c09.png", "cat-r2c10.png"};
    // The extension comes from the argument: the picture is cat.png, the tiles are .jpg.
    QTest::newRow("number alone, posting order, another extension")
        << QStringLiteral("{n}.{ext}") << QSize(2, 2) << TileOrder::Posting << QStringLiteral("jpg")
        << QStringList {"4.jpg", "3.jpg", "2.jpg", "1.jpg"};
    // Nothing is appended when the template has no {ext}, even though an extension is given.
    QTest::newRow("no extension field, columns order")
        << QStringLiteral("{name} {n}") << QSize(2, 2) << TileOrder::Columns
        << QStringLiteral("png") << QStringList {"cat 1", "cat 3", "cat 2", "cat 4"};
    // The empty field takes the dot before it along, so "cat" is followed by ".1" and not by
    // "..1".
    QTest::newRow("a dot before an empty extension goes with it")
        << QStringLiteral("{name}.{ext}.{n}") << QSize(2, 1) << TileOrder::Rows << QString()
        << QStringList {"cat.1", "cat.2"};
    QTest::newRow("a field more than once")
        << QStringLiteral("{n}{name}{n}") << QSize(1, 2) << TileOrder::Rows << QStringLiteral("png")
        << QStringList {"1cat1", "2cat2"};
}

void TestTileLayout::names()
{
    QFETCH(QString, nameTemplate);
    QFETCH(QSize, grid);
    QFETCH(TileOrder, order);
    QFETCH(QString, extension);
    QFETCH(QStringList, names);

    const ParsedNameTemplate parsed = parseNameTemplate(nameTemplate);
    QVERIFY2(parsed.ok(), qPrintable(parsed.reason));
    // A parsed template gives back its text unchanged.
    QCOMPARE(parsed.nameTemplate.text(), nameTemplate);
    const TileLayout layout = TileLayout::byGrid({100, 100}, grid, EdgePolicy::Drop);
    QCOMPARE(tileNames(layout, parsed.nameTemplate, order, QStringLiteral("/p/cat.png"), extension),
             names);
}

// Apart from the one thing its row is named for, a template is mostly well formed, so that the
// reason can be told from the others.
void TestTileLayout::badTemplates_data()
{
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QString() << texts::nameTemplateEmpty;
    QTest::newRow("a folder") << QStringLiteral("tiles/{n}") << texts::nameTemplateSlash;
    QTest::newRow("a NUL character")
        << QStringLiteral("{n}") + QChar(0) + QStringLiteral(".{ext}") << texts::nameTemplateNul;
    // Without a number, names such as "." and ".." could come out too.
    QTest::newRow("a dot") << QStringLiteral(".") << texts::nameTemplateNotDistinct;
    // An empty extension takes one dot with it, which would leave the name ".".
    QTest::newRow("two dots before an extension that may be empty")
        << QStringLiteral("..{ext}") << texts::nameTemplateNotDistinct;
    QTest::newRow("no number") << QStringLiteral("{name}.{ext}") << texts::nameTemplateNotDistinct;
    // Tiles side by side in a row would get the same name; {row} is enough only together with
    // {col}.
    QTest::newRow("row without column")
        << QStringLiteral("{name}_{row}.{ext}") << texts::nameTemplateNotDistinct;
    QTest::newRow("unclosed brace") << QStringLiteral("{name}_{n") << texts::nameTemplateBraces;
    QTest::newRow("closing brace alone") << QStringLiteral("n}_{n}") << texts::nameTemplateBraces;
    // Doubling a brace does not escape it.
    QTest::newRow("braces doubled") << QStringLiteral("{{n}}") << texts::nameTemplateBraces;
    QTest::newRow("unknown field")
        << QStringLiteral("{name}_{size}_{n}") << texts::nameTemplateUnknownField.arg("{size}");
    QTest::newRow("field names are lower case")
        << QStringLiteral("{N}") << texts::nameTemplateUnknownField.arg("{N}");
    // Empty braces are matched braces, so they are reported as a field without a name and not as a
    // fault of the braces.
    QTest::newRow("empty field") << QStringLiteral("{}{n}")
                                 << texts::nameTemplateUnknownField.arg("{}");
}

void TestTileLayout::badTemplates()
{
    QFETCH(QString, nameTemplate);
    QFETCH(QString, reason);

    QCOMPARE(parseNameTemplate(nameTemplate).reason, reason);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTileLayout)
#include "tst_tilelayout.moc"
