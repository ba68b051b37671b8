/*
 * Drives the tile options dialog through its real controls and checks the options it gives back,
 * the example names it shows, which controls are enabled, and how it serves the keyboard and
 * screen readers. Most tests open the dialog on some TileOptions, find controls by object name,
 * press keys or click, and then compare options() with an expected value. Keys go to the window
 * and not to a control, so the dialog has to be shown and active before the first one is sent.
 * Colour questions go to a fake shared by the whole class, which is reset before each test and
 * each data row.
 */
#include "fakedialogs.h"
#include "texts.h"
#include "tileoptionsdialog.h"
#include "tileoptionstesting.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

using namespace morvane;

namespace {

// The picture the examples are of: 1200 x 800, a JPEG, cut 3 x 2 by the window's counts.
const QString picture = QStringLiteral("/photos/cat.jpg");
// The expected figures below rest on these two: 1200 x 800 cut 3 x 2 gives six tiles of exactly
// 400 x 400.
const QSize pictureSize(1200, 800);
const QSize counts(3, 2);

// Options unlike the defaults in every field the dialog shows.
TileOptions everyFieldChanged()
{
    // Also the options that turn every control on: a tile size enables the width and height, Pad
    // the colour button, and JPEG with a given quality both quality controls. The Tab test's
    // second row depends on that. The edges cannot be Spread here, as the dialog does not offer it
    // together with a tile size.
    TileOptions options = testing::withNames({}, QStringLiteral("{row}-{col}.{ext}"));
    options.tile = QSize(512, 256);
    options.edges = EdgePolicy::Pad;
    options.pad = qRgb(0x33, 0x66, 0x99);
    options.order = TileOrder::Posting;
    options.format = TileOptions::Format::Jpeg;
    options.quality = 75;
    return options;
}

// What a row does to the dialog, through its controls.
using Steps = std::function<void(TileOptionsDialog &)>;

} // namespace

// QTest runs the private slots as tests, so a helper such as open() has to stay out of that
// section.
class TestTileOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // for each row.
    void eachOptionThroughItsControl_data();
    void eachOptionThroughItsControl();
    void acceptedUntouched_data();
    void acceptedUntouched();
    void cancelled();
    void exampleNames_data();
    void exampleNames();
    void refusedTemplate();
    void padColourFromTheDialogs();
    void controlsStates();
    void accessibleNames();
    void tabReachesEveryControl_data();
    void tabReachesEveryControl();

private:
    // The dialog on `options`, shown and active, for the examples' picture.
    std::unique_ptr<TileOptionsDialog> open(const TileOptions &options = {});

    // Handed to every dialog, and changed by tests after the dialog is built, so it must outlive
    // them; the dialogs are locals of the tests, so it does.
    FakeDialogs m_dialogs;
};

// Finds a control by its object name, which ties these tests to the names the dialog sets. T may
// be a base class: QWidget serves where the kind of control does not matter. A wrong name or type
// stops at the assertion in debug builds only.
template<typename T> T *child(QWidget &dialog, const char *name)
{
    T *found = dialog.findChild<T *>(QString::fromUtf8(name));
    Q_ASSERT(found);
    return found;
}

// A key pressed in the dialog, as the user presses it: to the control that has the focus.
void press(QWidget &dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sending the key to the window lets Qt handle shortcuts first, which is how the Alt mnemonics
    // work, and then pass it to the focus widget. windowHandle() is null until the window has been
    // created, so the dialog must have been shown.
    QTest::keyClick(dialog.windowHandle(), key, modifiers);
}

