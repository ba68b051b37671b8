#pragma once

#include "pictures.h"
#include "splitter.h"

#include <QList>

#include <atomic>
#include <functional>

namespace morvane {
struct FileRoles;
class ImageCodec;
} // namespace morvane

namespace morvane::batch {

struct Options;

/// What a run tells its caller as it goes. The calls come from the threads that cut the
/// pictures, several at once.
struct RunCallbacks
{
    /// A tile is on disk under its name.
    std::function<void()> tileWritten;
    /// Picture `index` of those given has ended: done, refused, failed or stopped.
    std::function<void(qsizetype index, PictureReport report)> finished;
};

/// Splits `pictures` as `options` ask, or with `options.dryRun` tells what splitting them would
/// do, as many at once as `options.jobs` or the cores allow, and tells `callbacks` of each. A
/// stop set in `stop` ends the picture being cut at its next tile, `stopped` saying what becomes
/// of its tiles, and begins no other picture: those are never told of.
void runPictures(const Options &options, FileRoles files, const ImageCodec &codec,
                 const QList<PictureSource> &pictures, const std::atomic<bool> &stop,
                 const RunCallbacks &callbacks, StoppedPicture stopped = StoppedPicture::Kept);

} // namespace morvane::batch
