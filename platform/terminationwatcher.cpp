/*
 * Carries signals into the Qt event loop through a pipe: the handler writes a byte, the notifier
 * on the read end wakes, empties the pipe and runs the callback. The pipe is static because a
 * signal handler is given no object.
 */
#include "terminationwatcher.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr std::array watchedSignals {SIGTERM, SIGHUP, SIGINT};

// The handler may only write to a pipe; the event loop reads the other end.
int s_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int /*signal*/)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

void setHandler(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : watchedSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

TerminationWatcher::TerminationWatcher(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    // Non-blocking, so that the handler does not wait on a full pipe and the draining loop ends
    // once the pipe is empty.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] {
        char bytes[16];
        while (::read(s_pipe[0], bytes, sizeof bytes) > 0) { }
        m_onSignal();
    });
    setHandler(onTerminationSignal);
}

TerminationWatcher::~TerminationWatcher()
{
    if (m_notifier == nullptr)
        return;
    // Default actions return before the pipe closes, so that later signals do not write to a
    // closed descriptor.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
}

} // namespace morvane
