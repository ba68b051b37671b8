/*
 * Runs the main window and its about dialog under Qt Test: pictures, settings and tiles are real
 * files in a temporary folder, while message boxes, the desktop and background work are fakes
 * whose records the tests read. init() makes a fresh folder and resets the fakes, makeWindow()
 * builds a window on them, and cleanup() restores the working directory before the folder goes.
 * Tests find controls by object name and send keys and drops to the native window, so the window
 * has to be shown, and for keys also active, first. What a fake is to answer has to be set before
 * the input that asks for it.
 */
#include "desktop.h"
#include "fakebackgroundwork.h"
#include "fakedesktop.h"
#include "fakedialogs.h"
#include "fakedurablefiles.h"
#include "form1.h"
#include "formversion.h"
#include "imagecodec.h"
#include "settings.h"
#include "terminationwatcher.h"
#include "texts.h"
#include "tileoptionsdialog.h"
#include "tileoptionsfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <csignal>
#include <memory>

using namespace morvane;

namespace {

// Settings files the tests prepare and read back themselves.
RealFileSystem realFiles;

// A white picture, so that any dark pixel of the preview is a grid line.
QString writeWhitePicture(const QString &path, int width, int height)
{
    // A QImage made from a size holds uninitialised pixels, so the fill has to come before
    // anything reads them. The format saved follows the extension of the path.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.save(path);
    return path;
}

// Renders the widget off the screen and stops at the first pixel whose grey value is below 64.
// White is 255, so smoothing a white picture to the preview's size does not count as a line.
bool hasDarkPixel(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) < 64)
                return true;
        }
    }
    return false;
}

