#include "settings.h"

#include "filesystem.h"
#include "paths.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringConverter>
#include <QXmlStreamReader>

namespace morvane {

namespace {

const QString fileName = QStringLiteral("Setting.xml");

// The file's text, decoded by its byte-order mark (UTF-8, UTF-16 or UTF-32 in either byte
// order), UTF-8 without one. The mark itself is dropped.
QString decodeText(const QByteArray &bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

// Reads the two counts the way the program always has: the root element "division", then
// "width", then "height", each holding character data only. Nothing after the end tag of
// "height" is read, so damage there does not matter.
class SettingsParser
{
public:
    SettingsParser(const QString &text, SettingsRead &result)
        : m_reader(text)
        , m_result(result)
    { }

    void run()
    {
        if (!startElement(QStringLiteral("division")))
            return;
        m_reader.readNext();
        std::optional<QString> width = elementText(QStringLiteral("width"));
        if (!width)
            return;
        m_result.width = std::move(width);
        m_reader.readNext();
        m_result.height = elementText(QStringLiteral("height"));
    }

private:
    // Passes over what carries no content: the declaration, a document type declaration,
    // comments, processing instructions and white space.
    void moveToContent()
    {
        for (;; m_reader.readNext()) {
            switch (m_reader.tokenType()) {
            case QXmlStreamReader::NoToken:
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                continue;
            case QXmlStreamReader::Characters:
                if (m_reader.isWhitespace() && !m_reader.isCDATA())
                    continue;
                return;
            default:
                return;
            }
        }
    }

    bool startElement(const QString &name)
    {
        moveToContent();
        if (m_reader.tokenType() == QXmlStreamReader::StartElement
            && m_reader.qualifiedName() == name)
            return true;
        fail(QStringLiteral("expected the start of element \"%1\"").arg(name));
        return false;
    }

    // The element's character data joined, references resolved, nothing trimmed; the reader
    // is left on its end tag.
    std::optional<QString> elementText(const QString &name)
    {
        if (!startElement(name))
            return std::nullopt;
        QString text;
        for (;;) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::Characters:
                text += m_reader.text();
                continue;
            case QXmlStreamReader::EndElement:
                return text;
            default:
                fail(QStringLiteral("element \"%1\" may hold text only").arg(name));
                return std::nullopt;
            }
        }
    }

    void fail(const QString &expected)
    {
        // The reader's own complaint, when it has one, is the better explanation.
        const QString why = m_reader.hasError() ? m_reader.errorString() : expected;
        m_result.error = QStringLiteral("line %1, column %2: %3")
                             .arg(m_reader.lineNumber())
                             .arg(m_reader.columnNumber())
                             .arg(why);
    }

    QXmlStreamReader m_reader;
    SettingsRead &m_result;
};

// Element content as XML carries it: markup characters escaped, and characters XML 1.0 cannot
// hold at all (control characters, unpaired surrogates, U+FFFE, U+FFFF) left out, so that the
// file stays readable whatever the count controls held.
QString escapedText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            escaped += c;
            escaped += text.at(++i);
        } else if (c == u'&') {
            escaped += QLatin1String("&amp;");
        } else if (c == u'<') {
            escaped += QLatin1String("&lt;");
        } else if (c == u'>') {
            escaped += QLatin1String("&gt;");
        } else if (c == u'\r') {
            // A reader turns a raw CR into a line feed; the reference keeps it.
            escaped += QLatin1String("&#13;");
        } else if ((c.unicode() >= 0x20 || c == u'\t' || c == u'\n') && !c.isSurrogate()
                   && c.unicode() < 0xfffe) {
            escaped += c;
        }
    }
    return escaped;
}

QString element(const QString &name, const QString &text)
{
    // A text of nothing but characters left out is written as the empty text it reads back as.
    const QString escaped = escapedText(text);
    if (escaped.isEmpty())
        return QLatin1Char('<') + name + QLatin1String(" />");
    return QLatin1Char('<') + name + QLatin1Char('>') + escaped + QLatin1String("</") + name
        + QLatin1Char('>');
}

} // namespace

SettingsRead parseSettings(const QByteArray &bytes)
{
    SettingsRead result;
    result.fileFound = true;
    SettingsParser(decodeText(bytes), result).run();
    return result;
}

FileData readOwnFile(const FileQueries &files, const QString &path)
{
    // A device or a pipe under the name could block the start or never end; a file far larger
    // than the window's own ever are is refused rather than read whole into memory.
    constexpr qint64 largestFile = 1 << 20;
    return files.readFile(path, largestFile, texts::cannotReadFile, FileQueries::Links::Followed);
}

QString ownFileFailure(const QString &path, const QString &reason)
{
    // The window reports the failure on one line of its own: name the file there.
    return QDir::toNativeSeparators(path) + QLatin1String(": ") + reason;
}

SettingsRead readSettings(const FileQueries &files, const QString &path)
{
    const FileData data = readOwnFile(files, path);
    if (data.missing)
        return {};
    if (data.ok())
        return parseSettings(data.bytes);
    SettingsRead result;
    result.fileFound = true;
    result.error = ownFileFailure(path, data.reason);
    return result;
}

QByteArray composeSettings(const QString &widthText, const QString &heightText)
{
    const QString text = QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                       "<division>\r\n\t")
        + element(QStringLiteral("width"), widthText) + QLatin1String("\r\n\t")
        + element(QStringLiteral("height"), heightText) + QLatin1String("\r\n</division>");
    return text.toUtf8();
}

FileResult writeOwnFile(const FileQueries &queries, FileChanges &changes, const QString &path,
                        const QByteArray &contents)
{
    FileResult folder
        = changes.createDirectory(paths::getDirectoryName(queries.absolutePath(path)));
    if (!folder.ok())
        return folder;
    return changes.writeFile(path, contents);
}

FileResult writeSettings(const FileQueries &queries, FileChanges &changes, const QString &path,
                         const QString &widthText, const QString &heightText)
{
    return writeOwnFile(queries, changes, path, composeSettings(widthText, heightText));
}

bool RealWriteAccess::mayWrite(const QString &path) const
{
    return QFileInfo(path).isWritable();
}

SettingsFiles settingsFiles(const FileQueries &files, const QString &programFolder,
                            const QString &perUserFolder, const WriteAccess &access)
{
    const QString beside = QDir(programFolder).filePath(fileName);
    // /usr belongs to the package manager even when the user (root) may write there.
    const QString canonical = files.canonicalPath(programFolder);
    const bool systemFolder
        = canonical == QLatin1String("/usr") || canonical.startsWith(QLatin1String("/usr/"));
    const bool besideUsable = !files.exists(beside) || access.mayWrite(beside);
    if (files.directoryExists(programFolder) && !systemFolder && access.mayWrite(programFolder)
        && besideUsable)
        return {beside, beside};
    // The program wrote the per-user file because it could not write beside itself: from then
    // on that file holds what the user last saw, and a preset beside the program is no longer
    // read.
    const QString perUser = QDir(perUserFolder).filePath(fileName);
    return {files.exists(perUser) ? perUser : beside, perUser};
}

SettingsFiles settingsFiles(const FileQueries &files, const QString &programFolder)
{
    // Named here rather than after the executable, so that a renamed copy finds the same file.
    const QString perUserFolder
        = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
              .filePath(QStringLiteral("morvane"));
    return settingsFiles(files, programFolder, perUserFolder, RealWriteAccess());
}

} // namespace morvane
