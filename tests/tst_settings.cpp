/*
 * Checks how the two counts, width and height, are parsed, written to an XML settings file, read
 * back and located on disk. Counts travel as plain text: composeSettings and writeSettings put the
 * text into the file, readSettings returns it untouched, and parseCount alone turns text into a
 * number. settingsFiles chooses separately which file to read and which to write, either beside
 * the program or in a per-user folder. A fresh temporary folder for each test row keeps files from
 * leaking between them, and FakeWriteAccess stands in for folder rights where the result must not
 * depend on who runs the tests.
 */
#include "counttext.h"
#include "fakewriteaccess.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace morvane;

// A failure shows what was read or parsed, or that nothing was.
namespace QTest {
// Qt Test releases the returned text with delete[], which is why the fixed word goes through
// qstrdup and is not returned as a literal. The specialisations must precede the comparisons that
// use them.
template<> char *toString(const std::optional<int> &count)
{
    return count ? toString(*count) : qstrdup("nothing");
}
template<> char *toString(const std::optional<QString> &text)
{
    return text ? toString(*text) : qstrdup("nothing");
}
} // namespace QTest

namespace {

// Settings files the tests prepare and read back themselves.
RealFileSystem realFiles;

// The exact file for the counts 3 and 4, 103 bytes long: CR LF line ends, tabs for indentation and
// no line end after the last tag. Rows further down cut it at byte positions, so a change here
// moves those cuts.
const QByteArray layout34 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            "<division>\r\n"
                            "\t<width>3</width>\r\n"
                            "\t<height>4</height>\r\n"
                            "</division>";

QByteArray encoded(const QByteArray &utf8, QStringConverter::Encoding encoding)
{
    // Without WriteBom the encoder would leave out the byte-order mark, and the reader would have
    // only the declaration, which still names utf-8, to go by.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void countText_data();
    void countText();
    void writtenBytes_data();
    void writtenBytes();
    void roundTrip_data();
    void roundTrip();
    void handEditedFiles_data();
    void handEditedFiles();
    void valuesAreNotTrimmed();
    void externalEntityIsNotFetched();
    void missingFileIsNoFailure();
    void unreadableFileFails();
    void writeCreatesFolder();
    void failedWriteKeepsOldFile();
    void whereSettingsLive_data();
    void whereSettingsLive();
    void presetUntilPerUserFile();
    void systemFoldersWhateverTheRights();

private:
    // Valid only once init has made the folder, and different for each test row.
    QString settingsPath() const { return m_dir->filePath(QStringLiteral("Setting.xml")); }
    void writeRaw(const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettings::initTestCase()
{
    // Redirects the standard folders to test locations, so the lookup without an explicit per-user
    // folder at the end does not point into the real user's configuration.
    QStandardPaths::setTestModeEnabled(true);
}

void TestSettings::init()
{
    // Qt Test calls init before each test function and each data row. Assigning the new folder
    // deletes the previous one with its contents, so a row that expects no settings file finds
    // none.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSettings::writeRaw(const QByteArray &bytes)
{
    QFile file(settingsPath());
    // A failed check here leaves only this helper; the calling test goes on, though it is already
    // marked as failed. The file is closed when the helper returns, so the bytes are on disk
    // before they are read.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestSettings::countText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("count"); // nothing for a text that is no number

    // Nothing is kept apart from a count out of range: numbers are pulled into 1 to 10, while a
    // text that is no number gives no count at all.
    const std::optional<int> none;
    QTest::newRow("plain") << "7" << std::optional(7);
    QTest::newRow("white space around") << " \t7\r\n " << std::optional(7);
    // The range is applied after parsing: 25 becomes 10, and both 0 and -3 become 1.
    QTest::newRow("above the range") << "25" << std::optional(10);
    QTest::newRow("zero") << "0" << std::optional(1);
    QTest::newRow("negative") << "-3" << std::optional(1);
    // The fraction is cut off, not rounded: 2.5 gives 2. For 0.5 the whole part is 0, which the
    // lower bound then lifts to 1.
    QTest::newRow("fraction: whole part") << "2.5" << std::optional(2);
    QTest::newRow("fraction just under the top") << "10.9" << std::optional(10);
    QTest::newRow("fraction under one") << "0.5" << std::optional(1);
    QTest::newRow("plus sign") << "+5" << std::optional(5);
    // Far beyond what an int or a 64-bit integer holds; it must end at the top of the range and
    // not wrap round or be refused.
    QTest::newRow("huge") << "99999999999999999999999" << std::optional(10);
    QTest::newRow("letters") << "abc" << none;
    QTest::newRow("digits then letters") << "3x" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blank") << "   " << none;
    // Words that common floating-point parsers accept as values are still no count.
    QTest::newRow("not a number") << "nan" << none;
    QTest::newRow("infinity") << "inf" << none;
    QTest::newRow("decimal comma") << "2,5" << none;
    // Decimal digits of other scripts count by their digit value, also when several stand
    // together, as in the Devanagari 10.
    QTest::newRow("Arabic-Indic digit") << "٣" << std::optional(3);
    QTest::newRow("Persian digit") << "۳" << std::optional(3);
    QTest::newRow("Devanagari digits") << "१०" << std::optional(10);
    QTest::newRow("Myanmar digit") << "၃" << std::optional(3);
    QTest::newRow("Bengali digit with spaces") << " ৩ " << std::optional(3);
    QTest::newRow("full-width digits") << "１０" << std::optional(10);
    QTest::newRow("full-width fraction") << "２.５" << std::optional(2);
    // This digit takes two UTF-16 units in a QString, so code that looks at one QChar at a time
    // would not see a digit.
    QTest::newRow("digit beyond the BMP") << QStringLiteral("\U0001D7D5") << std::optional(7);
    QTest::newRow("digit and letter of another script") << "٣x" << none;
    // The character has the numeric value 3 in Unicode but is a letter-like number, not a decimal
    // digit.
    QTest::newRow("Roman numeral is no digit") << "Ⅲ" << none;
}

// The count boxes' one rule, for typed text and for the texts of the settings file alike.
void TestSettings::countText()
{
    QFETCH(QString, text);
    QFETCH(std::optional<int>, count);
    QCOMPARE(parseCount(text), count);
}

// The rows fix the file byte for byte, white space included. In the row of characters XML cannot
// hold, the literals are split because a hex escape would otherwise swallow the digit after it;
// what remains of the two texts is 12 and 5.
void TestSettings::writtenBytes_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("3 and 4: 103 bytes") << "3"
                                        << "4" << layout34;
    QTest::newRow("10 and 10")
        << "10"
        << "10"
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<division>\r\n\t<width>10</width>"
               "\r\n\t<height>10</height>\r\n</division>");
    // An empty text gives a self-closing tag with a space before the slash, not an opening and a
    // closing tag.
    QTest::newRow("emptied controls")
        << ""
        << ""
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<division>\r\n\t<width />\r\n"
                      "\t<height />\r\n</division>");
    // Ampersand and both angle brackets are escaped; quotation marks need no escape in element
    // text and stay as they are.
    QTest::newRow("markup escaped")
        << "a&b<c>d"
        << "\"'"
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<division>\r\n"
               "\t<width>a&amp;b&lt;c&gt;d</width>\r\n\t<height>\"'</height>\r\n</division>");
    // XML 1.0 cannot carry these at all, not even as references: they are left out.
    QTest::newRow("characters XML cannot hold")
        << QStringLiteral("1\x01"
                          "2\x1f")
            + QChar(0xd800)
        << QStringLiteral("\xfffe"
                          "5")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<division>\r\n"
                      "\t<width>12</width>\r\n\t<height>5</height>\r\n</division>");
    // The full-width digit is stored as typed, in three bytes, and not turned into an ASCII 3; the
    // emoji, a surrogate pair in the QString, becomes one four-byte sequence.
    QTest::newRow("non-ASCII as UTF-8")
        << QStringLiteral("３") << QStringLiteral("😀")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<division>\r\n"
                      "\t<width>\xef\xbc\x93</width>\r\n\t<height>\xf0\x9f\x98\x80</height>\r\n"
                      "</division>");
}