// A file that cannot be opened gives an empty array, so a comparison with expected contents fails
// by itself and needs no separate check that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Delivers a drag of `files` and its drop to the window at `widget`'s centre, the way the
// platform does: the window finds which widget takes it.
void dropFiles(QWidget *window, QWidget *widget, const QStringList &files)
{
    // Both events below keep a pointer to this data rather than a copy, so it has to live until
    // the drop has been delivered.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    // File managers offer the paths as text too, which a text box would take.
    data.setText(files.join(QLatin1Char('\n')));
    // The events go to the window, so the widget's centre is turned into window coordinates. The
    // widget has to be the window itself or lie inside it.
    const QPointF position = widget->mapTo(window, widget->rect().center());
    QDragEnterEvent enter(position.toPoint(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // The native window exists once the widget has been shown. The enter has to come before the
    // drop: it settles which widget takes the drag, and the drop is passed to that one.
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    QDropEvent drop(position, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &drop);
}

// Types `text` into the widget with the focus as a keyboard of that script does: one key event
// carrying each character.
void typeText(const QString &text)
{
    // The key code says nothing here; a text box takes the character from the event's text. The
    // focus widget is looked up for each event, so some widget must hold the focus throughout.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(QApplication::focusWidget(), &release);
    }
}

// What a Japanese input method hands over once the user confirms what was typed.
void commitText(const QString &text)
{
    // The text arrives whole and without any key event, so it takes a different path into the box
    // than typeText().
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
}

// Rests the pointer on the preview over the picture's pixel `pixel`, as far as the preview's
// scale lets it, and returns the tooltip shown; empty when none is.
QString tipOver(QWidget *preview, QSize picture, QPoint pixel)
{
    // Repeats the preview's placing: the picture keeps its proportions and sits in the middle. In
    // a preview of 200 x 100 a picture of 50 x 40 would be 125 x 100 with its corner at (37, 0);
    // the middle of pixel (25, 20) then falls at (37 + 63, 51). Adding half a pixel keeps the
    // point off the border between two pixels.
    const QSize fitted = picture.scaled(preview->size(), Qt::KeepAspectRatio);
    const QPoint origin((preview->width() - fitted.width()) / 2,
                        (preview->height() - fitted.height()) / 2);
    const QPoint position = origin
        + QPoint(int((pixel.x() + 0.5) * fitted.width() / picture.width()),
                 int((pixel.y() + 0.5) * fitted.height() / picture.height()));
    // Sending the help event directly avoids moving the real pointer and waiting for the tooltip
    // delay.
    QHelpEvent help(QEvent::ToolTip, position, preview->mapToGlobal(position));
    QCoreApplication::sendEvent(preview, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

// Qt Test calls the private slots as tests, and a slot with a matching _data slot once per row of
// its table. init() and cleanup() run around each such call, so rows do not share files or dialog
// records. The fakes are members because a test changes them while its window is using them.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void layoutFitsTheFont();
    void layoutFollowsTheFontCell();
    void hiddenMenu();
    void commandLinePicture();
    void commandLinePictureFails();
    void startCounts_data();
    void startCounts();
    void tabOrder();
    void enterBeforeLoad();
    void enterSplits_data();
    void enterSplits();
    void pictureNameMakesNoFolder_data();
    void pictureNameMakesNoFolder();
    void typedCount_data();
    void typedCount();
    void ctrlO();
    void altKeysOpenNoMenu();
    void dropOverControl_data();
    void dropOverControl();
    void dragWithoutFilesRefused();
    void closeWritesSettings();
    void closeWritesTypedText();
    void desktopLanguages_data();
    void desktopLanguages();
    void previewNamesTiles();
    void exitCommand();
    void terminationSignal();
    void aboutDialog();
    void aboutFromMenu();
    void webAddresses_data();
    void webAddresses();
    void stoppedLoadKeepsTheWindow_data();
    void stoppedLoadKeepsTheWindow();
    void inputWaitsForTheWork();
    void tileOptionsCutTheTiles_data();
    void tileOptionsCutTheTiles();
    void folderSplitFromTheWindow();

private:
    // The default list holds just the program's name, which is a start without a picture.
    std::unique_ptr<Form1> makeWindow(const QStringList &arguments = {QStringLiteral("morvane")});
    // Needed by tests that press keys or look at the focus. A failed check in here is recorded but
    // returns from this helper alone, not from the test that called it.
    void showAndActivate(Form1 &window);

    template<typename T> T *child(Form1 &window, const char *name)
    {
        // The names are decoded as UTF-8 because the menu items have Japanese object names. The
        // result is null when no child has both the name and the type T.
        return window.findChild<T *>(QString::fromUtf8(name));
    }

    // Held by pointer so that init() can make a new folder for a test and cleanup() can delete it
    // with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDirectory;
    QString m_settingsPath;
    FakeDialogs m_dialogs;
    FakeDurableFiles m_files;
    RealImageCodec m_codec;
    FakeDesktop m_desktop;
    // Lets a test stop work at a chosen point through stopWhenDone, or act in the middle of it
    // through onReport; labels and stops record what was run and stopped.
    FakeBackgroundWork m_work;
};

void TestForm1::init()
{
    // Remembered before a test loads a picture, since a load changes the working directory.
    m_startDirectory = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Just the path is set. Without a file written by the test, the window starts with both counts
    // at 1.
    m_settingsPath = m_dir->filePath(QStringLiteral("Setting.xml"));
    // Assigning new objects drops the recorded boxes, the chosen files and any callback left by
    // the test before. Such a callback would refer to local variables that are gone.
    m_dialogs = FakeDialogs();
    m_desktop.opened.clear();
    m_work = FakeBackgroundWork();
}

void TestForm1::cleanup()
{
    // Loading a picture moves the working directory to its folder.
    QDir::setCurrent(m_startDirectory);
    // Deleted after the working directory has moved away, so the process does not end up in a
    // folder that no longer exists.
    m_dir.reset();
}

// Both settings paths name the same file, so what one window writes on closing is what the next
// one reads. The window uses the test's own fakes: answers set after this call still reach it, and
// it must not outlive them.
std::unique_ptr<Form1> TestForm1::makeWindow(const QStringList &arguments)
{
    return std::make_unique<Form1>(m_dialogs, m_files.roles(), m_codec, m_desktop, m_work,
                                   SettingsFiles {m_settingsPath, m_settingsPath}, arguments);
}

void TestForm1::showAndActivate(Form1 &window)
{
    window.show();
    window.activateWindow();
    // Activation is up to the window system and takes time; keys sent before it could find no
    // focus widget.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The state of an empty window started without settings: the captions are enabled, and whatever
// needs a picture is disabled. The counts are compared as text, hence the "1" in quotes.
void TestForm1::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("column caption") << "label1" << texts::columnsLabel << true;
    QTest::newRow("row caption") << "label2" << texts::rowsLabel << true;
    QTest::newRow("folder caption") << "label3" << texts::folderLabel << true;
    QTest::newRow("split button") << "button1" << texts::splitButton << false;
    QTest::newRow("folder box") << "textBox1" << QString() << false;
    QTest::newRow("column count") << "numericUpDown1"
                                  << "1" << false;
    QTest::newRow("row count") << "numericUpDown2"
                               << "1" << false;
}

void TestForm1::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    auto window = makeWindow();
    window->show();
    // Looked up as a plain QWidget because the rows cover four kinds of control; the casts below
    // then pick the property that holds the text.
    QWidget *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->isEnabled(), enabled);
    QVERIFY(control->isVisible());
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        QCOMPARE(edit->text(), text);
    else if (auto *count = qobject_cast<QSpinBox *>(control)) {
        // The range of 1 to 10 is what makes a typed 25 come out as 10 in the tests further down.
        QCOMPARE(count->text(), text);
        QCOMPARE(count->minimum(), 1);
        QCOMPARE(count->maximum(), 10);
    } else
        QFAIL("unexpected kind of control");

    QCOMPARE(window->objectName(), QStringLiteral("Form1"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Morvane"));
    // Qt falls back to the application name when no display name is set, so equality means that no
    // second name is added to the window's title.
    QVERIFY(QApplication::applicationDisplayName() == QCoreApplication::applicationName());
    // Equal limits are how a fixed size shows from outside.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window->acceptDrops());
    QVERIFY(!child<QWidget>(*window, "pictureBox1")->accessibleName().isEmpty());
    // The buddy is the control that a caption's mnemonic moves the focus to, and what screen
    // readers take the caption to describe.
    QCOMPARE(child<QLabel>(*window, "label1")->buddy(), child<QWidget>(*window, "numericUpDown1"));
    QCOMPARE(child<QLabel>(*window, "label2")->buddy(), child<QWidget>(*window, "numericUpDown2"));
    QCOMPARE(child<QLabel>(*window, "label3")->buddy(), child<QWidget>(*window, "textBox1"));
}

// Checks the layout without fixed numbers, so it holds for whatever font the machine has: controls
// stay inside the window, do not overlap, and captions are not cut off.
void TestForm1::layoutFitsTheFont()
{
    auto window = makeWindow();
    window->show();
    const QStringList names = {"pictureBox1", "numericUpDown1", "numericUpDown2", "label1",
                               "label2",      "button1",        "label3",         "textBox1"};
    QList<QRect> placed;
    for (const QString &name : names) {
        const QWidget *control = window->findChild<QWidget *>(name);
        QVERIFY(control);
        const QRect area = control->geometry();
        QVERIFY2(window->rect().contains(area), qPrintable(name));
        // Comparing each control with those placed before it covers every pair once. Rectangles
        // that merely touch do not intersect and pass.
        for (const QRect &other : std::as_const(placed))
            QVERIFY2(!other.intersects(area), qPrintable(name));
        placed.append(area);
        // A caption shows its whole text.
        if (const auto *label = qobject_cast<const QLabel *>(control))
            QVERIFY2(area.width() >= label->sizeHint().width(), qPrintable(name));
    }
}

// The layout is given for a 6 x 12 pixel character cell and grows with the font's own cell.
void TestForm1::layoutFollowsTheFontCell()
{
    // The numbers below hold for this font at this size. Its metrics are checked first, so a
    // missing font fails there and not as a puzzling layout error.
    QFont font(QStringLiteral("IPAexGothic"));
    font.setPixelSize(16);
    const QFontMetricsF metrics(font);
    // The font's cell, 9.46 x 17.22: the layout's x grow by 1.5768, its y by 1.4349.
    QCOMPARE(metrics.horizontalAdvance(
                 QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
             491.953125);
    // The advance is over 52 letters: 491.953125 / 52 = 9.4607, and over the 6 of the base cell
    // that is 1.5768. The height gives 17.21875 / 12 = 1.4349. A width of 394 thus becomes 621.3,
    // rounded to 621, and a height of 268 becomes 384.6, rounded to 385.
    QCOMPARE(metrics.height(), 17.21875);
    const QFont before = QApplication::font();
    // Set for the whole application before either window is built, since both take their layout
    // from it.
    QApplication::setFont(font);
    // Runs on an early return too, so a failed comparison does not leave the font behind for later
    // tests.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });

    auto window = makeWindow();
    // 394 x 268 and the split button's 75 x 23 at (307, 233), each rounded to the pixel.
    QCOMPARE(window->size(), QSize(621, 385));
    // Position and size are scaled and rounded on their own: 307 x 1.5768 = 484.1, 233 x 1.4349 =
    // 334.3, 75 x 1.5768 = 118.3 and 23 x 1.4349 = 33.0.
    QCOMPARE(child<QWidget>(*window, "button1")->geometry(), QRect(484, 334, 118, 33));
    FormVersion about(m_desktop, m_dialogs);
    // 274 x 88 and its button's 75 x 23 at (187, 57).
    QCOMPARE(about.size(), QSize(432, 126));
    QCOMPARE(about.findChild<QWidget *>(QStringLiteral("button1"))->geometry(),
             QRect(295, 82, 118, 33));
}

// The bar stays out of sight, but its menus and actions exist and keep their order; other tests
// reach the commands through them by shortcut or trigger().
void TestForm1::hiddenMenu()
{
    auto window = makeWindow();
    window->show();
    auto *bar = child<QMenuBar>(*window, "menuStrip1");
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    auto *file = child<QMenu>(*window, "ファイルFToolStripMenuItem");
    auto *help = child<QMenu>(*window, "ヘルプHToolStripMenuItem");
    QVERIFY(file && help);
    QCOMPARE(file->title(), texts::fileMenu);
    QCOMPARE(help->title(), texts::helpMenu);
    auto *open = child<QAction>(*window, "開くOToolStripMenuItem");
    auto *exit = child<QAction>(*window, "終了XToolStripMenuItem");
    auto *about = child<QAction>(*window, "バージョン情報AToolStripMenuItem");
    auto *separator = child<QAction>(*window, "toolStripSeparator1");
    QVERIFY(open && exit && about && separator);
    // Comparing the pointers found by name fixes both the order and that the separator stands
    // between the two commands.
    QCOMPARE(file->actions(), (QList<QAction *> {open, separator, exit}));
    QCOMPARE(help->actions(), QList<QAction *> {about});
    QCOMPARE(open->text(), texts::openItem);
    QCOMPARE(exit->text(), texts::exitItem);
    QCOMPARE(about->text(), texts::aboutItem);
    QCOMPARE(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QVERIFY(exit->shortcut().isEmpty());
    QVERIFY(about->shortcut().isEmpty());
    // An action without an icon would give a null image here, whose size is 0 x 0.
    const QImage icon = open->icon().pixmap(16, 16).toImage();
    QCOMPARE(icon.size(), QSize(16, 16));
    QVERIFY(icon.hasAlphaChannel());
}

void TestForm1::commandLinePicture()
{
    // Counts in the settings file are not read when a picture comes on the command line.
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("2"))
                .ok());
    // Two dots in the name show that the folder box drops just the last extension: photo.old.png
    // gives photo.old.
    const QString picture
        = writeWhitePicture(m_dir->filePath(QStringLiteral("photo.old.png")), 200, 100);
    auto window = makeWindow({QStringLiteral("/usr/bin/morvane"), picture});
    window->show();

    for (const char *name : {"numericUpDown1", "numericUpDown2", "button1", "textBox1"})
        QVERIFY2(child<QWidget>(*window, name)->isEnabled(), name);
    QCOMPARE(child<QSpinBox>(*window, "numericUpDown1")->value(), 1);
    QCOMPARE(child<QSpinBox>(*window, "numericUpDown2")->value(), 1);
    QCOMPARE(child<QLineEdit>(*window, "textBox1")->text(), QStringLiteral("photo.old"));
    // One column and one row have no line between tiles, so the white picture stays white.
    QVERIFY(!hasDarkPixel(child<QWidget>(*window, "pictureBox1")));
    QVERIFY(m_dialogs.boxes.isEmpty());

    window->close();
    // The file held 3 and 2 until now; closing replaces them with the counts on show, although
    // they were not read at the start.
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("1"), QStringLiteral("1")));
}

