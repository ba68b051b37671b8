// The picture decoders on any bytes: no crash, no hang, and either a picture in the program's
// pixel format or a reason for the user.

#include "imagecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace morvane;

namespace {

// Decoding starts from a file name, as the program's loading does: each input is written to one
// file, in memory backed storage where there is some, removed at exit.
struct InputFile
{
    InputFile()
        : path(QDir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm")
                                                                  : QDir::tempPath())
                   .filePath(QStringLiteral("morvane-fuzz-decode-%1").arg(::getpid())))
    { }
    ~InputFile() { QFile::remove(path); }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const QString path;
};

// Qt's readers complain of every damaged input on standard error; the fuzzer's log has no use
// for it. A fatal message still ends the run.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const InputFile input;
    static const QtMessageHandler previousHandler = qInstallMessageHandler(discardMessage);
    Q_UNUSED(previousHandler);
    const QString &path = input.path;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    const DecodedImage decoded = DefaultImageCodec().decode(path);
    if (decoded.ok() ? decoded.image.format() != QImage::Format_ARGB32 : decoded.reason.isEmpty())
        std::abort();
    return 0;
}
