#pragma once

#include "backgroundwork.h"

#include <QList>
#include <QStringList>

#include <functional>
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
        m_running = true;
        m_stop = stopWhenDone == 0;
        work(*this);
        m_running = false;
        if (m_stop)
            ++stops;
    }
    bool running() const override { return m_running; }
    void stop() override { m_stop = m_stop || m_running; }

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
            m_stop = true;
        if (onReport)
            onReport(done);
    }
    bool stopRequested() const override { return m_stop; }

    bool m_running = false;
    bool m_stop = false;
};

} // namespace morvane