void TestSettings::writtenBytes()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QByteArray, bytes);

    // The composed bytes and the bytes on disk are both compared, so a file layer that changed
    // line ends while writing would be caught.
    QCOMPARE(composeSettings(width, height), bytes);
    const FileResult written = writeSettings(realFiles, realFiles, settingsPath(), width, height);
    QVERIFY2(written.ok(), qPrintable(written.reason));
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestSettings::roundTrip_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");

    QTest::newRow("counts") << "3"
                            << "4";
    QTest::newRow("largest") << "10"
                             << "10";
    // An empty text must come back as a text that is present and empty, which is not the same as
    // no width read.
    QTest::newRow("empty width") << ""
                                 << "7";
    QTest::newRow("markup") << "a&b"
                            << "<x>";
    QTest::newRow("spaces kept") << " 2 "
                                 << "\t9";
}

void TestSettings::roundTrip()
{
    QFETCH(QString, width);
    QFETCH(QString, height);

    QVERIFY(writeSettings(realFiles, realFiles, settingsPath(), width, height).ok());
    const SettingsRead read = readSettings(realFiles, settingsPath());
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QVERIFY(read.fileFound);
    // The comparison is with a filled optional, so a value that was not read fails here even when
    // the expected text is empty.
    QCOMPARE(read.width, std::optional(width));
    QCOMPARE(read.height, std::optional(height));
}

