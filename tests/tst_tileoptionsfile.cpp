/*
 * Saves tile options as JSON, reads them back, and checks what the reader gives for good, partial,
 * damaged, missing and unreadable files. Reading uses the real file system, while writing goes
 * through a fake that can be told to fail, and both meet in a real temporary folder. Folder and
 * fake are made anew before each test and each data row, so a failure switched on in one test does
 * not reach the next.
 */
#include "fakefilechanges.h"
#include "settings.h"
#include "tileoptionsfile.h"
#include "tileoptionstesting.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace morvane;

class TestTileOptionsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void keysLeftOutKeepTheirDefaults();
    void damagedFiles_data();
    void damagedFiles();
    void missingFileGivesDefaults();
    void unreadableFileNamesIt();
    void writeCreatesFolder();
    void failedWriteKeepsOldFile();
    void besideTheWrittenSettings();

private:
    QString optionsPath() const { return m_dir->filePath(QStringLiteral("TileOptions.json")); }
    // Puts bytes at the options path without going through the writer, for text the writer would
    // not make. Its checks return only from this helper: after a failure here the calling test
    // still runs on.
    void writeRaw(const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
    const RealFileSystem m_queries {};
    std::unique_ptr<FakeFileChanges> m_files;
};

// Qt Test calls this before each test function and each data row. Assigning the new folder deletes
// the previous one with its contents, so a row starts with no options file.
void TestTileOptionsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_files = std::make_unique<FakeFileChanges>();
}