void TestForm1::commandLinePictureFails()
{
    // The message, then the start goes on as without a picture: the settings are read.
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("2"))
                .ok());
    const QString broken = m_dir->filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The extension is that of a picture but the contents are not, so the failure comes from
    // decoding and not from the name.
    file.write("not a picture");
    file.close();
    auto window = makeWindow({QStringLiteral("morvane"), broken});
    window->show();

    QCOMPARE(m_dialogs.boxes.size(), 1);
    // Just the beginning is compared, which leaves the rest of the message free to name the file
    // and the reason.
    QVERIFY(m_dialogs.boxes.first().text.startsWith(texts::openFailed));
    QCOMPARE(child<QSpinBox>(*window, "numericUpDown1")->value(), 3);
    QCOMPARE(child<QSpinBox>(*window, "numericUpDown2")->value(), 2);
    QVERIFY(!child<QWidget>(*window, "button1")->isEnabled());
    QVERIFY(child<QLineEdit>(*window, "textBox1")->text().isEmpty());
}

// An empty array in the first column means that no file is written, which is a normal start and
// gives no warning. A file that cannot be read gives a warning and both counts at 1.
void TestForm1::startCounts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("complains");

    QTest::newRow("3 and 2") << composeSettings(QStringLiteral("3"), QStringLiteral("2")) << 3 << 2
                             << false;
    // The texts are confirmed by the boxes' rule, whose cases the settings test lists.
    QTest::newRow("25 and letters, as the boxes confirm them")
        << composeSettings(QStringLiteral("25"), QStringLiteral("abc")) << 10 << 1 << false;
    // The reader needs width before height. Neither value is taken from such a file, so the rows
    // stay at 1 even though the height of 2 came first.
    QTest::newRow("height first: the window still opens")
        << QByteArray("<division><height>2</height><width>3</width></division>") << 1 << 1 << true;
    QTest::newRow("no file") << QByteArray() << 1 << 1 << false;
}

void TestForm1::startCounts()
{
    QFETCH(QByteArray, file);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, complains);

    if (!file.isEmpty()) {
        QFile settings(m_settingsPath);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(file);
    }
    // Has to be announced before the window is built, because the file is read during
    // construction. An announced warning that does not come fails the test, so this also proves
    // that it is given. The text serves as a regular expression.
    if (complains)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(texts::settingsNotRead));
    auto window = makeWindow();
    window->show();
    auto *count1 = child<QSpinBox>(*window, "numericUpDown1");
    auto *count2 = child<QSpinBox>(*window, "numericUpDown2");
    QCOMPARE(count1->value(), columns);
    QCOMPARE(count2->value(), rows);
    // Value and text are checked apart, since a box can show text that differs from the value it
    // holds.
    QCOMPARE(count1->text(), QString::number(columns));
    QCOMPARE(count2->text(), QString::number(rows));
    QVERIFY(!count1->isEnabled());
    QVERIFY(!count2->isEnabled());
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestForm1::tabOrder()
{
    // Tab skips disabled controls, so a picture has to be loaded for all four to take part.
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 40, 20);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    showAndActivate(*window);
    const QList<QWidget *> order
        = {child<QWidget>(*window, "numericUpDown1"), child<QWidget>(*window, "numericUpDown2"),
           child<QWidget>(*window, "button1"), child<QWidget>(*window, "textBox1")};
    // The window opens on the first count; Tab goes round the four controls.
    for (int i = 0; i < order.size() * 2; ++i) {
        // Two rounds: steps 0 to 3 visit the four controls, and step 4 expects the first count
        // again, which shows that Tab wraps round.
        QWidget *expected = order.at(i % order.size());
        QWidget *focus = QApplication::focusWidget();
        // A count box may have the focus on the text box inside it, so a child of the expected
        // control counts as well.
        QVERIFY2(focus == expected || expected->isAncestorOf(focus),
                 qPrintable(QString::number(i)));
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    }
}