void TestSettings::handEditedFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    // Width and height are judged separately from the failure, because a file that breaks after
    // its width still yields that width.
    QTest::addColumn<std::optional<QString>>("width"); // nothing when it was not read
    QTest::addColumn<std::optional<QString>>("height");
    QTest::addColumn<bool>("fails");

    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // Leaves out the XML declaration; the rows that need one put it in front themselves.
    const auto counts = [](const QByteArray &width, const QByteArray &height) {
        return "<division><width>" + width + "</width><height>" + height + "</height></division>";
    };
    const auto text = [](const char *utf8) { return std::optional(QString::fromUtf8(utf8)); };
    const std::optional<QString> none;

    QTest::newRow("as written") << layout34 << text("3") << text("4") << false;
    QTest::newRow("UTF-8 byte-order mark")
        << "\xef\xbb\xbf" + layout34 << text("3") << text("4") << false;
    // The declaration still says utf-8: the byte-order mark decides.
    QTest::newRow("UTF-16 LE") << encoded(layout34, QStringConverter::Utf16LE) << text("3")
                               << text("4") << false;
    QTest::newRow("UTF-16 BE") << encoded(layout34, QStringConverter::Utf16BE) << text("3")
                               << text("4") << false;
    // Four encodings with a byte-order mark are covered; the UTF-32 LE mark begins with the same
    // two bytes as the UTF-16 LE one, so the longer mark has to be recognised too.
    QTest::newRow("UTF-32 LE") << encoded(layout34, QStringConverter::Utf32LE) << text("3")
                               << text("4") << false;
    QTest::newRow("UTF-32 BE") << encoded(layout34, QStringConverter::Utf32BE) << text("3")
                               << text("4") << false;
    QTest::newRow("no declaration") << counts("5", "6") << text("5") << text("6") << false;
    QTest::newRow("LF, indentation, final line end") << declaration
            + "\n<division>\n    <width>2</width>\n        <height>9</height>\n</division>\n"
                                                     << text("2") << text("9") << false;
    QTest::newRow("one line") << declaration + counts("8", "1") << text("8") << text("1") << false;
    // Comments and processing instructions are skipped between elements; a comment inside the
    // width, further down, is a failure.
    QTest::newRow("comments and processing instructions") << declaration
            + "\r\n<!-- counts --><?tool x?>\r\n<division><!-- a -->\r\n<width>4</width><?p?>"
              "<!-- b --><height>5</height></division>" << text("4")
                                                          << text("5") << false;
    // The space inside the second CDATA section is kept, as it would be in plain text.
    QTest::newRow("CDATA") << counts("<![CDATA[8]]>", "<![CDATA[ 3]]>") << text("8") << text(" 3")
                           << false;
    // Decimal 55 is the character 7 and hexadecimal 33 is the character 3.
    QTest::newRow("character references")
        << counts("&#55;", "&#x33;") << text("7") << text("3") << false;
    // The pieces 1 and 0 form the single text 10; taking only the first piece would give 1.
    QTest::newRow("text and CDATA joined")
        << counts("1<![CDATA[0]]>", "2") << text("10") << text("2") << false;
    // An XML reader turns every CR LF into LF.
    QTest::newRow("spaces around the count")
        << counts(" 7 ", "\r\n\t2\r\n") << text(" 7 ") << text("\n\t2\n") << false;
    QTest::newRow("empty-element tags")
        << QByteArray("<division><width /><height/></division>") << text("") << text("") << false;
    QTest::newRow("empty elements") << counts("", "") << text("") << text("") << false;
    QTest::newRow("attributes ignored")
        << QByteArray("<division v=\"2\"><width u=\"x\">6</width><height>2</height></division>")
        << text("6") << text("2") << false;
    QTest::newRow("elements after height ignored")
        << QByteArray("<division><width>3</width><height>4</height><extra>?</extra></division>")
        << text("3") << text("4") << false;
    // Cuts the last three bytes off the closing division tag and adds broken markup. Both values
    // were complete before the damage, so reading succeeds.
    QTest::newRow("damaged end of division")
        << layout34.chopped(3) + "<<&" << text("3") << text("4") << false;
    QTest::newRow("nothing after height")
        << QByteArray("<division><width>3</width><height>4</height>") << text("3") << text("4")
        << false;
    // An entity defined within the file is expanded, so the width reads 8; compare the external
    // entity, which is tested on its own.
    QTest::newRow("internal entity")
        << "<!DOCTYPE division [<!ENTITY n \"8\">]>" + counts("&n;", "2") << text("8") << text("2")
        << false;

    // The order is fixed: width has to come first. With height in its place nothing is read, not
    // even the height.
    QTest::newRow("height first") << QByteArray(
        "<division><height>4</height><width>3</width></division>")
                                  << none << none << true;
    QTest::newRow("missing width")
        << QByteArray("<division><height>4</height></division>") << none << none << true;
    // The width was complete before the missing height was noticed, so it is returned together
    // with the error.
    QTest::newRow("missing height")
        << QByteArray("<division><width>6</width></division>") << text("6") << none << true;
    QTest::newRow("other root") << QByteArray(
        "<settings><width>3</width><height>4</height></settings>")
                                << none << none << true;
    // XML names are case-sensitive.
    QTest::newRow("root name in capitals")
        << QByteArray("<Division><width>3</width><height>4</height></Division>") << none << none
        << true;
    // Only text may stand inside a value, so the nested element fails the height, while the width
    // read before it is kept.
    QTest::newRow("element inside height keeps width")
        << counts("6", "<b>4</b>") << text("6") << none << true;
    QTest::newRow("comment inside width") << counts("<!-- c -->3", "4") << none << none << true;
    QTest::newRow("text before width")
        << QByteArray("<division>x<width>3</width><height>4</height></division>") << none << none
        << true;
    // XML allows the declaration only as the very first thing in the file, so one leading space
    // makes it an error.
    QTest::newRow("declaration not at the start") << " " + layout34 << none << none << true;
    QTest::newRow("undeclared entity") << counts("&n;", "4") << none << none << true;
    // The width line ends at byte 71 and the tab with the opening height tag takes 9 more, so 80
    // bytes stop just before the 4.
    QTest::newRow("cut off inside height") << layout34.left(80) << text("3") << none << true;
    QTest::newRow("empty file") << QByteArray() << none << none << true;
    QTest::newRow("not XML") << QByteArray("width=3\nheight=4\n") << none << none << true;
}