// The text of a box or edit typed over what it held.
void typeInto(QWidget &dialog, const char *name, const QString &text)
{
    // Ctrl+A selects the old text, so the first character typed replaces it. The characters go to
    // whatever widget holds the focus after setFocus(), which need not be the named control itself
    // if that passes its focus on.
    QWidget *control = child<QWidget>(dialog, name);
    control->setFocus();
    press(dialog, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Runs before every test and every data row, so that no chosen colour or recorded question is left
// from the one before; the pad colour test compares the whole list of questions.
void TestTileOptionsDialog::init()
{
    m_dialogs = {};
}

std::unique_ptr<TileOptionsDialog> TestTileOptionsDialog::open(const TileOptions &options)
{
    auto dialog = std::make_unique<TileOptionsDialog>(options, picture, pictureSize,
                                                      TileFormat::Jpeg, counts, m_dialogs);
    dialog->show();
    dialog->activateWindow();
    // Without an active window there is no focus widget and mnemonics do not fire, so going on
    // would only give misleading failures. QVERIFY cannot stand here, since it returns without a
    // value.
    if (!QTest::qWaitForWindowActive(dialog.get()))
        qFatal("the dialog did not become active");
    return dialog;
}

void TestTileOptionsDialog::eachOptionThroughItsControl_data()
{
    // Each row holds the steps to do and the options they must lead to from the defaults. The row
    // takes a copy of `options`, so the one variable is changed and reused from row to row; where
    // it is not reset, the earlier change is meant to carry over or is overwritten.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<TileOptions>("expected");

    TileOptions options;
    options.format = TileOptions::Format::Png;
    QTest::newRow("PNG, by the format's mnemonic") << Steps([](TileOptionsDialog &dialog) {
        // Alt+F moves the focus to the format box, so the Down that follows changes its choice by
        // one entry.
        press(dialog, Qt::Key_F, Qt::AltModifier);
        press(dialog, Qt::Key_Down);
    }) << options;
    options.format = TileOptions::Format::Jpeg;
    options.quality = 60;
    QTest::newRow("JPEG of quality 60") << Steps([](TileOptionsDialog &dialog) {
        child<QComboBox>(dialog, "format")->setFocus();
        press(dialog, Qt::Key_Down);
        press(dialog, Qt::Key_Down);
        press(dialog, Qt::Key_Q, Qt::AltModifier); // the check box's own mnemonic ticks it
        // A button's mnemonic starts an animated click, and the tick changes only when a timer
        // ends it, so the state is waited for. The quality box is enabled by that tick and could
        // not take the typing earlier. If the wait fails, the macro returns from this lambda only,
        // not from the test.
        QTRY_VERIFY(child<QCheckBox>(dialog, "qualityGiven")->isChecked());
        typeInto(dialog, "quality", QStringLiteral("60"));
    }) << options;
    options = {};
    options.format = TileOptions::Format::Same;
    QTest::newRow("the picture's own format and tables") << Steps([](TileOptionsDialog &dialog) {
        child<QComboBox>(dialog, "format")->setFocus();
        press(dialog, Qt::Key_End);
    }) << options;
    options = {};
    options.tile = QSize(64, 32);
    QTest::newRow("tiles of 64 x 32") << Steps([](TileOptionsDialog &dialog) {
        press(dialog, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(child<QCheckBox>(dialog, "tileSize")->isChecked());
        typeInto(dialog, "tileWidth", QStringLiteral("64"));
        typeInto(dialog, "tileHeight", QStringLiteral("32"));
    }) << options;
    options = {};
    options.edges = EdgePolicy::Spread;
    QTest::newRow("spread") << Steps([](TileOptionsDialog &dialog) {
        press(dialog, Qt::Key_E, Qt::AltModifier);
        press(dialog, Qt::Key_Down);
    }) << options;
    options = {};
    options.tile = QSize(400, 400);
    QTest::newRow("a tile size turns spread back to drop") << Steps([](TileOptionsDialog &dialog) {
        // Entry 1 is Spread. Ticking the tile size then has to undo it, and the size expected is
        // the one offered for the current counts: 1200 / 3 by 800 / 2, that is 400 x 400.
        child<QComboBox>(dialog, "edges")->setCurrentIndex(1);
        child<QCheckBox>(dialog, "tileSize")->click();
    }) << options;
    options = {};
    options.edges = EdgePolicy::Pad;
    options.pad = qRgb(0x33, 0x66, 0x99);
    QTest::newRow("pad with a chosen colour") << Steps([](TileOptionsDialog &dialog) {
        press(dialog, Qt::Key_E, Qt::AltModifier);
        press(dialog, Qt::Key_End);
        press(dialog, Qt::Key_C, Qt::AltModifier);
        // The colour comes from the fake, set in the test body before the steps run. The wait is
        // again for the mnemonic's delayed click.
        QTRY_COMPARE(dialog.options().pad, qRgb(0x33, 0x66, 0x99));
    }) << options;
    QTest::newRow("names by row and column") << Steps([](TileOptionsDialog &dialog) {
        typeInto(dialog, "names", QStringLiteral("{name}-{row}-{col}.{ext}"));
    }) << testing::withNames({}, QStringLiteral("{name}-{row}-{col}.{ext}"));
    options = {};
    options.order = TileOrder::Posting;
    QTest::newRow("posting order") << Steps([](TileOptionsDialog &dialog) {
        press(dialog, Qt::Key_O, Qt::AltModifier);
        press(dialog, Qt::Key_End);
    }) << options;
    // Only the order differs from the row before, so the rest is still at the defaults.
    options.order = TileOrder::Columns;
    QTest::newRow("columns") << Steps([](TileOptionsDialog &dialog) {
        child<QComboBox>(dialog, "order")->setFocus();
        press(dialog, Qt::Key_Down);
    }) << options;
    QTest::newRow("every field changed, then the defaults restored")
        << Steps([](TileOptionsDialog &dialog) {
               child<QCheckBox>(dialog, "tileSize")->click();
               child<QComboBox>(dialog, "order")->setCurrentIndex(2);
               // Entry 2 is JPEG, and it has to be chosen before the next line: click() does
               // nothing on a disabled check box, and the quality is enabled only for JPEG tiles.
               child<QComboBox>(dialog, "format")->setCurrentIndex(2);
               child<QCheckBox>(dialog, "qualityGiven")->click();
               typeInto(dialog, "names", QStringLiteral("{n}"));
               press(dialog, Qt::Key_D, Qt::AltModifier);
               QTRY_VERIFY(!child<QCheckBox>(dialog, "tileSize")->isChecked());
           })
        << TileOptions {};
}

// Each option set through its control is the one the dialog gives.
void TestTileOptionsDialog::eachOptionThroughItsControl()
{
    QFETCH(Steps, steps);
    QFETCH(TileOptions, expected);

    // Only the pad row asks for a colour; the other rows leave this unused.
    m_dialogs.chosenColour = qRgb(0x33, 0x66, 0x99);
    const auto dialog = open();
    steps(*dialog);
    // A button reached by its mnemonic keeps the focus, and Enter would press it again.
    child<QPushButton>(*dialog, "ok")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->options(), expected);
}

void TestTileOptionsDialog::acceptedUntouched_data()
{
    QTest::addColumn<TileOptions>("options");

    QTest::newRow("defaults") << TileOptions {};
    QTest::newRow("every field changed") << everyFieldChanged();
    TileOptions spread;
    spread.edges = EdgePolicy::Spread;
    spread.format = TileOptions::Format::Same;
    // The colour has no use while the edges are Spread, but it must still come back from
    // options().
    spread.pad = qRgb(1, 2, 3);
    QTest::newRow("spread, a pad colour kept for later") << spread;
}

// What the dialog opens on comes back whole when Enter accepts it; the window's counts are not
// the dialog's.
void TestTileOptionsDialog::acceptedUntouched()
{
    QFETCH(TileOptions, options);

    TileOptions given = options;
    // The dialog is given a grid of 3 x 2, yet the result is compared with `options`, which never
    // had it set.
    given.grid = counts;
    const auto dialog = open(given);
    press(*dialog, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->options(), options);
}

void TestTileOptionsDialog::cancelled()
{
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), texts::tileOptionsTitle);
    QCOMPARE(child<QPushButton>(*dialog, "cancel")->text(), texts::cancelButton);
    press(*dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void TestTileOptionsDialog::exampleNames_data()
{
    QTest::addColumn<TileOptions>("options");
    QTest::addColumn<QString>("path"); // of the picture; empty for none
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("example");

    // Builds the expected label from the names of the first and the last tile, in the picture's
    // layout and not in numbering order, which is why posting shows the higher number first.
    const auto example = [](const char *first, const char *last) {
        return texts::namesExample.arg(QLatin1String(first), QLatin1String(last));
    };
    QTest::newRow("defaults: PNG data under the picture's extension")
        << TileOptions {} << picture << pictureSize << example("cat_1.jpg", "cat_6.jpg");
    TileOptions options;
    options.order = TileOrder::Posting;
    QTest::newRow("posting: the top left tile is the last")
        << options << picture << pictureSize << example("cat_6.jpg", "cat_1.jpg");
    options.tile = QSize(100, 100);
    // 1200 / 100 by 800 / 100 is 12 x 8, or 96 tiles, so the numbers are padded to two digits and
    // the lowest is 01.
    QTest::newRow("posting, tiles of 100 x 100: 12 x 8, two digits")
        << options << picture << pictureSize << example("cat_96.jpg", "cat_01.jpg");
    options = {};
    options.tile = QSize(500, 500);
    // Only whole tiles count when the rest is dropped: 1200 / 500 gives 2 and 800 / 500 gives 1,
    // so there are two names.
    QTest::newRow("tiles of 500 x 500, dropped: 2 x 1")
        << options << picture << pictureSize << example("cat_1.jpg", "cat_2.jpg");
    options.edges = EdgePolicy::Pad;
    options.format = TileOptions::Format::Png;
    // The tile size is still 500 x 500, but padding rounds up: 2.4 columns become 3 and 1.6 rows
    // become 2, which makes six tiles.
    QTest::newRow("tiles of 500 x 500, padded, PNG: 3 x 2")
        << options << picture << pictureSize << example("cat_1.png", "cat_6.png");
    options = testing::withNames({}, QStringLiteral("{row}_{col}.{ext}"));
    options.format = TileOptions::Format::Same;
    // The last tile is in row 2, column 3, both counted from 1. The tile size is gone again, so
    // the 3 x 2 counts apply.
    QTest::newRow("by row and column, the picture's own format")
        << options << picture << pictureSize << example("1_1.jpg", "2_3.jpg");
    options = {};
    options.tile = QSize(1200, 800);
    QTest::newRow("one tile") << options << picture << pictureSize
                              << texts::namesExampleOne.arg(QStringLiteral("cat_1.jpg"));
    // Two pixels of width cannot be cut into three columns.
    QTest::newRow("a picture too small for the counts")
        << TileOptions {} << picture << QSize(2, 2) << texts::pictureTooSmall;
    options.tile = QSize(1, 1);
    // Tiles of one pixel would make 1200 x 800 = 960,000 files.
    QTest::newRow("too many tiles")
        << options << picture << pictureSize << texts::tooManyTiles(1200, 800);
    QTest::newRow("no picture") << TileOptions {} << QString() << QSize()
                                << texts::namesExampleNeedsPicture;
}

void TestTileOptionsDialog::exampleNames()
{
    QFETCH(TileOptions, options);
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QString, example);

    // With no picture there is no format either, so the dialog gets an empty optional along with
    // the empty path and size.
    const std::optional<TileFormat> format
        = path.isEmpty() ? std::nullopt : std::optional(TileFormat::Jpeg);
    // Never shown, as the label has to be right from construction on and no key is pressed.
    TileOptionsDialog dialog(options, path, size, format, counts, m_dialogs);
    QCOMPARE(child<QLabel>(dialog, "example")->text(), example);
    // OK stays enabled in every row, even where the label reports a picture too small, too many
    // tiles or no picture. Only a refused name template disables it, as the next test shows.
    QVERIFY(child<QPushButton>(dialog, "ok")->isEnabled());
}

// A template that cannot name the tiles says why, and the dialog cannot be accepted with it.
void TestTileOptionsDialog::refusedTemplate()
{
    const auto dialog = open();
    auto *ok = child<QPushButton>(*dialog, "ok");
    auto *example = child<QLabel>(*dialog, "example");
    // Without a number, row or column all six tiles would be called cat.jpg.
    typeInto(*dialog, "names", QStringLiteral("{name}.{ext}"));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(example->text(), texts::namesRefused.arg(texts::nameTemplateNotDistinct));
    // Enter must not get round the disabled OK button.
    press(*dialog, Qt::Key_Return);
    QVERIFY(dialog->isVisible());

    typeInto(*dialog, "names", QStringLiteral("{name}_{x}.{ext}"));
    QCOMPARE(example->text(),
             texts::namesRefused.arg(texts::nameTemplateUnknownField.arg(QStringLiteral("{x}"))));

    // A template needs no {ext}: the number alone tells the tiles apart, and OK comes back on
    // without reopening the dialog.
    typeInto(*dialog, "names", QStringLiteral("{name}.{n}"));
    QVERIFY(ok->isEnabled());
    QCOMPARE(example->text(),
             texts::namesExample.arg(QStringLiteral("cat.1"), QStringLiteral("cat.6")));
}

// The pad colour is asked for from the one shown, and a cancelled choice keeps it.
void TestTileOptionsDialog::padColourFromTheDialogs()
{
    TileOptions options;
    options.edges = EdgePolicy::Pad;
    options.pad = qRgb(10, 20, 30);
    const auto dialog = open(options);
    auto *button = child<QPushButton>(*dialog, "padColour");

    // Set after the dialog was built, which works because the dialog asks this same object when
    // the button is clicked.
    m_dialogs.chosenColour = qRgb(0xab, 0xcd, 0xef);
    button->click();
    // Exactly one question, and it carries the colour the dialog was opened with.
    QCOMPARE(m_dialogs.colourQuestions, QList<QRgb> {qRgb(10, 20, 30)});
    QCOMPARE(dialog->options().pad, qRgb(0xab, 0xcd, 0xef));
    QVERIFY(button->accessibleDescription().contains(QStringLiteral("#abcdef")));
    // One pixel inside the icon is sampled. qRgb() sets full alpha, so the swatch must be opaque
    // as well as of the right colour.
    QCOMPARE(button->icon().pixmap(button->iconSize()).toImage().pixel(4, 4),
             qRgb(0xab, 0xcd, 0xef));

    // No chosen colour stands for a cancelled choice. The second question must start from the
    // colour picked first, not from the original one.
    m_dialogs.chosenColour.reset();
    button->click();
    QCOMPARE(m_dialogs.colourQuestions.last(), qRgb(0xab, 0xcd, 0xef));
    QCOMPARE(dialog->options().pad, qRgb(0xab, 0xcd, 0xef));
}

// What cannot apply is not offered: the sizes without a tile size, spread with one, the colour
// but for pad, the quality but for JPEG tiles.
void TestTileOptionsDialog::controlsStates()
{
    const auto dialog = open();
    auto *tileSize = child<QCheckBox>(*dialog, "tileSize");
    auto *edges = child<QComboBox>(*dialog, "edges");
    auto *format = child<QComboBox>(*dialog, "format");
    auto *qualityGiven = child<QCheckBox>(*dialog, "qualityGiven");
    auto *quality = child<QSpinBox>(*dialog, "quality");
    // Spread is withheld by disabling entry 1 in the box's model, so its flags are read; the box
    // itself stays enabled.
    const auto spreadOffered = [&] {
        return bool(edges->model()->flags(edges->model()->index(1, 0)) & Qt::ItemIsEnabled);
    };

    QVERIFY(!child<QSpinBox>(*dialog, "tileWidth")->isEnabled());
    QVERIFY(spreadOffered());
    tileSize->click();
    QVERIFY(child<QSpinBox>(*dialog, "tileWidth")->isEnabled());
    QVERIFY(!spreadOffered());
    // Offered the size the counts give now.
    QCOMPARE(dialog->options().tile, QSize(400, 400));

    QVERIFY(!child<QPushButton>(*dialog, "padColour")->isEnabled());
    edges->setCurrentIndex(edges->findText(texts::edgesPad));
    QVERIFY(child<QPushButton>(*dialog, "padColour")->isEnabled());

    QVERIFY(!qualityGiven->isEnabled());
    // "Same as" counts as JPEG here because the picture is one, so a quality applies.
    format->setCurrentIndex(format->findText(texts::formatSameAs.arg(texts::formatJpeg)));
    QVERIFY(qualityGiven->isEnabled());
    // Two conditions guard the number: JPEG tiles make the check box available, and only its tick
    // enables the spin box.
    QVERIFY(!quality->isEnabled());
    qualityGiven->click();
    QVERIFY(quality->isEnabled());
    QCOMPARE(quality->value(), 90);
    format->setCurrentIndex(format->findText(texts::formatPng));
    // The check box was ticked above and not clicked again, so the format alone must be enough to
    // turn both controls off.
    QVERIFY(!qualityGiven->isEnabled() && !quality->isEnabled());
}

// Every control a screen reader can land on says what it is and what it is for.
void TestTileOptionsDialog::accessibleNames()
{
    const auto dialog = open(everyFieldChanged());
    const QList<QWidget *> controls = dialog->findChildren<QWidget *>();
    int checked = 0;
    // Controls are picked by focus policy, whether enabled or not, so this also finds a control
    // that no list here names.
    for (QWidget *control : controls) {
        // A spin box's own line edit stands for the box, which is checked itself.
        if (!(control->focusPolicy() & Qt::TabFocus)
            || qobject_cast<QAbstractSpinBox *>(control->parentWidget()))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
        // OK and キャンセル say all there is to say by their names.
        if (control->objectName() != QLatin1String("ok")
            && control->objectName() != QLatin1String("cancel"))
            QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(),
                     qPrintable(control->objectName()));
        ++checked;
    }
    // The same 13 controls as the list in tabReachesEveryControl(). The count shows that the
    // filter above has not skipped any, and a control added to the dialog has to be entered in
    // both places.
    QCOMPARE(checked, 13);
}