// With no picture there is nothing to split, so both Enter keys have to pass without a message.
// The untouched cursor shows that no work was begun at all.
void TestForm1::enterBeforeLoad()
{
    auto window = makeWindow();
    showAndActivate(*window);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    QTest::keyClick(window->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(m_dialogs.boxes.isEmpty());
    QVERIFY(m_dialogs.cursorChanges.isEmpty());
}

// A control with the focus sees Return first and could use it up, so each control that takes text
// has a row. The keypad's Enter is a separate key code and comes with its own modifier.
void TestForm1::enterSplits_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");

    QTest::newRow("Return in the column count") << "numericUpDown1" << int(Qt::Key_Return);
    QTest::newRow("Return in the row count") << "numericUpDown2" << int(Qt::Key_Return);
    QTest::newRow("Return in the folder box") << "textBox1" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the folder box") << "textBox1" << int(Qt::Key_Enter);
}

void TestForm1::enterSplits()
{
    QFETCH(QString, focus);
    QFETCH(int, key);

    const QString picture
        = writeWhitePicture(m_dir->filePath(QStringLiteral("white.png")), 200, 100);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    showAndActivate(*window);
    auto *count1 = child<QSpinBox>(*window, "numericUpDown1");
    // Typed but not confirmed: the split confirms it first, and uses what the user sees.
    count1->setFocus();
    // Selecting everything first makes the typed text replace the old count instead of being added
    // to it.
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25"));
    // While typing, the value stays as it was; it changes when the text is confirmed.
    QCOMPARE(count1->value(), 1);
    // For the first row this changes nothing, so Return itself has to confirm the 25. In the other
    // rows leaving the box has already done it.
    window->findChild<QWidget *>(focus)->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(count1->value(), 10);
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes.first().kind, FakeDialogs::Box::Message);
    QCOMPARE(m_dialogs.boxes.first().text, texts::splitDone);
    QCOMPARE(m_dialogs.boxes.first().caption, texts::caption);
    QDir tiles(m_dir->filePath(QStringLiteral("white")));
    // Ten columns of a picture 200 wide give ten tiles of 20 px. The numbers are padded to the
    // width of the largest, hence _01 up to _10.
    QCOMPARE(tiles.entryList(QDir::Files).size(), 10);
    QVERIFY(tiles.exists(QStringLiteral("white_01.png")));
    QVERIFY(tiles.exists(QStringLiteral("white_10.png")));
}

// Taking .png off these names leaves nothing, one dot and two dots. As a folder, one dot is the
// picture's own and two dots the one above it.
void TestForm1::pictureNameMakesNoFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("nothing before the extension") << ".png";
    QTest::newRow("a dot, the picture's own folder") << "..png";
    QTest::newRow("two dots, the folder above") << "...png";
}

// The folder box starts empty rather than naming the picture's own folder or the one above; the
// split says why and writes nothing, and a folder the user types in is theirs.
void TestForm1::pictureNameMakesNoFolder()
{
    QFETCH(QString, name);

    // A folder of its own for the picture keeps the folder above inside the temporary one, so
    // tiles written there by mistake would be found.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("pictures")));
    const QString picture
        = writeWhitePicture(m_dir->filePath(QStringLiteral("pictures/") + name), 200, 100);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    window->show();
    auto *folder = child<QLineEdit>(*window, "textBox1");
    QVERIFY(folder->text().isEmpty());

    child<QPushButton>(*window, "button1")->click();
    QCOMPARE(m_dialogs.boxes.size(), 1);
    QCOMPARE(m_dialogs.boxes.first().kind, FakeDialogs::Box::Error);
    QCOMPARE(m_dialogs.boxes.first().text,
             texts::failure(texts::splitFailed, picture, texts::noFolderFromPictureName));
    // The picture's name starts with a dot in all three rows, so without Hidden the listing would
    // miss it, and any tile named the same way. The entries for the folder itself and its parent
    // are left out.
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(m_dir->path()).entryList(all), QStringList {QStringLiteral("pictures")});
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("pictures"))).entryList(all), QStringList {name});

    // A relative name is taken from the picture's folder, so the tile lands in pictures/tiles. For
    // ..png the tile is called ._1.png: the name without its extension, then the number.
    folder->setText(QStringLiteral("tiles"));
    child<QPushButton>(*window, "button1")->click();
    QCOMPARE(m_dialogs.boxes.size(), 2);
    QCOMPARE(m_dialogs.boxes.last().text, texts::splitDone);
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("pictures/tiles/")) + name.chopped(4)
                              + QStringLiteral("_1.png")));
}

// The count is 3 before the typing, so the rows that keep it expect 3. 25 goes to the maximum of
// 10.
void TestForm1::typedCount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("confirmed");

    // A number, no number, and a box emptied: the rule's other cases are the settings test's.
    QTest::newRow("25 gives 10") << "25" << 10;
    QTest::newRow("letters keep the count") << "ab" << 3;
    QTest::newRow("empty keeps the count") << "" << 3;
}

void TestForm1::typedCount()
{
    QFETCH(QString, typed);
    QFETCH(int, confirmed);

    // The picture is dropped later instead of being given on the command line, because the
    // settings are not read in that case and the count would start at 1, not 3.
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("1"))
                .ok());
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 200, 100);
    auto window = makeWindow();
    showAndActivate(*window);
    dropFiles(window.get(), window.get(), {picture});
    auto *count1 = child<QSpinBox>(*window, "numericUpDown1");
    QCOMPARE(count1->value(), 3);
    // Attached after the start and the drop, so it records changes made by the typing alone.
    QSignalSpy changes(count1, &QSpinBox::valueChanged);
    count1->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    // Clears the box even when the row types nothing, which is how the empty text comes about.
    QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
    QTest::keyClicks(QApplication::focusWidget(), typed);
    // Letters have to show up in the box as typed; they are judged when the box is left.
    QCOMPARE(count1->text(), typed);
    QVERIFY(changes.isEmpty());
    // Leaving the box confirms what was typed.
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QCOMPARE(count1->value(), confirmed);
    QCOMPARE(count1->text(), QString::number(confirmed));
    // The signal comes when the value changes: 3 to 10 gives one, and going back to 3 gives none.
    QCOMPARE(changes.size(), confirmed == 3 ? 0 : 1);
}

