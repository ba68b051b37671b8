#include "resultlistdialog.h"
#include "texts.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace morvane;
namespace shown = morvane::texts::folderSplit;

class TestResultListDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsEveryRow();
    void opensRows_data();
    void opensRows();
    void escapeCloses();
};

namespace {

const QList<ResultRow> rows {
    {"a.png", shown::done, shown::doneDetail("a", 6)},
    {"tiny.png", shown::refused, texts::pictureTooSmall},
    {"c.png", shown::notDone, shown::notBegun},
};

} // namespace

// The summary, a row a picture with its three texts, how to open a row, and names for screen
// readers; the list starts with the keyboard on its first row.
void TestResultListDialog::showsEveryRow()
{
    ResultListDialog dialog(shown::resultsSummary(1, 1, 1), rows, [](int) {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), shown::resultsTitle);
    QCOMPARE(dialog.findChild<QLabel *>("summary")->text(), shown::resultsSummary(1, 1, 1));
    QCOMPARE(dialog.findChild<QLabel *>("hint")->text(), shown::resultsHint);
    auto *list = dialog.findChild<QTreeWidget *>("resultList");
    QVERIFY(list);
    QCOMPARE(list->accessibleName(), shown::resultsName);
    QCOMPARE(list->accessibleDescription(), shown::resultsHint);
    QCOMPARE(list->headerItem()->text(0), shown::pictureColumn);
    QCOMPARE(list->headerItem()->text(1), shown::resultColumn);
    QCOMPARE(list->headerItem()->text(2), shown::detailColumn);
    QCOMPARE(list->topLevelItemCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QCOMPARE((ResultRow {item->text(0), item->text(1), item->text(2)}), rows.at(i));
    }
    QVERIFY(list->hasFocus());
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    // Every text of the first two columns is seen whole at the font's own size.
    for (int column = 0; column < 2; ++column) {
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY(list->columnWidth(column)
                    >= list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(column)));
    }
    QCOMPARE(dialog.findChild<QPushButton *>("closeButton")->text(), shown::closeButton);
}

void TestResultListDialog::opensRows_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    QTest::newRow("Enter on the first row") << "enter" << 0;
    QTest::newRow("down twice, then Return") << "return" << 2;
    QTest::newRow("a double click on the second row") << "double click" << 1;
}

// A row is opened with Enter or a double click, and the list stays open for the next.
void TestResultListDialog::opensRows()
{
    QFETCH(QString, how);
    QFETCH(int, row);
    QList<int> opened;
    ResultListDialog dialog(shown::resultsSummary(1, 1, 1), rows,
                            [&](int index) { opened.append(index); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *list = dialog.findChild<QTreeWidget *>("resultList");

    if (how == QLatin1String("double click")) {
        // As a mouse gives it: a click, then the second press as a double click.
        const QPoint item = list->visualItemRect(list->topLevelItem(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item);
    } else {
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, how == QLatin1String("enter") ? Qt::Key_Enter : Qt::Key_Return);
    }

    QCOMPARE(opened, QList {row});
    QVERIFY(dialog.isVisible());
}

void TestResultListDialog::escapeCloses()
{
    ResultListDialog dialog(shown::resultsSummary(1, 1, 1), rows, [](int) {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.findChild<QTreeWidget *>("resultList"), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestResultListDialog)
#include "tst_resultlistdialog.moc"
