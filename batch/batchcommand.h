#pragma once

#include <QStringList>

namespace morvane::batch {

/// Runs the batch command given by `arguments` (without the program's own path) with no window
/// and no display, and returns the exit status: 0 when every picture was done, 1 when some
/// picture failed or was skipped, 2 for a command line that is wrong. On SIGINT, SIGTERM or
/// SIGHUP it stops after the tile being written, brings the records up to date and then ends
/// by that signal.
int runBatchCommand(const QStringList &arguments);

} // namespace morvane::batch