void TestForm1::ctrlO()
{
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("b.jpeg")), 60, 30);
    auto window = makeWindow();
    showAndActivate(*window);
    // Cancelled: nothing changes.
    QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    // The filter recorded by the fake shows that the file dialog was opened, which the unchanged
    // window alone would not prove. No chosen file stands for a cancelled dialog.
    QCOMPARE(m_dialogs.lastFilter, texts::openFilter);
    QVERIFY(!child<QWidget>(*window, "button1")->isEnabled());

    m_dialogs.chosenFile = picture;
    QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(child<QWidget>(*window, "button1")->isEnabled());
    QCOMPARE(child<QLineEdit>(*window, "textBox1")->text(), QStringLiteral("b"));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// The menus have mnemonics for a visible bar, but with the bar hidden Alt+F and Alt+H must not
// make a menu appear out of nowhere.
void TestForm1::altKeysOpenNoMenu()
{
    auto window = makeWindow();
    showAndActivate(*window);
    for (const Qt::Key key : {Qt::Key_F, Qt::Key_H}) {
        QTest::keyClick(window->windowHandle(), key, Qt::AltModifier);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(!child<QMenu>(*window, "ファイルFToolStripMenuItem")->isVisible());
        QVERIFY(!child<QMenu>(*window, "ヘルプHToolStripMenuItem")->isVisible());
    }
}

// A drop has to load the picture wherever it lands, including on controls that would take the
// dragged text for themselves.
void TestForm1::dropOverControl_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("folder box") << "textBox1";
    QTest::newRow("column count") << "numericUpDown1";
    QTest::newRow("preview") << "pictureBox1";
    QTest::newRow("caption") << "label3";
}

void TestForm1::dropOverControl()
{
    QFETCH(QString, target);

    // Two columns, so that there is a grid line to look for after the drop; a single tile would
    // show none.
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("2"),
                          QStringLiteral("1"))
                .ok());
    const QString first = writeWhitePicture(m_dir->filePath(QStringLiteral("first.png")), 200, 100);
    QDir().mkdir(m_dir->filePath(QStringLiteral("sub")));
    // Just a path; no such file is written. It comes first in the drop, so the window has to pass
    // over it to reach the picture.
    const QString text = m_dir->filePath(QStringLiteral("sub/notes.txt"));
    // The extension in capitals shows that pictures are recognised whatever its case, and that the
    // folder box keeps the capital of the name.
    const QString second
        = writeWhitePicture(m_dir->filePath(QStringLiteral("sub/Second.PNG")), 200, 100);
    auto window = makeWindow();
    showAndActivate(*window);
    // The first drop enables the controls, so the second lands on an enabled one.
    dropFiles(window.get(), window.get(), {first});
    QCOMPARE(child<QLineEdit>(*window, "textBox1")->text(), QStringLiteral("first"));

    dropFiles(window.get(), window->findChild<QWidget *>(target), {text, second});
    QCOMPARE(child<QLineEdit>(*window, "textBox1")->text(), QStringLiteral("Second"));
    // Loading moves the working directory to the picture's folder, here from that of the first
    // picture to sub.
    QCOMPARE(QDir::currentPath(), QFileInfo(second).absolutePath());
    // A drop draws the grid at once.
    QVERIFY(hasDarkPixel(child<QWidget>(*window, "pictureBox1")));
    QVERIFY(m_dialogs.boxes.isEmpty());
}

void TestForm1::dragWithoutFilesRefused()
{
    auto window = makeWindow();
    showAndActivate(*window);
    QMimeData data;
    // The text looks like a picture's path, but without file addresses the drag must still be
    // refused.
    data.setText(QStringLiteral("/tmp/picture.png"));
    QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    // Qt events start out accepted, so the flag is cleared first; after that it is set only if
    // something takes the drag.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    QVERIFY(!enter.isAccepted());
}

void TestForm1::closeWritesSettings()
{
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("2"))
                .ok());
    auto window = makeWindow();
    window->show();
    // With the old file gone, what is read afterwards can only come from the close.
    QVERIFY(QFile::remove(m_settingsPath));
    window->close();
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("3"), QStringLiteral("2")));

    // Told to close again once closed, as at the end of a session: written once.
    QVERIFY(QFile::remove(m_settingsPath));
    // The window is already closed here, so neither this call nor the one for all windows may
    // bring the removed file back.
    window->close();
    QApplication::closeAllWindows();
    QVERIFY(!QFile::exists(m_settingsPath));

    // Shown and closed again: written again.
    window->show();
    window->close();
    QVERIFY(QFile::exists(m_settingsPath));
}

void TestForm1::closeWritesTypedText()
{
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 40, 20);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    showAndActivate(*window);
    child<QWidget>(*window, "numericUpDown2")->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    // Left unconfirmed: the box still has the focus when the window closes. The file gets 25 as
    // typed, not 10; the limit is applied when the next start reads it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25"));
    window->close();
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("1"), QStringLiteral("25")));
}

// The first six locales write numbers with digits of their own script, while Japanese uses ASCII
// digits and shows that the ordinary case still works.
void TestForm1::desktopLanguages_data()
{
    QTest::addColumn<QString>("locale");

    for (const char *locale : {"ar_EG", "fa_IR", "mr_IN", "ne_NP", "my_MM", "bn_BD", "ja_JP"})
        QTest::newRow(locale) << QString::fromLatin1(locale);
}

// Whatever the desktop's language, the boxes show and the file keeps ASCII digits, the digits of
// the desktop's script and full-width ones are taken as typed, and a file written by a version
// that kept the desktop's digits reads back.
void TestForm1::desktopLanguages()
{
    QFETCH(QString, locale);
    const QLocale desktop(locale);
    // A default-made QLocale takes the current default, so this has to come before setDefault()
    // for the guard below to restore the right one.
    const QLocale before;
    QLocale::setDefault(desktop);
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

    // Stands for a file kept in the desktop's own digits, which has to read back as 3 and 4 and be
    // shown in ASCII.
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, desktop.toString(3),
                          desktop.toString(4))
                .ok());
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 40, 20);
    auto window = makeWindow();
    showAndActivate(*window);
    auto *count1 = child<QSpinBox>(*window, "numericUpDown1");
    auto *count2 = child<QSpinBox>(*window, "numericUpDown2");
    QCOMPARE(count1->value(), 3);
    QCOMPARE(count2->value(), 4);
    QCOMPARE(count1->text(), QStringLiteral("3"));
    QCOMPARE(count2->text(), QStringLiteral("4"));

    dropFiles(window.get(), window.get(), {picture});
    count1->setFocus();
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    // QTest::keyClicks sends Latin-1 characters, which cannot carry these digits, so the events
    // are made by hand.
    typeText(desktop.toString(7));
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    // Tab has moved to the row count. Full-width digits usually come from an input method, so they
    // are committed and not typed.
    commitText(QStringLiteral("１０"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    QCOMPARE(count1->value(), 7);
    QCOMPARE(count2->value(), 10);
    QCOMPARE(count2->text(), QStringLiteral("10"));

    window->close();
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("7"), QStringLiteral("10")));
    // Reads the file just written and so closes the circle: the ASCII 7 and 10 must be understood
    // under the foreign locale too.
    auto again = makeWindow();
    again->show();
    QCOMPARE(child<QSpinBox>(*again, "numericUpDown1")->value(), 7);
    QCOMPARE(child<QSpinBox>(*again, "numericUpDown2")->value(), 10);
}

