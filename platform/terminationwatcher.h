#pragma once

#include <QSocketNotifier>

#include <functional>

namespace morvane {

/// Turns SIGTERM, SIGHUP and SIGINT into a call from the event loop, so that the program
/// ends the way a close by the user does. One watcher at a time.
class TerminationWatcher final
{
public:
    explicit TerminationWatcher(std::function<void()> onSignal);
    ~TerminationWatcher();

    TerminationWatcher(const TerminationWatcher &) = delete;
    TerminationWatcher &operator=(const TerminationWatcher &) = delete;

private:
    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace morvane
