/*
 * Turns tile options into JSON bytes and back, and keeps them in a file beside the settings.
 * Reading checks the JSON's form, then the version, then hands each key's value to the reader
 * listed for it; a reader stores the value or answers a text saying what it must be. The first
 * such text stops the reading and travels up as the result's error, with the options set back to
 * their defaults. Writing uses the same word tables, so what is written and what is understood
 * stay in step.
 */
#include "tileoptionsfile.h"

#include "paths.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace morvane {

namespace {

const QString fileName = QStringLiteral("TileOptions.json");
constexpr int formatVersion = 1;

// The batch's words, and one for the window's own tiles, which the batch asks for by giving
// none.
const Words<TileOptions::Format> &fileFormatWords()
{
    // Adds "picture" to the shared words, so wordOf() finds a word for every Format and the
    // written "format" is never empty.
    static const Words<TileOptions::Format> words
        = Words<TileOptions::Format> {{QLatin1String("picture"), TileOptions::Format::Picture}}
        + formatWords;
    return words;
}

// The number as an int when it is whole and within `least` and `most`, both included: with 0 and
// 100, 90 and 90.0 give 90, while 90.5, 101 and "90" give none.
std::optional<int> wholeNumber(const QJsonValue &value, int least, int most)
{
    if (!value.isDouble())
        return std::nullopt;
    const double real = value.toDouble();
    // The range is tested before the conversion below, since converting a double that an int
    // cannot hold is undefined.
    if (!(real >= least && real <= most) || real != std::trunc(real))
        return std::nullopt;
    return int(real);
}

// Each reader below takes one key's value into the options and answers an empty text, or what
// the value must be when it is none they can take.

template<typename Value>
QString readWord(const Words<Value> &words, const QJsonValue &value, Value &field)
{
    // A value that is not a string reads as an empty text, which matches no word and so gets the
    // list of choices as its answer.
    if (const std::optional<Value> read = valueOfWord(words, value.toString())) {
        field = *read;
        return {};
    }
    QStringList names;
    for (const auto &[name, each] : words)
        names.append(name);
    return texts::tileOptionsChoice.arg(names.join(QStringLiteral("、")));
}

QString readQuality(const QJsonValue &value, int &quality)
{
    // 0 has to pass: it is the default quality, and composeTileOptions() writes it like any other.
    const std::optional<int> read = wholeNumber(value, 0, 100);
    if (!read)
        return texts::tileOptionsQuality;
    quality = *read;
    return {};
}

QString readPad(const QJsonValue &value, QRgb &pad)
{
    // toString() gives an empty text for a number or null, and parseColour() refuses that too.
    const std::optional<QRgb> read = parseColour(value.toString());
    if (!read)
        return texts::tileOptionsPad;
    pad = *read;
    return {};
}

QString readTile(const QJsonValue &value, QSize &tile)
{
    // Anything but an array gives an empty one here, and at() past the end gives an undefined
    // value that wholeNumber() refuses. So [256] fails on its missing height, and [256, 256, 1]
    // only on the count of sides.
    const QJsonArray sides = value.toArray();
    const std::optional<int> width = wholeNumber(sides.at(0), 1, maxTileSide);
    const std::optional<int> height = wholeNumber(sides.at(1), 1, maxTileSide);
    if (!value.isArray() || sides.size() != 2 || !width || !height)
        return texts::tileOptionsTile.arg(maxTileSide);
    tile = QSize(*width, *height);
    return {};
}

QString readNames(const QJsonValue &value, NameTemplate &names)
{
    // Without this check a number or null would be parsed as an empty template instead of being
    // reported as not a text.
    if (!value.isString())
        return texts::tileOptionsText;
    ParsedNameTemplate parsed = parseNameTemplate(value.toString());
    if (!parsed.ok())
        return parsed.reason;
    names = std::move(parsed.nameTemplate);
    return {};
}

// How each key's value is read into the options.
using Reader = QString (*)(const QJsonValue &value, TileOptions &options);
// A key written by composeTileOptions() needs an entry here, or the program's own file is refused
// for an unknown key. The lambdas capture nothing, which lets them convert to the plain function
// pointer Reader.
const Words<Reader> readers {
    {QLatin1String("format"),
     [](const QJsonValue &value, TileOptions &options) {
         return readWord(fileFormatWords(), value, options.format);
     }},
    {QLatin1String("quality"),
     [](const QJsonValue &value, TileOptions &options) {
         return readQuality(value, options.quality);
     }},
    {QLatin1String("edges"),
     [](const QJsonValue &value, TileOptions &options) {
         return readWord(edgeWords, value, options.edges);
     }},
    {QLatin1String("pad"),
     [](const QJsonValue &value, TileOptions &options) { return readPad(value, options.pad); }},
    {QLatin1String("tile"),
     [](const QJsonValue &value, TileOptions &options) { return readTile(value, options.tile); }},
    {QLatin1String("names"),
     [](const QJsonValue &value, TileOptions &options) { return readNames(value, options.names); }},
    {QLatin1String("order"),
     [](const QJsonValue &value, TileOptions &options) {
         return readWord(orderWords, value, options.order);
     }},
};

// Why the file's object is not one of this version's options; empty when it is.
QString readObject(const QJsonObject &object, TileOptions &options)
{
    // Checked before the keys, so that a file of another version is reported as that and not for a
    // key this one lacks. A missing version reads as no number and is refused as well.
    if (wholeNumber(object.value(QLatin1String("version")), formatVersion, formatVersion)
        != formatVersion)
        return texts::tileOptionsVersion.arg(formatVersion);
    // QJsonObject holds its keys sorted, so with both "edges" and "tile" wrong it is "edges" that
    // is reported, whatever their order in the file.
    for (auto each = object.begin(); each != object.end(); ++each) {
        if (each.key() == QLatin1String("version"))
            continue;
        const std::optional<Reader> reader = valueOfWord(readers, each.key());
        if (!reader)
            return texts::tileOptionsUnknownKey.arg(each.key());
        const QString why = (*reader)(each.value(), options);
        if (!why.isEmpty())
            return texts::tileOptionsBadValue.arg(each.key(), why);
    }
    // The tiles of a size are equal; spread makes them differ to take every pixel.
    if (!options.tile.isEmpty() && options.edges == EdgePolicy::Spread)
        return texts::tileOptionsSpreadWithTile;
    return {};
}

} // namespace