// The preview names the tile under the pointer and what is left over, follows the counts at
// once, and sums up the grid for screen readers; before a picture it says nothing.
void TestForm1::previewNamesTiles()
{
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("2"))
                .ok());
    // The size is chosen so that it does not divide evenly: 50 / 3 gives columns of 16 px with 2
    // left over, and 40 / 2 gives rows of 20 px with none.
    const QSize size(50, 40);
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("cat.png")), 50, 40);
    auto window = makeWindow();
    showAndActivate(*window);
    auto *preview = child<QWidget>(*window, "pictureBox1");
    QCOMPARE(tipOver(preview, size, {25, 20}), QString());
    QCOMPARE(preview->accessibleDescription(), QString());

    dropFiles(window.get(), window.get(), {picture});
    const QString leftOver = QStringLiteral("右端の 2 px はどのタイルにも含まれません。");
    // Pixel (25, 20) is in column 25 / 16 = 1 and row 20 / 20 = 1, counted from 0. Numbering runs
    // along the rows, so it is tile 1 x 3 + 1 + 1 = 5.
    QCOMPARE(tipOver(preview, size, {25, 20}),
             QStringLiteral("5枚目：cat_5.png（16 × 20 px）\n") + leftOver);
    // Three columns of 16 px end at 48, so x = 49 lies in the strip that belongs to no tile.
    QCOMPARE(tipOver(preview, size, {49, 5}), texts::outsideTiles + u'\n' + leftOver);
    QCOMPARE(preview->accessibleDescription(), QStringLiteral("3 × 2 = 6枚（1枚 16 × 20 px）"));

    // Puts the pointer back on tile 5, so that the change of count below has a visible tile tip to
    // update.
    QCOMPARE(tipOver(preview, size, {25, 20}),
             QStringLiteral("5枚目：cat_5.png（16 × 20 px）\n") + leftOver);
    // Two columns of 25 px leave nothing over. The same pixel is now in column 25 / 25 = 1 and row
    // 1, which is tile 1 x 2 + 1 + 1 = 4.
    child<QSpinBox>(*window, "numericUpDown1")->setValue(2);
    // No new help event was sent: the tip on show has to change by itself when the count does.
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("4枚目：cat_4.png（25 × 20 px）"));
    QCOMPARE(preview->accessibleDescription(), QStringLiteral("2 × 2 = 4枚（1枚 25 × 20 px）"));
    // The tooltip belongs to the application, not to the window, and would otherwise still be up
    // in the next test.
    QToolTip::hideText();
}

// Leaving by the menu has to go the same way as closing the window, so the settings are written
// here as well.
void TestForm1::exitCommand()
{
    auto window = makeWindow();
    window->show();
    child<QAction>(*window, "終了XToolStripMenuItem")->trigger();
    QVERIFY(!window->isVisible());
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("1"), QStringLiteral("1")));
}

void TestForm1::terminationSignal()
{
    auto window = makeWindow();
    window->show();
    // Without a handler either signal would end the test process at once. The watcher turns them
    // into a call that closes the windows, so the normal close with its settings runs.
    const TerminationWatcher watcher([] { QApplication::closeAllWindows(); });
    for (const int signal : {SIGTERM, SIGHUP}) {
        window->show();
        // Removed in each round, so that the second signal has to write the file again and cannot
        // pass on the first one's.
        QFile::remove(m_settingsPath);
        QVERIFY(std::raise(signal) == 0);
        // Waits with the event loop running, since the close need not have happened by the time
        // raise() returns.
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(readFile(m_settingsPath),
                 composeSettings(QStringLiteral("1"), QStringLiteral("1")));
    }
}

void TestForm1::aboutDialog()
{
    FormVersion dialog(m_desktop, m_dialogs);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.objectName(), QStringLiteral("FormVersion"));
    QCOMPARE(dialog.windowTitle(), texts::aboutTitle);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label1"))->text(), texts::aboutVersion);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label2"))->text(), texts::aboutMaker);
    auto *link = dialog.findChild<QLabel *>(QStringLiteral("linkLabel1"));
    QVERIFY(link->text().contains(QStringLiteral(MORVANE_MAKER_URL)));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("button1"));
    QCOMPARE(ok->text(), texts::aboutOk);
    QCOMPARE(QApplication::focusWidget(), ok);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(
        !(dialog.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));

    // A QDialog normally closes on Escape; this one has to stay open.
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    QVERIFY(dialog.isVisible());

    // The link opens the address each time and leaves the dialog open.
    for (int click = 1; click <= 2; ++click) {
        // The signal is emitted directly, which spares the test from finding where the link's text
        // lies. The click is done twice because a link that works once might be left disabled.
        emit link->linkActivated(QStringLiteral(MORVANE_MAKER_URL));
        QCOMPARE(m_desktop.opened.size(), click);
        QVERIFY(dialog.isVisible());
    }
    QCOMPARE(m_desktop.opened.first(), QUrl(QStringLiteral(MORVANE_MAKER_URL)));

    // The button has the focus from the start, so Return is enough to close the dialog.
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
}

void TestForm1::aboutFromMenu()
{
    auto window = makeWindow();
    showAndActivate(*window);
    QString title;
    // The menu command does not return while the dialog is open, so the timer is set first and
    // fires inside the dialog's own event loop. If no dialog is up, the title stays empty and the
    // comparison below fails.
    QTimer::singleShot(0, this, [&title] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        title = dialog->windowTitle();
        dialog->close();
    });
    child<QAction>(*window, "バージョン情報AToolStripMenuItem")->trigger();
    QCOMPARE(title, texts::aboutTitle);
}

// An address passes when it is http or https and names a host. Everything else is refused,
// including a bare host name, which QUrl reads as a relative path.
void TestForm1::webAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << "https://morvane.example.org/" << true;
    QTest::newRow("http") << "http://example.org/page" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("relative") << "morvane.example.org" << false;
}

void TestForm1::webAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    QCOMPARE(isWebAddress(QUrl(address)), opened);
}

