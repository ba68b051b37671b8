#pragma once

#include <QStringList>

namespace morvane {
struct FileRoles;
class ImageCodec;
} // namespace morvane

namespace morvane::batch {

/// Runs the batch command given by `arguments` (without the program's own path) with no window
/// and no display, and returns the exit status: 0 when every picture was done, 1 when some
/// picture failed or was skipped, 2 for a command line that is wrong. On SIGINT, SIGTERM or
/// SIGHUP it stops after the tile being written, brings the records up to date and then ends
/// by that signal. Pictures are read through `codec` and tiles written through `files`.
int runBatchCommand(const QStringList &arguments, FileRoles files, const ImageCodec &codec);

} // namespace morvane::batch
