#include "backgroundwork.h"
#include "texts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

QDialog *shownProgressDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("progressDialog") && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

} // namespace

// The real work runner: its thread, its dialog and the ways to stop it. Nothing here waits for
// a time to pass: the dialog is asked to show at once, and the work runs until it is stopped.
class TestBackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void workRunsAwayFromTheWindow();
    void dialogStopsTheWork_data();
    void dialogStopsTheWork();
};

void TestBackgroundWork::workRunsAwayFromTheWindow()
{
    RealBackgroundWork work;
    std::thread::id ranOn;
    int steps = 0;
    work.run(texts::loadingPicture, [&](WorkProgress &progress) {
        ranOn = std::this_thread::get_id();
        for (; steps < 5 && !progress.stopRequested(); ++steps)
            progress.report(steps + 1, 5);
    });
    QVERIFY(ranOn != std::thread::id());
    QVERIFY(ranOn != std::this_thread::get_id());
    QCOMPARE(steps, 5);
    QVERIFY(!work.running());
    QVERIFY(shownProgressDialog() == nullptr);
}

void TestBackgroundWork::dialogStopsTheWork_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("中止 pressed") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("the dialog closed") << "close";
    // As the window asks when it is closed meanwhile.
    QTest::newRow("stop() called") << "stop";
}

void TestBackgroundWork::dialogStopsTheWork()
{
    QFETCH(QString, how);

    RealBackgroundWork work(nullptr, 0ms);
    QString label;
    QString button;
    bool modal = false;
    bool runningMeanwhile = false;
    // Looks at each turn of the event loop for the dialog, showing the steps reported, and
    // stops the work as the row says.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, this, [&] {
        QDialog *dialog = shownProgressDialog();
        if (dialog == nullptr)
            return;
        const auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        if (bar->maximum() != 10 || bar->value() != 3)
            return;
        watcher.stop();
        label = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
        auto *stop = dialog->findChild<QPushButton *>(QStringLiteral("stopButton"));
        button = stop->text();
        modal = dialog->windowModality() == Qt::ApplicationModal;
        runningMeanwhile = work.running();
        if (how == QLatin1String("button"))
            stop->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            dialog->close();
        else
            work.stop();
    });
    watcher.start(0);

    std::atomic<bool> stopped = false;
    work.run(texts::splittingPicture, [&](WorkProgress &progress) {
        progress.report(3, 10);
        // Waits for the stop, but gives up long after any machine would have shown the dialog,
        // so that a stop never heard fails the test instead of hanging it.
        const QDeadlineTimer givenUp(std::chrono::minutes(5));
        while (!progress.stopRequested() && !givenUp.hasExpired())
            std::this_thread::yield();
        stopped = progress.stopRequested();
    });

    QVERIFY(stopped);
    QCOMPARE(label, texts::splittingPicture);
    QCOMPARE(button, texts::stopButton);
    QVERIFY(modal);
    QVERIFY(runningMeanwhile);
    QVERIFY(!work.running());
    QVERIFY(shownProgressDialog() == nullptr);
}

QTEST_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