// Covers both ways into a load, and a window that has no earlier picture to fall back on.
void TestForm1::stoppedLoadKeepsTheWindow_data()
{
    QTest::addColumn<bool>("pictureBefore");
    QTest::addColumn<QString>("route");

    QTest::newRow("picture shown, another dropped") << true << "drop";
    QTest::newRow("picture shown, another opened") << true << "open";
    QTest::newRow("empty window, a picture dropped") << false << "drop";
}

// A load stopped while it decodes leaves the window exactly as it was: picture, grid, counts,
// folder box, title and which controls can be used.
void TestForm1::stoppedLoadKeepsTheWindow()
{
    QFETCH(bool, pictureBefore);
    QFETCH(QString, route);

    // The two pictures differ in size and shape, so any trace of the second one would show in the
    // preview or its description.
    const QString first = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 40, 20);
    const QString second = writeWhitePicture(m_dir->filePath(QStringLiteral("b.png")), 60, 90);
    QVERIFY(writeSettings(realFiles, realFiles, m_settingsPath, QStringLiteral("3"),
                          QStringLiteral("2"))
                .ok());
    auto window = pictureBefore ? makeWindow({QStringLiteral("morvane"), first}) : makeWindow();
    showAndActivate(*window);
    // Differs from the name taken from the picture, which is a, so a folder box filled in again by
    // the stopped load would be noticed.
    if (pictureBefore)
        child<QLineEdit>(*window, "textBox1")->setText(QStringLiteral("out"));
    const QStringList names
        = {"pictureBox1", "numericUpDown1", "numericUpDown2", "button1", "textBox1", "label1"};
    // Gathers what the user can notice into one list, so that a single comparison covers it. The
    // working directory is included because a load moves it.
    const auto state = [&] {
        QStringList shown {window->windowTitle(), QDir::currentPath()};
        for (const QString &name : names) {
            auto *control = window->findChild<QWidget *>(name);
            shown << name << QString::number(control->isEnabled())
                  << control->accessibleDescription();
        }
        shown << child<QSpinBox>(*window, "numericUpDown1")->text()
              << child<QSpinBox>(*window, "numericUpDown2")->text()
              << child<QLineEdit>(*window, "textBox1")->text();
        return shown;
    };
    const QStringList before = state();
    const QImage preview = child<QWidget>(*window, "pictureBox1")->grab().toImage();
    // The first picture's load may have left a label, so the list is emptied to leave just what
    // the stopped load adds.
    m_work.labels.clear();
    // Set after the window is up; earlier, it would have stopped the load of the first picture as
    // well.
    m_work.stopWhenDone = 0;

    if (route == QLatin1String("drop")) {
        dropFiles(window.get(), window.get(), {second});
    } else {
        m_dialogs.chosenFile = second;
        QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    }

    QCOMPARE(m_work.labels, QStringList {texts::loadingPicture});
    // Proves that the load was begun and stopped; an unchanged window could also mean that nothing
    // had been started.
    QCOMPARE(m_work.stops, 1);
    QCOMPARE(state(), before);
    QCOMPARE(child<QWidget>(*window, "pictureBox1")->grab().toImage(), preview);
    // A stop is the user's own wish, so it must not be reported as a failure.
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// While a split runs, a drop, Ctrl+O, Enter and the split button do nothing; a close stops the
// split, which takes its tiles back, and the window closes once it has ended.
void TestForm1::inputWaitsForTheWork()
{
    const QString picture = writeWhitePicture(m_dir->filePath(QStringLiteral("a.png")), 40, 20);
    const QString other = writeWhitePicture(m_dir->filePath(QStringLiteral("b.png")), 60, 90);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    showAndActivate(*window);
    child<QSpinBox>(*window, "numericUpDown1")->setValue(2);
    child<QSpinBox>(*window, "numericUpDown2")->setValue(2);
    const QString description = child<QWidget>(*window, "pictureBox1")->accessibleDescription();
    m_dialogs.chosenFile = other;
    m_work.labels.clear();
    // The file found at the end must come from the close that this test asks for.
    QFile::remove(m_settingsPath);
    // Starts as true, so the check below fails if the callback is never reached.
    bool closed = true;
    // Called from inside the running split. Acting on one report alone keeps the input to a single
    // round and puts it in the middle of the work, with some of the four tiles still to come.
    m_work.onReport = [&](qint64 done) {
        if (done != 1)
            return;
        dropFiles(window.get(), window.get(), {other});
        QTest::keyClick(window->windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        child<QPushButton>(*window, "button1")->click();
        // The window refuses to close while the split runs, hence false, but it remembers the wish
        // and closes later.
        closed = window->close();
    };

    QTest::keyClick(window->windowHandle(), Qt::Key_Return);

    QVERIFY(!closed);
    // One label means one piece of work: neither the drop nor Ctrl+O started a load, and neither
    // Enter nor the button a second split.
    QCOMPARE(m_work.labels, QStringList {texts::splittingPicture});
    QCOMPARE(m_work.stops, 1);
    QVERIFY(m_dialogs.lastFilter.isEmpty());
    QVERIFY(m_dialogs.boxes.isEmpty());
    QCOMPARE(child<QWidget>(*window, "pictureBox1")->accessibleDescription(), description);
    QCOMPARE(child<QLineEdit>(*window, "textBox1")->text(), QStringLiteral("a"));
    // The folder was made for this split, so taking the tiles back includes removing it.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("a"))));
    // Nobody asks again: the close held back earlier has to follow from the event loop.
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(readFile(m_settingsPath), composeSettings(QStringLiteral("2"), QStringLiteral("2")));
}

namespace {

// A picture 100 x 10 whose columns differ, so that a tile shows where it was cut from.
QString writeColumnsPicture(const QString &path)
{
    // Red rises by 2 per column and green falls by 2, so each of the 100 columns has its own
    // colour within 0 to 255. Column 33, for example, is (66, 189, 128).
    QImage image(100, 10, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(2 * x, 255 - 2 * x, 128));
    }
    image.save(path);
    return path;
}

// Picks the entry by the value stored with it and not by its text or position, so the list may be
// reordered or translated. It takes any of the option enums, which the entries hold as int.
template<typename Value> void chooseIn(QDialog *dialog, const char *name, Value value)
{
    auto *box = dialog->findChild<QComboBox *>(QString::fromLatin1(name));
    QVERIFY(box);
    box->setCurrentIndex(box->findData(int(value)));
}

} // namespace