void TestSettings::handEditedFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(std::optional<QString>, width);
    QFETCH(std::optional<QString>, height);
    QFETCH(bool, fails);

    writeRaw(contents);
    const SettingsRead read = readSettings(realFiles, settingsPath());
    // The file counts as found even when it is empty or not XML; a failure shows only in the
    // error.
    QVERIFY(read.fileFound);
    QCOMPARE(!read.error.isEmpty(), fails);
    QCOMPARE(read.width, width);
    QCOMPARE(read.height, height);
}

void TestSettings::valuesAreNotTrimmed()
{
    // Spaces are dropped only later, by parseCount, so what was typed comes back unchanged.
    writeRaw("<division><width> 7 </width><height>a&amp;b</height></division>");
    const SettingsRead read = readSettings(realFiles, settingsPath());
    QCOMPARE(read.width, std::optional(QStringLiteral(" 7 ")));
    QCOMPARE(read.height, std::optional(QStringLiteral("a&b")));
}

void TestSettings::externalEntityIsNotFetched()
{
    // The file really exists and holds a 9, so a reader that fetched it would return 9. An
    // unreachable target would give an empty width either way and prove nothing.
    const QString nine = m_dir->filePath(QStringLiteral("nine.txt"));
    QFile file(nine);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("9");
    file.close();
    writeRaw("<!DOCTYPE division [<!ENTITY e SYSTEM \"" + QUrl::fromLocalFile(nine).toEncoded()
             + "\">]><division><width>&e;</width><height>4</height></division>");
    const SettingsRead read = readSettings(realFiles, settingsPath());
    // The reference yields an empty text and reading goes on to the height.
    QCOMPARE(read.width, std::optional(QString()));
    QCOMPARE(read.height, std::optional(QStringLiteral("4")));
}

