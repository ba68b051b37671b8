#include "commandline.h"

#include "texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace morvane::batch {

namespace {

// The job an option belongs to: given to the other job, it is a usage error.
enum class Job { Split, Join, Either };

// --grid, --tile and --join choose the job, exactly one of them; --help and --version answer
// whatever else the line holds; the other options are settings of the job.
enum class Role { Setting, ChoosesJob, Answers };

// Stores an option's value in the options; the usage error when the value is wrong.
using Take = QString (*)(Options &options, const QString &option, const QString &value);
// Whether a setting that was given goes with the rest of the line.
using Fits = bool (*)(const Options &options);

// Everything the parser, the usage and the help know of one option.
struct Declaration
{
    QString name {};
    Role role = Role::Setting;
    Job job = Job::Split;
    QString value {}; // what the help calls the value; empty for a switch
    QString usageValue {}; // what the usage calls it, when that differs
    QString help {}; // the lines after the first go under it
    Take take = nullptr;
    Fits fits = nullptr; // when given, with the usage error when it does not fit
    QString misfit {};
};

// The option name of a word, without any "=value".
QString optionName(const QString &word)
{
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    return equals < 0 ? word : word.left(equals);
}

// The words of a choice, in the order its usage error and the usage list them.
template<typename Value> QStringList wordList(const Words<Value> &words)
{
    QStringList names;
    for (const auto &word : words)
        names.append(word.first);
    return names;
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

QString takeGrid(Options &options, const QString & /*option*/, const QString &value)
{
    const std::optional<QSize> grid = parseGrid(value);
    if (!grid)
        return texts::batch::badGrid.arg(value);
    options.tiles.grid = *grid;
    return {};
}

QString takeTile(Options &options, const QString & /*option*/, const QString &value)
{
    const std::optional<QSize> tile = parseTileSize(value);
    if (!tile)
        return texts::batch::badTile.arg(value);
    options.tiles.tile = *tile;
    return {};
}

QString takePadColour(Options &options, const QString & /*option*/, const QString &value)
{
    const std::optional<QRgb> colour = parseColour(value);
    if (!colour)
        return texts::batch::badPadColour.arg(value);
    options.tiles.pad = *colour;
    return {};
}

QString takeName(Options &options, const QString & /*option*/, const QString &value)
{
    const ParsedNameTemplate parsed = parseNameTemplate(value);
    if (!parsed.ok())
        return texts::batch::badName.arg(value, parsed.reason);
    options.tiles.names = parsed.nameTemplate;
    return {};
}

QString takeShard(Options &options, const QString & /*option*/, const QString &value)
{
    options.shard = parseShard(value);
    return options.shard ? QString() : texts::batch::badShard.arg(value);
}

QString takeJoin(Options &options, const QString & /*option*/, const QString &value)
{
    options.mode = Options::Mode::Join;
    options.joinFolder = value;
    return {};
}

// The field a setting is stored in: one of the tiles', or one of the options'.
template<typename Value> Value &fieldOf(Options &options, Value TileOptions::*field)
{
    return options.tiles.*field;
}

template<typename Value> Value &fieldOf(Options &options, Value Options::*field)
{
    return options.*field;
}

template<auto field, const auto &words>
QString takeWord(Options &options, const QString &option, const QString &value)
{
    const auto chosen = valueOfWord(words, value);
    if (!chosen)
        return texts::batch::badChoice.arg(option, value,
                                           wordList(words).join(QStringLiteral("、")));
    fieldOf(options, field) = *chosen;
    return {};
}

template<auto field, int minimum, int maximum, const QString &error>
QString takeNumber(Options &options, const QString & /*option*/, const QString &value)
{
    const std::optional<int> number = parseNumber(value, minimum, maximum);
    if (!number)
        return error.arg(value);
    fieldOf(options, field) = *number;
    return {};
}

template<QString Options::*field>
QString takeText(Options &options, const QString & /*option*/, const QString &value)
{
    options.*field = value;
    return {};
}

template<bool Options::*field>
QString turnOn(Options &options, const QString & /*option*/, const QString & /*value*/)
{
    options.*field = true;
    return {};
}

template<Options::Mode mode>
QString answer(Options &options, const QString & /*option*/, const QString & /*value*/)
{
    options.mode = mode;
    return {};
}

bool evenEdges(const Options &options)
{
    return options.tiles.edges != EdgePolicy::Spread;
}

bool padded(const Options &options)
{
    return options.tiles.edges == EdgePolicy::Pad;
}

bool jpegTiles(const Options &options)
{
    using Format = TileOptions::Format;
    return options.tiles.format == Format::Jpeg || options.tiles.format == Format::Same;
}

// Every option, in the order the help and the usage tell of them.
const QList<Declaration> declarations {
    {.name = QStringLiteral("--grid"),
     .role = Role::ChoosesJob,
     .value = texts::batch::gridValue,
     .help = texts::batch::gridHelp,
     .take = takeGrid},
    {.name = QStringLiteral("--tile"),
     .role = Role::ChoosesJob,
     .value = texts::batch::tileValue,
     .help = texts::batch::tileHelp,
     .take = takeTile,
     .fits = evenEdges,
     .misfit = texts::batch::spreadWithTile},
    {.name = QStringLiteral("--edges"),
     .value = texts::batch::edgesValue,
     .usageValue = wordList(edgeWords).join(QLatin1Char('|')),
     .help = texts::batch::edgesHelp,
     .take = takeWord<&TileOptions::edges, edgeWords>},
    {.name = QStringLiteral("--pad-colour"),
     .value = texts::batch::padColourValue,
     .usageValue = texts::batch::padColourUsage,
     .help = texts::batch::padColourHelp,
     .take = takePadColour,
     .fits = padded,
     .misfit = texts::batch::padColourWithoutPad},
    {.name = QStringLiteral("--format"),
     .value = texts::batch::formatValue,
     .usageValue = wordList(formatWords).join(QLatin1Char('|')),
     .help = texts::batch::formatHelp,
     .take = takeWord<&TileOptions::format, formatWords>},
    {.name = QStringLiteral("--quality"),
     .value = texts::batch::qualityValue,
     .help = texts::batch::qualityHelp,
     .take = takeNumber<&TileOptions::quality, 1, 100, texts::batch::badQuality>,
     .fits = jpegTiles,
     .misfit = texts::batch::qualityWithoutJpeg},
    {.name = QStringLiteral("--name"),
     .value = texts::batch::nameValue,
     .help = texts::batch::nameHelp,
     .take = takeName},
    {.name = QStringLiteral("--order"),
     .value = texts::batch::orderValue,
     .usageValue = wordList(orderWords).join(QLatin1Char('|')),
     .help = texts::batch::orderHelp,
     .take = takeWord<&TileOptions::order, orderWords>},
    {.name = QStringLiteral("--folder"),
     .value = texts::batch::folderValue,
     .help = texts::batch::folderHelp,
     .take = takeText<&Options::folder>},
    {.name = QStringLiteral("--replace"),
     .help = texts::batch::replaceHelp,
     .take = turnOn<&Options::replace>},
    {.name = QStringLiteral("--dry-run"),
     .help = texts::batch::dryRunHelp,
     .take = turnOn<&Options::dryRun>},
    {.name = QStringLiteral("--jobs"),
     .value = texts::batch::jobsValue,
     .help = texts::batch::jobsHelp,
     .take = takeNumber<&Options::jobs, 1, 64, texts::batch::badJobs>},
    {.name = QStringLiteral("--shard"),
     .value = texts::batch::shardValue,
     .help = texts::batch::shardHelp,
     .take = takeShard},
    {.name = QStringLiteral("--quiet"),
     .job = Job::Either,
     .help = texts::batch::quietHelp,
     .take = turnOn<&Options::quiet>},
    {.name = QStringLiteral("--join"),
     .role = Role::ChoosesJob,
     .job = Job::Join,
     .value = texts::batch::joinValue,
     .help = texts::batch::joinHelp,
     .take = takeJoin},
    {.name = QStringLiteral("--output"),
     .job = Job::Join,
     .value = texts::batch::outputValue,
     .help = texts::batch::outputHelp,
     .take = takeText<&Options::output>},
    {.name = QStringLiteral("--help"),
     .role = Role::Answers,
     .job = Job::Either,
     .help = texts::batch::helpHelp,
     .take = answer<Options::Mode::Help>},
    {.name = QStringLiteral("--version"),
     .role = Role::Answers,
     .job = Job::Either,
     .help = texts::batch::versionHelp,
     .take = answer<Options::Mode::Version>},
};

const Declaration *declared(const QString &name)
{
    const auto found = std::find_if(declarations.cbegin(), declarations.cend(),
                                    [&](const Declaration &option) { return option.name == name; });
    return found == declarations.cend() ? nullptr : &*found;
}

// Reads the options and the paths, word by word; the first usage error met.
QString readWords(const QStringList &arguments, Options &options, QList<const Declaration *> &given)
{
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
        const Declaration *option = declared(name);
        if (!option)
            return texts::batch::unknownOption.arg(word);
        if (given.contains(option))
            return texts::batch::repeatedOption.arg(name);
        given.append(option);
        const bool hasValue = name.size() != word.size();
        if (option->value.isEmpty()) {
            if (hasValue)
                return texts::batch::unexpectedValue.arg(name);
            option->take(options, name, {});
            continue;
        }
        QString value;
        if (hasValue) {
            value = word.mid(name.size() + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            return texts::batch::missingValue.arg(name);
        }
        if (QString error = option->take(options, name, value); !error.isEmpty())
            return error;
        if (value.isEmpty())
            return texts::batch::missingValue.arg(name);
    }
    return {};
}

// What is wrong with the line as a whole, once each word has been read: the options of the other
// job first, then the settings that do not fit the others, in the help's order.
QString lineError(const Options &options, const QList<const Declaration *> &given)
{
    if (std::count_if(given.cbegin(), given.cend(),
                      [](const Declaration *option) { return option->role == Role::ChoosesJob; })
        != 1)
        return texts::batch::gridOrJoin;
    const Job job = options.mode == Options::Mode::Join ? Job::Join : Job::Split;
    for (const Declaration &option : declarations) {
        if (option.job != Job::Either && option.job != job && given.contains(&option))
            return job == Job::Join ? texts::batch::notWithJoin.arg(option.name)
                                    : texts::batch::onlyWithJoin.arg(option.name);
    }
    if (job == Job::Join)
        return options.paths.isEmpty() ? QString()
                                       : texts::batch::pathsWithJoin.arg(options.paths.first());
    for (const Declaration &option : declarations) {
        if (option.fits && given.contains(&option) && !option.fits(options))
            return option.misfit;
    }
    return options.paths.isEmpty() ? texts::batch::noPaths : QString();
}

// Columns a text takes on a terminal: the kana and kanji of the help take two each.
qsizetype columns(const QString &text)
{
    return std::accumulate(text.cbegin(), text.cend(), qsizetype(0), [](qsizetype width, QChar c) {
        return width + (c >= u'\u2e80' ? 2 : 1);
    });
}

// An option followed by its value, as the help or the usage calls it.
QString spelled(const Declaration &option, const QString &value)
{
    return value.isEmpty() ? option.name : option.name + QLatin1Char(' ') + value;
}

// One way to run the command: the program's name, then `words`, wrapped at 100 columns under
// the first.
QString usageLine(const QStringList &words)
{
    const QString program = QStringLiteral("  morvane");
    const qsizetype indent = columns(program);
    QString line = program;
    qsizetype width = indent;
    for (const QString &word : words) {
        if (width + 1 + columns(word) > 100) {
            line += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            width = indent;
        }
        line += QLatin1Char(' ') + word;
        width += 1 + columns(word);
    }
    return line + QLatin1Char('\n');
}

// How `job` is run: the options that choose it, then its settings. A setting of either job is
// told of once, with the split.
QStringList usageWords(Job job)
{
    QStringList choices;
    QStringList settings;
    for (const Declaration &option : declarations) {
        const QString usage
            = spelled(option, option.usageValue.isEmpty() ? option.value : option.usageValue);
        if (option.role == Role::ChoosesJob && option.job == job)
            choices.append(usage);
        else if (option.role == Role::Setting
                 && (option.job == job || (option.job == Job::Either && job == Job::Split)))
            settings.append(QLatin1Char('[') + usage + QLatin1Char(']'));
    }
    const QString choice = choices.size() == 1
        ? choices.first()
        : QLatin1Char('(') + choices.join(QStringLiteral(" | ")) + QLatin1Char(')');
    return QStringList {choice} + settings;
}

// The help's lines on the options, each option's text in a column after the longest name.
QString optionLines()
{
    const auto label = [](const Declaration &option) {
        return QStringLiteral("  ") + spelled(option, option.value);
    };
    qsizetype longest = 0;
    for (const Declaration &option : declarations)
        longest = std::max(longest, columns(label(option)));
    const qsizetype column = longest + 2;
    QString lines;
    for (const Declaration &option : declarations) {
        const QStringList text = option.help.split(QLatin1Char('\n'));
        lines += label(option) + QString(column - columns(label(option)), QLatin1Char(' '))
            + text.first() + QLatin1Char('\n');
        for (qsizetype i = 1; i < text.size(); ++i)
            lines += QString(column, QLatin1Char(' ')) + text.at(i) + QLatin1Char('\n');
    }
    return lines;
}

} // namespace

const QStringList &commandWords()
{
    static const QStringList words = [] {
        QStringList names;
        for (const Declaration &option : declarations) {
            if (option.role != Role::Setting)
                names.append(option.name);
        }
        return names;
    }();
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
    return parseTwoNumbers(text, maxTileSide);
}

QList<OptionSpelling> optionSpellings()
{
    QList<OptionSpelling> spellings;
    for (const Declaration &option : declarations)
        spellings.append({option.name, !option.value.isEmpty()});
    return spellings;
}

QString usageText()
{
    QStringList answers;
    for (const Declaration &option : declarations) {
        if (option.role == Role::Answers)
            answers.append(option.name);
    }
    return texts::batch::usageTitle + QLatin1Char('\n')
        + usageLine(usageWords(Job::Split) << texts::batch::usagePaths)
        + usageLine(usageWords(Job::Join)) + usageLine({answers.join(QStringLiteral(" | "))});
}

QString helpText()
{
    return texts::batch::help.arg(usageText(), optionLines());
}

ParsedOptions parseCommandLine(const QStringList &arguments)
{
    ParsedOptions parsed;
    // Help and version answer whatever else the line holds.
    for (const QString &word : arguments) {
        if (word == QLatin1String("--"))
            break;
        if (const Declaration *option = declared(word); option && option->role == Role::Answers) {
            option->take(parsed.options, word, {});
            return parsed;
        }
    }
    QList<const Declaration *> given;
    parsed.error = readWords(arguments, parsed.options, given);
    if (parsed.ok())
        parsed.error = lineError(parsed.options, given);
    return parsed;
}

} // namespace morvane::batch