// The picture is 100 px wide and cut into three columns: 100 / 3 gives 33 with 1 px left over. How
// that pixel is treated is what tells the edge options apart.
void TestForm1::tileOptionsCutTheTiles_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("lefts"); // where each tile starts in the picture, by name
    QTest::addColumn<QList<int>>("widths");

    const QStringList three {"cat_1.png", "cat_2.png", "cat_3.png"};
    QTest::newRow("JPEG") << "jpeg" << QStringList {"cat_1.jpg", "cat_2.jpg", "cat_3.jpg"}
                          << QList<int> {0, 33, 66} << QList<int> {33, 33, 33};
    // Spreading gives the spare pixel to the last tile: 33 + 33 + 34 = 100, so nothing is lost.
    QTest::newRow("spread") << "spread" << three << QList<int> {0, 33, 66}
                            << QList<int> {33, 33, 34};
    // Padding rounds the width up to 34. Three such tiles need 102 px, so the last one starts at
    // 68 and runs 2 px past the picture.
    QTest::newRow("pad") << "pad" << three << QList<int> {0, 34, 68} << QList<int> {34, 34, 34};
    // Tiles of 40 px fit twice; the remaining 20 px do not make a tile.
    QTest::newRow("tile size") << "tile" << QStringList {"cat_1.png", "cat_2.png"}
                               << QList<int> {0, 40} << QList<int> {40, 40};
    QTest::newRow("names") << "names"
                           << QStringList {"cat-r1c1.png", "cat-r1c2.png", "cat-r1c3.png"}
                           << QList<int> {0, 33, 66} << QList<int> {33, 33, 33};
    // Numbering starts at the right: cat_1 is cut at 66 and cat_3 at 0.
    QTest::newRow("posting") << "posting" << three << QList<int> {66, 33, 0}
                             << QList<int> {33, 33, 33};
}

// Each option chosen in the dialog, opened from the window with Ctrl+T, cuts the tiles on disk;
// the choice is kept for the next start.
void TestForm1::tileOptionsCutTheTiles()
{
    QFETCH(QString, option);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, lefts);
    QFETCH(QList<int>, widths);

    const QString picture = writeColumnsPicture(m_dir->filePath(QStringLiteral("cat.png")));
    const QImage original(picture);
    auto window = makeWindow({QStringLiteral("morvane"), picture});
    showAndActivate(*window);
    child<QSpinBox>(*window, "numericUpDown1")->setValue(3);
    // The label stays hidden while the options are the defaults and appears once one differs,
    // which the check after the dialog relies on.
    QVERIFY(!child<QLabel>(*window, "label4")->isVisible());
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    auto *dialog = window->findChild<TileOptionsDialog *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());

    // The answer to the colour question, set before the button that asks it is pressed. Just the
    // pad row uses it.
    m_dialogs.chosenColour = qRgb(255, 0, 0);
    if (option == QLatin1String("jpeg"))
        chooseIn(dialog, "format", TileOptions::Format::Jpeg);
    else if (option == QLatin1String("spread"))
        chooseIn(dialog, "edges", EdgePolicy::Spread);
    else if (option == QLatin1String("pad")) {
        chooseIn(dialog, "edges", EdgePolicy::Pad);
        dialog->findChild<QPushButton *>(QStringLiteral("padColour"))->click();
    } else if (option == QLatin1String("tile")) {
        dialog->findChild<QCheckBox *>(QStringLiteral("tileSize"))->setChecked(true);
        dialog->findChild<QSpinBox *>(QStringLiteral("tileWidth"))->setValue(40);
        dialog->findChild<QSpinBox *>(QStringLiteral("tileHeight"))->setValue(10);
    } else if (option == QLatin1String("names"))
        dialog->findChild<QLineEdit *>(QStringLiteral("names"))
            ->setText("{name}-r{row}c{col}.{ext}");
    else if (option == QLatin1String("posting"))
        chooseIn(dialog, "order", TileOrder::Posting);
    QTest::keyClick(dialog, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QVERIFY(child<QLabel>(*window, "label4")->isVisible());
    // With a fixed tile size the number of columns follows from the picture, so the count can no
    // longer be typed.
    QCOMPARE(child<QSpinBox>(*window, "numericUpDown1")->isEnabled(), option != "tile");

    child<QPushButton>(*window, "button1")->click();
    QCOMPARE(m_dialogs.boxes.last().text, texts::splitDone);
    const QString folder = m_dir->filePath(QStringLiteral("cat"));
    // Sorted by name, the files line up with the expected lefts and widths, which the table lists
    // in that order.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray bytes = readFile(folder + u'/' + names.at(i));
        // Looking at the contents as well as the extension catches a file that is named .jpg but
        // still written as PNG, and the reverse.
        QCOMPARE(bytes.startsWith("\xff\xd8\xff"), option == QLatin1String("jpeg"));
        const QImage tile = QImage::fromData(bytes);
        QCOMPARE(tile.size(), QSize(widths.at(i), 10));
        const int left = lefts.at(i);
        // JPEG changes colours slightly, so exact pixels are compared for the other rows alone.
        // The left edge of the tile must match the column it was cut from.
        if (option != QLatin1String("jpeg"))
            QCOMPARE(tile.pixel(0, 5), original.pixel(left, 5));
        // Holds for the last padded tile, 68 + 34 = 102; its last pixel lies outside the picture
        // and has to show the chosen red.
        if (left + tile.width() > 100)
            QCOMPARE(tile.pixel(tile.width() - 1, 5), qRgb(255, 0, 0));
    }

    // The next start comes back with the same options.
    const TileOptions chosen
        = readTileOptions(realFiles, tileOptionsPath({m_settingsPath, m_settingsPath})).options;
    // Guards against a choice that was lost: default options would make the comparison with the
    // next start worthless.
    QVERIFY(!(chosen == TileOptions()));
    window.reset();
    // A start with a picture sets both counts to 1, so lines in the preview can only come from the
    // options read back.
    auto again = makeWindow({QStringLiteral("morvane"), picture});
    again->show();
    QVERIFY(child<QLabel>(*again, "label4")->isVisible());
    // A tile size needs no count typed to show its lines.
    QCOMPARE(hasDarkPixel(child<QWidget>(*again, "pictureBox1")), option == "tile");
}

// The split of a whole folder is on the preview's menu, on the options button's and on
// Ctrl+Shift+O, with or without a picture; it starts by asking for the folder.
void TestForm1::folderSplitFromTheWindow()
{
    // No picture is loaded, which shows that the command does not depend on one.
    auto window = makeWindow();
    showAndActivate(*window);
    auto *action = child<QAction>(*window, "フォルダ内の画像を分割DToolStripMenuItem");
    QVERIFY(action);
    QVERIFY(child<QWidget>(*window, "pictureBox1")->actions().contains(action));
    // Finding the same action in both places means that text, shortcut and enabled state cannot
    // drift apart between them.
    QVERIFY(child<QToolButton>(*window, "button2")->menu()->actions().contains(action));
    // No folder stands for a cancelled question: it is asked once, and then the command ends
    // without a message.
    m_dialogs.chosenFolder.reset();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_dialogs.folderCaptions.size(), 1);
    QVERIFY(m_dialogs.boxes.isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
