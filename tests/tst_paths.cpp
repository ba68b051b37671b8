/*
 * Pins down how a path string is cut into directory, base name and extension. The rows are plain
 * strings and no file is created, so the results rest on the text alone. The extension keeps its
 * dot and its case, and both it and the directory are empty when the path has none.
 */
#include "paths.h"

#include <QTest>

using namespace morvane::paths;

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void directoryName_data();
    void directoryName();
};

void TestPaths::split_data()
{
    // Values in a row must follow this column order; QTest turns the plain literals into QString.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("baseName");

    QTest::newRow("plain") << "/pics/cat.png"
                           << ".png"
                           << "cat";
    QTest::newRow("capitals kept") << "/pics/photo.JPG"
                                   << ".JPG"
                                   << "photo";
    QTest::newRow("no dot") << "/pics/scan"
                            << ""
                            << "scan";
    // Only the last dot separates, so "a.b" stays whole.
    QTest::newRow("two dots") << "/pics/a.b.png"
                              << ".png"
                              << "a.b";
    // The dot must be looked for after the last slash, or the extension would come out as
    // ".d/scan".
    QTest::newRow("dot only in folder") << "/pics.d/scan"
                                        << ""
                                        << "scan";
    // A lone final dot belongs to neither part, so joining the two results gives "name", not the
    // original "name.".
    QTest::newRow("ends in a dot") << "/pics/name."
                                   << ""
                                   << "name";
    QTest::newRow("whole name is the extension") << "/pics/.png"
                                                 << ".png"
                                                 << "";
    QTest::newRow("relative, no folder") << "cat.png"
                                         << ".png"
                                         << "cat";
    QTest::newRow("japanese") << "/写真/猫 1.png"
                              << ".png"
                              << "猫 1";
}

void TestPaths::split()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, baseName);
    // QString compares null and empty as equal, so rows expecting "" accept either.
    QCOMPARE(getExtension(path), extension);
    QCOMPARE(getFileNameWithoutExtension(path), baseName);
}

void TestPaths::directoryName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("directory");

    QTest::newRow("nested") << "/pics/cats/cat.png"
                            << "/pics/cats";
    // The slash is kept here, unlike in "/pics/cats"; dropping it would give the same empty result
    // as a path with no folder.
    QTest::newRow("root") << "/cat.png"
                          << "/";
    QTest::newRow("no folder") << "cat.png"
                               << "";
    QTest::newRow("relative folder") << "pics/cat.png"
                                     << "pics";
}

void TestPaths::directoryName()
{
    QFETCH(QString, path);
    QFETCH(QString, directory);
    QCOMPARE(getDirectoryName(path), directory);
}

QTEST_APPLESS_MAIN(TestPaths)
#include "tst_paths.moc"