void TestSettings::missingFileIsNoFailure()
{
    // Nothing was written in this row's new folder. A first start looks like this, so it gives no
    // values and no error, unlike a file that exists but cannot be read.
    const SettingsRead read = readSettings(realFiles, settingsPath());
    QVERIFY(!read.fileFound);
    QVERIFY(!read.width);
    QVERIFY(!read.height);
    QVERIFY(read.error.isEmpty());
}

void TestSettings::unreadableFileFails()
{
    // A folder with the settings file's name exists but cannot be read as a file, even by root, so
    // taking away read rights is not needed.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Setting.xml")));
    const SettingsRead read = readSettings(realFiles, settingsPath());
    QVERIFY(read.fileFound);
    QVERIFY(!read.width);
    QVERIFY(!read.error.isEmpty());
}

void TestSettings::writeCreatesFolder()
{
    // Two folder levels are missing, config and morvane inside it, and both must be made before
    // the write can succeed.
    const QString path = m_dir->filePath(QStringLiteral("config/morvane/Setting.xml"));
    QVERIFY(
        writeSettings(realFiles, realFiles, path, QStringLiteral("3"), QStringLiteral("4")).ok());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), layout34);
}

void TestSettings::failedWriteKeepsOldFile()
{
    // A name so long that no file can be made beside it: the new text cannot be written
    // anywhere, whatever rights the test runs with.
    const QString path = m_dir->filePath(QString(250, u's'));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(layout34);
    old.close();

    const FileResult written
        = writeSettings(realFiles, realFiles, path, QStringLiteral("9"), QStringLiteral("9"));
    QVERIFY(!written.ok());
    QVERIFY(!written.reason.isEmpty());
    // The file is reopened only after the failed write, so this reads what is on disk then: the
    // old text, whole.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), layout34);
    // Hidden files are counted as well, so a temporary file left behind by the failed write would
    // make this 2.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestSettings::whereSettingsLive_data()
{
    QTest::addColumn<bool>("besideExists");
    QTest::addColumn<bool>("perUserExists");
    // Paths relative to the row's temporary folder, which is not known yet while the table is
    // built.
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<bool>("readBeside");
    QTest::addColumn<bool>("writeBeside");

    const QStringList none;
    const QStringList file {QStringLiteral("bin/Setting.xml")};
    const QStringList folder {QStringLiteral("bin")};
    // In these rows the file beside the program is both read and written as long as writing there
    // is allowed. The per-user file takes over writing once that is refused, and reading only if
    // it already exists.
    QTest::newRow("own folder, first start") << false << false << none << true << true;
    QTest::newRow("own folder, file written before") << true << false << none << true << true;
    // Another, installed copy's per-user file is not this copy's.
    QTest::newRow("own folder beside a per-user file") << true << true << none << true << true;
    // Reading and writing part here: the preset is read, but changes go to the per-user file.
    QTest::newRow("read-only preset, no per-user file yet")
        << true << false << file << true << false;
    QTest::newRow("read-only preset and a per-user file") << true << true << file << false << false;
    // The place beside the program is read although no file is there, which readSettings reports
    // as a missing file and not as a failure.
    QTest::newRow("read-only folder, first start") << false << false << folder << true << false;
    // Only the folder is refused here, not the file in it, and that alone sends writing to the
    // per-user file.
    QTest::newRow("read-only folder with a preset") << true << false << folder << true << false;
    QTest::newRow("read-only folder and a per-user file")
        << true << true << folder << false << false;
}

void TestSettings::whereSettingsLive()
{
    QFETCH(bool, besideExists);
    QFETCH(bool, perUserExists);
    QFETCH(QStringList, refused);
    QFETCH(bool, readBeside);
    QFETCH(bool, writeBeside);

    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("config")));
    const QString beside = root.filePath(QStringLiteral("bin/Setting.xml"));
    const QString perUser = root.filePath(QStringLiteral("config/Setting.xml"));
    if (besideExists)
        QVERIFY(
            writeSettings(realFiles, realFiles, beside, QStringLiteral("3"), QStringLiteral("4"))
                .ok());
    if (perUserExists)
        QVERIFY(
            writeSettings(realFiles, realFiles, perUser, QStringLiteral("5"), QStringLiteral("6"))
                .ok());
    FakeWriteAccess access;
    // The fake only answers the question of rights; the files themselves stay writable, so the
    // outcome is the same for root and for an ordinary user.
    for (const QString &path : refused)
        access.refused.append(root.filePath(path));

    const SettingsFiles files = settingsFiles(realFiles, root.filePath(QStringLiteral("bin")),
                                              root.filePath(QStringLiteral("config")), access);
    // Only the chosen paths are compared; the counts in the two files play no part.
    QCOMPARE(files.read, readBeside ? beside : perUser);
    QCOMPARE(files.write, writeBeside ? beside : perUser);
}

