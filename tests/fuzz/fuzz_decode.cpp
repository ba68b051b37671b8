// The picture decoders on any bytes: no crash, no hang, and either a picture in the program's
// pixel format or a reason for the user.

#include "imagecodec.h"
#include "memorybudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace morvane;

namespace {

// Qt's readers complain of every damaged input on standard error; the fuzzer's log has no use
// for it. A fatal message still ends the run.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// The memory the decoders are told is left: a picture whose declared size passes the check may
// take that much, so the fuzzer's budget stands in for the machine's.
constexpr qint64 memoryBudget = qint64(512) << 20;

// Decoding starts from a file name, as the program's loading does: each input is written to one
// file, in memory backed storage where there is some, removed at exit.
class Harness
{
public:
    Harness()
        : m_path(QDir(QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm")
                                                                    : QDir::tempPath())
                     .filePath(QStringLiteral("morvane-fuzz-decode-%1").arg(::getpid())))
    {
        capAvailableMemory(memoryBudget);
        qInstallMessageHandler(discardMessage);
    }
    ~Harness() { QFile::remove(m_path); }
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    const QString &path() const { return m_path; }

private:
    const QString m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const Harness harness;
    const QString &path = harness.path();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    const DecodedImage decoded = RealImageCodec().decode(path);
    if (decoded.ok() ? decoded.image.format() != QImage::Format_ARGB32 : decoded.reason.isEmpty())
        std::abort();
    return 0;
}
