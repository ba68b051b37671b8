#pragma once

#include "backgroundwork.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace morvane {

/// Runs each work at once on the calling thread, and stands for a user who presses 中止 as soon
/// as a work has reported `stopWhenDone` steps done (0: at once; -1: never). Records each run's
/// label and every step reported; `onReport`, when set, is what the user does meanwhile, called
/// on each report.
class FakeBackgroundWork final : public BackgroundWork, private WorkProgress
{
public:
    void run(const QString &label, const Work &work) override
    {
        labels.append(label);
        m_state->running = true;
        m_state->stop = stopWhenDone == 0;
        work(*this);
        m_state->running = false;
        if (m_state->stop)
            ++stops;
    }
    bool running() const override { return m_state->running; }
    void stop() override
    {
        if (m_state->running)
            m_state->stop = true;
    }

    int stopWhenDone = -1;
    std::function<void(qint64 done)> onReport;

    QStringList labels;
    QList<std::pair<qint64, qint64>> reports; // done, total
    int stops = 0; // works during which 中止 was pressed

private:
    void report(qint64 done, qint64 total) override
    {
        reports.append({done, total});
        if (stopWhenDone >= 0 && done >= stopWhenDone)
            m_state->stop = true;
        if (onReport)
            onReport(done);
    }
    const std::atomic<bool> &stopFlag() const override { return m_state->stop; }

    // Read on the work's threads too, where a fake they call may press 中止; kept apart so that
    // a test can assign a fresh fake over a used one.
    struct State
    {
        std::atomic<bool> running = false;
        std::atomic<bool> stop = false;
    };
    std::unique_ptr<State> m_state = std::make_unique<State>();
};

} // namespace morvane
