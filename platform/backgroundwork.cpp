#include "backgroundwork.h"

#include "texts.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

namespace morvane {

using namespace std::chrono_literals;

class RealBackgroundWork::Progress final : public WorkProgress
{
public:
    void report(qint64 done, qint64 total) override
    {
        m_total.store(total, std::memory_order_relaxed);
        m_done.store(done, std::memory_order_relaxed);
    }
    const std::atomic<bool> &stopFlag() const override { return m_stop; }

    void requestStop() { m_stop.store(true); }
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }
    void finish() { m_finished.store(true); }
    bool finished() const { return m_finished.load(); }

private:
    std::atomic<qint64> m_done {0};
    std::atomic<qint64> m_total {0};
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_finished {false};
};

namespace {

// The label, a bar of the steps done and 中止. Closing it or pressing Escape asks for the stop
// too; it stays until the work has ended, which may take a moment after the stop is asked.
class ProgressDialog final : public QDialog
{
public:
    ProgressDialog(const QString &label, std::function<void()> onStop, QWidget *parent)
        : QDialog(parent)
        , m_onStop(std::move(onStop))
    {
        setObjectName(QStringLiteral("progressDialog"));
        setWindowTitle(texts::caption);
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
        // Nothing of the window may be touched while the work uses what it shows.
        setWindowModality(Qt::ApplicationModal);

        auto *text = new QLabel(label, this);
        text->setObjectName(QStringLiteral("label"));
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("progressBar"));
        m_bar->setFormat(QStringLiteral("%v / %m"));
        m_bar->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
        m_button = new QPushButton(texts::stopButton, this);
        m_button->setObjectName(QStringLiteral("stopButton"));
        // Enter pressed once more for the window must not stop the work it has just started.
        m_button->setAutoDefault(false);
        connect(m_button, &QPushButton::clicked, this, &ProgressDialog::reject);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_button);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addWidget(m_bar);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void showProgress(qint64 done, qint64 total)
    {
        if (total <= 0) {
            m_bar->setRange(0, 0); // how far is not known: the bar only shows it is busy
            return;
        }
        const qint64 shownTotal = std::min<qint64>(total, INT_MAX);
        m_bar->setRange(0, int(shownTotal));
        m_bar->setValue(int(std::clamp<qint64>(done, 0, shownTotal)));
    }

    void reject() override
    {
        m_button->setEnabled(false);
        m_onStop();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        reject();
        event->ignore();
    }

private:
    std::function<void()> m_onStop;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace

void RealBackgroundWork::run(const QString &label, const Work &work)
{
    Q_ASSERT(m_progress == nullptr);
    Progress progress;
    m_progress = &progress;
    QEventLoop loop;
    std::thread worker([&] {
        work(progress);
        progress.finish();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // Short work looks as it did when it ran on this thread: no dialog, and input that comes
    // meanwhile waits for the end instead of reaching controls the work depends on.
    QTimer showTimer;
    showTimer.setSingleShot(true);
    QObject::connect(&showTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    showTimer.start(m_showAfter);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!progress.finished()) {
        // Over a window not shown yet (a picture loading at start-up), centred on the screen.
        ProgressDialog dialog(
            label, [&progress] { progress.requestStop(); },
            m_parent != nullptr && m_parent->isVisible() ? m_parent : nullptr);
        const auto update = [&] { dialog.showProgress(progress.done(), progress.total()); };
        QTimer updateTimer;
        QObject::connect(&updateTimer, &QTimer::timeout, &dialog, update);
        updateTimer.start(100ms);
        update();
        dialog.show();
        loop.exec();
        // The loop ends before the work only when the application quits: the work stops then,
        // and a stopped split takes its tiles back.
        if (!progress.finished())
            progress.requestStop();
    }
    worker.join();
    m_progress = nullptr;
}

void RealBackgroundWork::stop()
{
    if (m_progress != nullptr)
        m_progress->requestStop();
}

} // namespace morvane