TileOptionsRead parseTileOptions(const QByteArray &bytes)
{
    TileOptionsRead result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error
            = texts::tileOptionsNotJson.arg(parseError.offset).arg(parseError.errorString());
        return result;
    }
    if (!document.isObject()) {
        result.error = texts::tileOptionsNotObject;
        return result;
    }
    result.error = readObject(document.object(), result.options);
    // A file with a fault is not taken in part: the options it did give may only make sense
    // with the one it got wrong.
    if (!result.error.isEmpty())
        result.options = {};
    return result;
}

TileOptionsRead readTileOptions(const FileQueries &files, const QString &path)
{
    // A missing file leaves the error empty, so the caller cannot tell it from a file that holds
    // the defaults; any other failure to read gives the defaults with an error.
    const FileData data = readOwnFile(files, path);
    if (data.missing)
        return {};
    if (data.ok())
        return parseTileOptions(data.bytes);
    TileOptionsRead result;
    result.error = ownFileFailure(path, data.reason);
    return result;
}

QByteArray composeTileOptions(const TileOptions &options)
{
    // "tile" is added apart because an unset QSize is -1 by -1: written as [-1, -1], it would make
    // readTile() refuse the whole file.
    QJsonObject object {{QStringLiteral("version"), formatVersion},
                        {QStringLiteral("format"), wordOf(fileFormatWords(), options.format)},
                        {QStringLiteral("quality"), options.quality},
                        {QStringLiteral("edges"), wordOf(edgeWords, options.edges)},
                        {QStringLiteral("pad"), colourText(options.pad)},
                        {QStringLiteral("names"), options.names.text()},
                        {QStringLiteral("order"), wordOf(orderWords, options.order)}};
    if (!options.tile.isEmpty())
        object.insert(QStringLiteral("tile"),
                      QJsonArray {options.tile.width(), options.tile.height()});
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

FileResult writeTileOptions(const FileQueries &queries, FileChanges &changes, const QString &path,
                            const TileOptions &options)
{
    return writeOwnFile(queries, changes, path, composeTileOptions(options));
}

QString tileOptionsPath(const SettingsFiles &settings)
{
    return paths::combine(paths::getDirectoryName(settings.write), fileName);
}

} // namespace morvane
