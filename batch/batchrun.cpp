#include "batchrun.h"

#include "commandline.h"
#include "memorybudget.h"
#include "texts.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane::batch {

void runPictures(const Options &options, FileRoles files, const ImageCodec &codec,
                 const QList<PictureSource> &pictures, const std::atomic<bool> &stop,
                 const RunCallbacks &callbacks, StoppedPicture stopped)
{
    MemoryShare memory(availableMemory());
    Splitter splitter(options, codec, files, memory, stop, stopped);
    const std::function<void()> onTile = callbacks.tileWritten ? callbacks.tileWritten : [] {};

    std::atomic<qsizetype> next = 0;
    const auto work = [&] {
        for (qsizetype index = next++; index < pictures.size() && !stop; index = next++) {
            const PictureSource &source = pictures.at(index);
            PictureReport report;
            // The cut itself stops cleanly when memory runs out; this is for the rest of the
            // picture's work, so that one picture never ends the whole batch.
            try {
                report = options.dryRun ? splitter.dryRun(source) : splitter.split(source, onTile);
            } catch (const std::bad_alloc &) {
                report = PictureReport().fail(source.shown, texts::imageTooLarge);
                report.picture = source.absolute;
            }
            callbacks.finished(index, std::move(report));
        }
    };
    // Each picture's tiles are encoded on two threads already; a second picture at once keeps
    // the cores busy while one is being decoded. A dry run reads headers only.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int jobs = options.dryRun ? 1
                                    : std::clamp(options.jobs > 0 ? options.jobs : cores, 1,
                                                 int(std::max<qsizetype>(pictures.size(), 1)));
    std::vector<std::thread> workers;
    // A worker the system cannot start leaves its share of the pictures to the others.
    try {
        for (int i = 1; i < jobs; ++i)
            workers.emplace_back(work);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) { }
    work();
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace morvane::batch
