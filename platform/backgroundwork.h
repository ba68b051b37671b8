#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

class QWidget;

namespace morvane {

/// What work running away from the window tells of itself, and hears: how far it is, and
/// whether the user wants it stopped. Both may be called from any thread.
class WorkProgress
{
public:
    virtual ~WorkProgress() = default;

    /// `done` of `total` steps are done; a total of 0 says how far is not known.
    virtual void report(qint64 done, qint64 total) = 0;
    /// Whether the user asked the work to stop; it then ends as soon as it safely can.
    bool stopRequested() const { return stopFlag().load(); }
    /// What stopRequested() reads: set once the user asks for the stop, never cleared. Work that
    /// watches it itself, waiting on a lock or on other threads, hears the stop at once.
    virtual const std::atomic<bool> &stopFlag() const = 0;
};

/// Runs decoding, cutting and writing away from the window's thread, so that the window keeps
/// repainting and answering the desktop; work that lasts longer than about a second shows a
/// progress dialog with 中止.
class BackgroundWork
{
public:
    using Work = std::function<void(WorkProgress &progress)>;

    virtual ~BackgroundWork() = default;

    /// Runs `work` and returns once it has ended; `label` heads the progress dialog. Called on
    /// the window's thread, one work at a time: meanwhile the window repaints, but takes no
    /// input. Message boxes and widgets stay on that thread, outside `work`.
    virtual void run(const QString &label, const Work &work) = 0;
    /// Whether a work is running.
    virtual bool running() const = 0;
    /// Asks the running work to stop, as 中止 does; nothing when none runs.
    virtual void stop() = 0;
};

/// Work on a thread of its own, and a modal progress dialog once it has run `showAfter`.
class RealBackgroundWork final : public BackgroundWork
{
public:
    explicit RealBackgroundWork(QWidget *parent = nullptr,
                                std::chrono::milliseconds showAfter = std::chrono::seconds(1))
        : m_parent(parent)
        , m_showAfter(showAfter)
    { }

    /// The progress dialog belongs to `parent` from now on: the window, once the services it is
    /// built on have been.
    void setParent(QWidget *parent) { m_parent = parent; }

    void run(const QString &label, const Work &work) override;
    bool running() const override { return m_progress != nullptr; }
    void stop() override;

private:
    class Progress;

    QWidget *m_parent = nullptr;
    const std::chrono::milliseconds m_showAfter;
    Progress *m_progress = nullptr; // the running work's, while one runs
};

} // namespace morvane