void TestTileOptionsFile::writeRaw(const QByteArray &bytes)
{
    QFile file(optionsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestTileOptionsFile::roundTrip_data()
{
    QTest::addColumn<TileOptions>("options");

    QTest::newRow("defaults") << TileOptions {};
    TileOptions options;
    options.format = TileOptions::Format::Png;
    options.tile = QSize(512, 256);
    options.edges = EdgePolicy::Pad;
    // Three different channel values, so a colour stored in another channel order would not
    // compare equal.
    options.pad = qRgb(0x12, 0xab, 0xef);
    options.order = TileOrder::Posting;
    QTest::newRow("PNG, tiles of 512x256 padded, posting") << options;
    options = {};
    options.format = TileOptions::Format::Jpeg;
    options.quality = 75;
    options.edges = EdgePolicy::Spread;
    options.order = TileOrder::Columns;
    QTest::newRow("JPEG of quality 75, spread, columns") << options;
    options = {};
    options.format = TileOptions::Format::Same;
    QTest::newRow("the picture's own format and tables")
        << testing::withNames(options, QStringLiteral("{row}-{col}.{ext}"));
    options = {};
    options.tile = QSize(maxTileSide, 1);
    options.quality = 100;
    options.pad = qRgb(0, 0, 0);
    QTest::newRow("widest tile, quality 100, black pad") << options;
    // The quotes and the backslash need escaping in JSON and the Japanese an intact encoding; the
    // template compares equal only if both hold on the way out and back.
    QTest::newRow("template of quotes, backslashes and Japanese")
        << testing::withNames({}, QStringLiteral("写真 \"{name}\"\\{n}.{ext}"));
}

// What is written reads back the same, with every key but "tile" when the counts are used.
void TestTileOptionsFile::roundTrip()
{
    QFETCH(TileOptions, options);

    const FileResult written = writeTileOptions(m_queries, *m_files, optionsPath(), options);
    QVERIFY2(written.ok(), qPrintable(written.reason));
    const TileOptionsRead read = readTileOptions(m_queries, optionsPath());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.options, options);

    QFile file(optionsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList keys {"version", "format", "quality", "edges", "pad", "names", "order"};
    // An empty tile size means the counts decide, and then the key is left out instead of holding
    // an empty size. The row with 512x256 tiles expects eight keys, the spread row seven.
    if (!options.tile.isEmpty())
        keys.append(QStringLiteral("tile"));
    QStringList writtenKeys = QJsonDocument::fromJson(file.readAll()).object().keys();
    keys.sort();
    QCOMPARE(writtenKeys, keys);
}

// The window's counts live in Setting.xml: a grid given is not written, and a hand-written file
// may leave out what it keeps as the default.
void TestTileOptionsFile::keysLeftOutKeepTheirDefaults()
{
    TileOptions options;
    // The options expected below leave the grid alone, so what is read back must carry the default
    // one and not what was set here.
    options.grid = QSize(3, 2);
    options.order = TileOrder::Posting;
    QVERIFY(writeTileOptions(m_queries, *m_files, optionsPath(), options).ok());
    TileOptions expected;
    expected.order = TileOrder::Posting;
    QCOMPARE(readTileOptions(m_queries, optionsPath()).options, expected);

    // A hand-edited file may start with a UTF-8 byte order mark, end its lines with CR LF, put the
    // version after other keys and write it as 1.0. It must read as the same options as above.
    writeRaw("\xef\xbb\xbf{ \"order\" : \"posting\",\r\n  \"version\": 1.0 }\r\n");
    const TileOptionsRead read = readTileOptions(m_queries, optionsPath());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.options, expected);
}

void TestTileOptionsFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("named"); // a word the error holds

    // Every row but the broken value would be taken: the order, in particular, is not.
    const auto with = [](const QByteArray &pair) {
        // The extra order is a tell-tale: a reader that kept the good values and dropped only the
        // bad one would return posting, and the comparison with the defaults would fail.
        return "{\"version\": 1, \"order\": \"posting\", " + pair + "}";
    };
    QTest::newRow("empty file") << QByteArray() << "JSON";
    QTest::newRow("cut off") << QByteArray("{\"version\": 1, \"order\": \"pos") << "JSON";
    QTest::newRow("Setting.xml's text")
        << QByteArray("<division><width>3</width><height>4</height></division>") << "JSON";
    QTest::newRow("an array") << QByteArray("[1]") << "JSON";
    QTest::newRow("no version") << QByteArray("{\"order\": \"posting\"}") << "version";
    QTest::newRow("a later version") << QByteArray("{\"version\": 2}") << "version";
    QTest::newRow("version as text") << QByteArray("{\"version\": \"1\"}") << "version";
    QTest::newRow("unknown key") << with("\"grid\": [3, 2]") << "grid";
    QTest::newRow("key in capitals") << with("\"Quality\": 90") << "Quality";
    QTest::newRow("unknown format") << with("\"format\": \"gif\"") << "format";
    QTest::newRow("format word in capitals") << with("\"format\": \"PNG\"") << "format";
    QTest::newRow("quality over 100") << with("\"quality\": 101") << "quality";
    QTest::newRow("negative quality") << with("\"quality\": -1") << "quality";
    QTest::newRow("fractional quality") << with("\"quality\": 50.5") << "quality";
    QTest::newRow("quality as text") << with("\"quality\": \"90\"") << "quality";
    QTest::newRow("unknown edges") << with("\"edges\": \"crop\"") << "edges";
    QTest::newRow("short colour") << with("\"pad\": \"#fff\"") << "pad";
    QTest::newRow("colour by name") << with("\"pad\": \"white\"") << "pad";
    QTest::newRow("colour as a number") << with("\"pad\": 16777215") << "pad";
    QTest::newRow("colour with alpha") << with("\"pad\": \"#ffffff80\"") << "pad";
    QTest::newRow("tile side of 0") << with("\"tile\": [0, 10]") << "tile";
    QTest::newRow("tile side past the largest") << with("\"tile\": [65536, 10]") << "tile";
    // 1e300 is a valid JSON number that no int can hold, so converting it before the range check
    // would have no defined result, unlike the 65536 above.
    QTest::newRow("tile side absurd") << with("\"tile\": [1e300, 10]") << "tile";
    QTest::newRow("one tile side") << with("\"tile\": [10]") << "tile";
    QTest::newRow("three tile sides") << with("\"tile\": [10, 10, 10]") << "tile";
    QTest::newRow("tile as text") << with("\"tile\": \"512x512\"") << "tile";
    QTest::newRow("fractional tile side") << with("\"tile\": [1.5, 2]") << "tile";
    QTest::newRow("empty template") << with("\"names\": \"\"") << "names";
    QTest::newRow("template naming every tile alike")
        << with("\"names\": \"{name}.{ext}\"") << "names";
    QTest::newRow("template with a folder") << with("\"names\": \"a/{n}\"") << "names";
    QTest::newRow("unknown field") << with("\"names\": \"{x}_{n}\"") << "{x}";
    QTest::newRow("template as a number") << with("\"names\": 5") << "names";
    // The object now has the order twice, first posting and then bottom. The later value is the
    // one judged, so the error must name the key.
    QTest::newRow("unknown order") << with("\"order\": \"bottom\"") << "order";
    // Both values are accepted apart, as the round trips show with a spread and with a tile of
    // 512x256; only the pair is refused.
    QTest::newRow("spread with a tile size")
        << with("\"edges\": \"spread\", \"tile\": [64, 64]") << "spread";
}

