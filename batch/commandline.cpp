#include "commandline.h"

#include "texts.h"

#include <QRegularExpression>

namespace morvane::batch {

namespace {

const QString gridOption = QStringLiteral("--grid");
const QString joinOption = QStringLiteral("--join");
const QString helpOption = QStringLiteral("--help");
const QString versionOption = QStringLiteral("--version");
const QString folderOption = QStringLiteral("--folder");
const QString jobsOption = QStringLiteral("--jobs");
const QString outputOption = QStringLiteral("--output");
const QString replaceOption = QStringLiteral("--replace");
const QString dryRunOption = QStringLiteral("--dry-run");
const QString quietOption = QStringLiteral("--quiet");
const QString tileOption = QStringLiteral("--tile");
const QString formatOption = QStringLiteral("--format");
const QString qualityOption = QStringLiteral("--quality");
const QString edgesOption = QStringLiteral("--edges");
const QString padColourOption = QStringLiteral("--pad-colour");
const QString nameOption = QStringLiteral("--name");
const QString orderOption = QStringLiteral("--order");
const QString shardOption = QStringLiteral("--shard");

bool takesValue(const QString &option)
{
    static const QStringList options {gridOption,   joinOption,      folderOption, jobsOption,
                                      outputOption, tileOption,      formatOption, qualityOption,
                                      edgesOption,  padColourOption, nameOption,   orderOption,
                                      shardOption};
    return options.contains(option);
}

bool isKnown(const QString &option)
{
    return takesValue(option) || option == helpOption || option == versionOption
        || option == replaceOption || option == dryRunOption || option == quietOption;
}

// The option name of a word, without any "=value".
QString optionName(const QString &word)
{
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    return equals < 0 ? word : word.left(equals);
}

// The usage error of `option` given `word`, listing the words it takes.
template<typename Value>
QString choiceError(const QString &option, const QString &word, const Words<Value> &choices)
{
    QStringList names;
    for (const auto &choice : choices)
        names.append(choice.first);
    return texts::batch::badChoice.arg(option, word, names.join(QStringLiteral("、")));
}

// A number in decimal digits alone, from `minimum` to `maximum`. The patterns here are anchored
// at the very end of the value: "$" would let a final line break through.
std::optional<int> parseNumber(const QString &text, int minimum, int maximum)
{
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int number = text.toInt();
    if (number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

// Two numbers, 1 to `maximum` each, with 'x', 'X' or '×' between them.
std::optional<QSize> parseTwoNumbers(const QString &text, int maximum)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)[xX×]([0-9]+)")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> first = parseNumber(match.captured(1), 1, maximum);
    const std::optional<int> second = parseNumber(match.captured(2), 1, maximum);
    if (!first || !second)
        return std::nullopt;
    return QSize(*first, *second);
}

// "K/N": part K, from 1 to N, of N parts.
std::optional<Shard> parseShard(const QString &text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const std::optional<int> count = parseNumber(text.mid(slash + 1), 1, 999999999);
    const std::optional<int> index
        = count ? parseNumber(text.left(slash), 1, *count) : std::nullopt;
    if (!index)
        return std::nullopt;
    return Shard {*index, *count};
}

} // namespace

const QStringList &commandWords()
{
    static const QStringList words {gridOption, tileOption, joinOption, helpOption, versionOption};
    return words;
}

bool isBatchCommand(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--"))
            return false;
        if (commandWords().contains(optionName(arguments.at(i))))
            return true;
    }
    return false;
}

std::optional<QSize> parseGrid(const QString &text)
{
    return parseTwoNumbers(text, 10);
}

std::optional<QSize> parseTileSize(const QString &text)
{
    return parseTwoNumbers(text, 65535);
}