// An administrator's read-only preset gives the first start its counts; from the first close on
// the user's own file keeps what the user last saw, and a later change to the preset no longer
// reaches this user.
void TestSettings::presetUntilPerUserFile()
{
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    const QString program = root.filePath(QStringLiteral("bin"));
    const QString perUserFolder = root.filePath(QStringLiteral("config/morvane"));
    const QString preset = root.filePath(QStringLiteral("bin/Setting.xml"));
    QVERIFY(
        writeSettings(realFiles, realFiles, preset, QStringLiteral("3"), QStringLiteral("4")).ok());
    FakeWriteAccess access;
    // Refuses the preset in the lookup only. The test can therefore still rewrite the file below,
    // as an administrator would.
    access.refused = {preset};

    // The first start: no per-user file exists, so read points to the preset and write to a
    // per-user folder that the write below has to create.
    SettingsFiles files = settingsFiles(realFiles, program, perUserFolder, access);
    SettingsRead read = readSettings(realFiles, files.read);
    QCOMPARE(read.width, std::optional(QStringLiteral("3")));
    QCOMPARE(read.height, std::optional(QStringLiteral("4")));
    QVERIFY(
        writeSettings(realFiles, realFiles, files.write, QStringLiteral("7"), QStringLiteral("2"))
            .ok());

    QVERIFY(
        writeSettings(realFiles, realFiles, preset, QStringLiteral("9"), QStringLiteral("9")).ok());
    // The files must be looked up again, because the earlier answer still names the preset for
    // reading. Now that the per-user file exists, its 7 and 2 are read and not the preset's new 9
    // and 9.
    files = settingsFiles(realFiles, program, perUserFolder, access);
    read = readSettings(realFiles, files.read);
    QCOMPARE(read.width, std::optional(QStringLiteral("7")));
    QCOMPARE(read.height, std::optional(QStringLiteral("2")));
    // From here on one file serves for both reading and writing.
    QCOMPARE(files.write, files.read);
    QCOMPARE(QFileInfo(files.write).absolutePath(), perUserFolder);
}

// Folders no user may write beside the program, also when the kernel would let this one (root):
// an installed copy under /usr, and a program "folder" that is a regular file.
void TestSettings::systemFoldersWhateverTheRights()
{
    const QString perUserFolder = m_dir->filePath(QStringLiteral("config"));
    const QString perUser = QDir(perUserFolder).filePath(QStringLiteral("Setting.xml"));
    // No path is refused, so the per-user result for the folders under /usr comes from their
    // location and not from the rights reported.
    const FakeWriteAccess grantsAll;
    QCOMPARE(settingsFiles(realFiles, QStringLiteral("/usr/bin"), perUserFolder, grantsAll).write,
             perUser);
    QCOMPARE(
        settingsFiles(realFiles, QStringLiteral("/usr/local/bin"), perUserFolder, grantsAll).write,
        perUser);

    const QString notAFolder = m_dir->filePath(QStringLiteral("program"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // RealWriteAccess asks the real file system here: a regular file cannot hold a settings file,
    // and neither can the folder below that does not exist.
    QCOMPARE(settingsFiles(realFiles, notAFolder, perUserFolder, RealWriteAccess()).write, perUser);
    QCOMPARE(settingsFiles(realFiles, m_dir->filePath(QStringLiteral("missing")), perUserFolder,
                           RealWriteAccess())
                 .write,
             perUser);
    // The counterpart to the refusals: an existing, writable folder outside the system's own keeps
    // the settings beside the program.
    QCOMPARE(settingsFiles(realFiles, m_dir->path(), perUserFolder, RealWriteAccess()).write,
             settingsPath());

    // The program's own per-user folder is ~/.config/morvane.
    QCOMPARE(settingsFiles(realFiles, QStringLiteral("/usr/bin")).write,
             QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                 .filePath(QStringLiteral("morvane/Setting.xml")));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