// A file with any fault gives the defaults whole, and says why.
void TestTileOptionsFile::damagedFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, named);

    writeRaw(contents);
    const TileOptionsRead read = readTileOptions(m_queries, optionsPath());
    QVERIFY2(read.error.contains(named), qPrintable(read.error));
    QCOMPARE(read.options, TileOptions {});
}

void TestTileOptionsFile::missingFileGivesDefaults()
{
    // Nothing was written since init made the folder. Absence is no fault: unlike damage, it gives
    // the defaults with an empty error.
    const TileOptionsRead read = readTileOptions(m_queries, optionsPath());
    QCOMPARE(read.options, TileOptions {});
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
}

void TestTileOptionsFile::unreadableFileNamesIt()
{
    // A folder under the file's name exists but cannot be read as a file, whatever rights the test
    // runs with; taking away read permission would not stop a privileged user.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("TileOptions.json")));
    const TileOptionsRead read = readTileOptions(m_queries, optionsPath());
    QCOMPARE(read.options, TileOptions {});
    QVERIFY2(read.error.startsWith(optionsPath()), qPrintable(read.error));
}

void TestTileOptionsFile::writeCreatesFolder()
{
    const QString path = m_dir->filePath(QStringLiteral("config/morvane/TileOptions.json"));
    TileOptions options;
    options.order = TileOrder::Columns;
    QVERIFY(writeTileOptions(m_queries, *m_files, path, options).ok());
    QCOMPARE(readTileOptions(m_queries, path).options, options);
}

void TestTileOptionsFile::failedWriteKeepsOldFile()
{
    TileOptions old;
    old.format = TileOptions::Format::Jpeg;
    QVERIFY(writeTileOptions(m_queries, *m_files, optionsPath(), old).ok());

    // The write above had to succeed; from here the fake refuses to write and reports a full disk.
    // The old options must still be readable, so the new bytes may not go straight over the old
    // file.
    m_files->failWriteAfter = 0;
    m_files->failureReason = texts::diskFull;
    const FileResult written = writeTileOptions(m_queries, *m_files, optionsPath(), TileOptions {});
    QCOMPARE(written.reason, texts::diskFull);
    QCOMPARE(readTileOptions(m_queries, optionsPath()).options, old);

    m_files->failCreate = true;
    const QString elsewhere = m_dir->filePath(QStringLiteral("new/TileOptions.json"));
    QVERIFY(!writeTileOptions(m_queries, *m_files, elsewhere, old).ok());
    QVERIFY(!QFile::exists(elsewhere));
}

// The options go where the counts are written, also when Setting.xml is read from a preset.
void TestTileOptionsFile::besideTheWrittenSettings()
{
    // The first path is where the settings are read, the second where they are written. Only the
    // second's folder shows in the result.
    const SettingsFiles settings {QStringLiteral("/opt/morvane/Setting.xml"),
                                  QStringLiteral("/home/u/.config/morvane/Setting.xml")};
    QCOMPARE(tileOptionsPath(settings), QStringLiteral("/home/u/.config/morvane/TileOptions.json"));
}

QTEST_GUILESS_MAIN(TestTileOptionsFile)
#include "tst_tileoptionsfile.moc"