void TestTileOptionsDialog::tabReachesEveryControl_data()
{
    QTest::addColumn<TileOptions>("options");

    QTest::newRow("defaults, some controls off") << TileOptions {};
    QTest::newRow("every control on") << everyFieldChanged();
}

// From the first control, Tab reaches every enabled control and OK before it comes back round.
void TestTileOptionsDialog::tabReachesEveryControl()
{
    QFETCH(TileOptions, options);

    const auto dialog = open(options);
    QWidget *first = child<QWidget>(*dialog, "tileSize");
    // The walk starts from the focus the dialog takes by itself on opening, which has to be the
    // tile size check box.
    QCOMPARE(QApplication::focusWidget(), first);
    QSet<QWidget *> reached;
    int presses = 0;
    do {
        QWidget *focus = QApplication::focusWidget();
        // A spin box takes the focus through its line edit.
        if (auto *box = qobject_cast<QAbstractSpinBox *>(focus->parentWidget()))
            focus = box;
        // Meeting a control twice before the first one returns would mean that Tab is caught in a
        // smaller circle.
        QVERIFY2(!reached.contains(focus), qPrintable(focus->objectName()));
        reached.insert(focus);
        press(*dialog, Qt::Key_Tab);
        // A bound well above the 13 controls, so that a broken tab order fails instead of running
        // on.
        QVERIFY2(++presses < 40, "Tab never came back to the first control");
    } while (QApplication::focusWidget() != first);

    for (const char *name :
         {"tileSize", "tileWidth", "tileHeight", "edges", "padColour", "format", "qualityGiven",
          "quality", "names", "order", "restoreDefaults", "ok", "cancel"}) {
        QWidget *control = child<QWidget>(*dialog, name);
        // Checked both ways: an enabled control must have been reached, and a disabled one must
        // have been passed over.
        QCOMPARE(reached.contains(control), control->isEnabled());
    }
    QVERIFY(reached.contains(child<QWidget>(*dialog, "ok")));
}

// Creates the QApplication that widgets need and runs the slots. The .moc include has to follow
// the class, because a Q_OBJECT class defined in a source file has its generated code compiled in
// here.
QTEST_MAIN(TestTileOptionsDialog)
#include "tst_tileoptionsdialog.moc"
