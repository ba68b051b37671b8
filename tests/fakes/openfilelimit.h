#pragma once

#include <sys/resource.h>

namespace morvane::testing {

/// Lowers how many files the process may hold open, for as long as it lives; the limit before
/// comes back when it goes.
class OpenFileLimit
{
public:
    explicit OpenFileLimit(rlim_t most)
    {
        rlimit few {};
        m_held = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
        few = m_before;
        few.rlim_cur = most;
        m_held = m_held && ::setrlimit(RLIMIT_NOFILE, &few) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_held)
            ::setrlimit(RLIMIT_NOFILE, &m_before);
    }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;

    /// Whether the lower limit holds.
    bool held() const { return m_held; }

private:
    rlimit m_before {};
    bool m_held = false;
};

} // namespace morvane::testing