ParsedOptions parseCommandLine(const QStringList &arguments)
{
    ParsedOptions parsed;
    Options &options = parsed.options;
    const auto fail = [&](const QString &error) {
        parsed.error = error;
        return parsed;
    };

    // Help and version answer whatever else the line holds.
    for (const QString &word : arguments) {
        if (word == QLatin1String("--"))
            break;
        if (word == helpOption || word == versionOption) {
            options.mode = word == helpOption ? Options::Mode::Help : Options::Mode::Version;
            return parsed;
        }
    }

    QStringList seen;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            options.paths.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const QString name = optionName(word);
        if (!isKnown(name))
            return fail(texts::batch::unknownOption.arg(word));
        if (seen.contains(name))
            return fail(texts::batch::repeatedOption.arg(name));
        seen.append(name);
        const bool hasValue = name.size() != word.size();
        if (!takesValue(name)) {
            if (hasValue)
                return fail(texts::batch::unexpectedValue.arg(name));
            if (name == replaceOption)
                options.replace = true;
            else if (name == dryRunOption)
                options.dryRun = true;
            else if (name == quietOption)
                options.quiet = true;
            continue;
        }
        QString value;
        if (hasValue) {
            value = word.mid(name.size() + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            return fail(texts::batch::missingValue.arg(name));
        }
        if (name == gridOption) {
            const std::optional<QSize> grid = parseGrid(value);
            if (!grid)
                return fail(texts::batch::badGrid.arg(value));
            options.columns = grid->width();
            options.rows = grid->height();
        } else if (name == joinOption) {
            options.mode = Options::Mode::Join;
            options.joinFolder = value;
        } else if (name == folderOption) {
            options.folder = value;
        } else if (name == outputOption) {
            options.output = value;
        } else if (name == jobsOption) {
            const std::optional<int> jobs = parseNumber(value, 1, 64);
            if (!jobs)
                return fail(texts::batch::badJobs.arg(value));
            options.jobs = *jobs;
        } else if (name == tileOption) {
            const std::optional<QSize> tile = parseTileSize(value);
            if (!tile)
                return fail(texts::batch::badTile.arg(value));
            options.tile = *tile;
        } else if (name == formatOption) {
            const std::optional<Options::Format> format = valueOfWord(formatWords, value);
            if (!format)
                return fail(choiceError(name, value, formatWords));
            options.format = *format;
        } else if (name == qualityOption) {
            const std::optional<int> quality = parseNumber(value, 1, 100);
            if (!quality)
                return fail(texts::batch::badQuality.arg(value));
            options.quality = *quality;
        } else if (name == edgesOption) {
            const std::optional<EdgePolicy> edges = valueOfWord(edgeWords, value);
            if (!edges)
                return fail(choiceError(name, value, edgeWords));
            options.edges = *edges;
        } else if (name == padColourOption) {
            const std::optional<QRgb> colour = parseColour(value);
            if (!colour)
                return fail(texts::batch::badPadColour.arg(value));
            options.padColour = *colour;
        } else if (name == nameOption) {
            const ParsedNameTemplate parsed = parseNameTemplate(value);
            if (!parsed.ok())
                return fail(texts::batch::badName.arg(value, parsed.reason));
            options.name = parsed.nameTemplate;
        } else if (name == orderOption) {
            const std::optional<TileOrder> order = valueOfWord(orderWords, value);
            if (!order)
                return fail(choiceError(name, value, orderWords));
            options.order = *order;
        } else if (name == shardOption) {
            options.shard = parseShard(value);
            if (!options.shard)
                return fail(texts::batch::badShard.arg(value));
        }
        if (value.isEmpty())
            return fail(texts::batch::missingValue.arg(name));
    }

    const bool join = seen.contains(joinOption);
    if (seen.contains(gridOption) + seen.contains(tileOption) + join != 1)
        return fail(texts::batch::gridOrJoin);
    if (join) {
        for (const QString &option :
             {folderOption, replaceOption, dryRunOption, jobsOption, formatOption, qualityOption,
              edgesOption, padColourOption, nameOption, orderOption, shardOption})
            if (seen.contains(option))
                return fail(texts::batch::notWithJoin.arg(option));
        if (!options.paths.isEmpty())
            return fail(texts::batch::pathsWithJoin.arg(options.paths.first()));
        return parsed;
    }
    if (seen.contains(outputOption))
        return fail(texts::batch::outputOnlyWithJoin);
    if (seen.contains(tileOption) && options.edges == EdgePolicy::Spread)
        return fail(texts::batch::spreadWithTile);
    if (seen.contains(qualityOption) && options.format != Options::Format::Jpeg
        && options.format != Options::Format::Same)
        return fail(texts::batch::qualityWithoutJpeg);
    if (seen.contains(padColourOption) && options.edges != EdgePolicy::Pad)
        return fail(texts::batch::padColourWithoutPad);
    if (options.paths.isEmpty())
        return fail(texts::batch::noPaths);
    return parsed;
}

} // namespace morvane::batch
