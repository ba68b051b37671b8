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

bool takesValue(const QString &option)
{
    return option == gridOption || option == joinOption || option == folderOption
        || option == jobsOption || option == outputOption;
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

} // namespace

const QStringList &commandWords()
{
    static const QStringList words {gridOption, joinOption, helpOption, versionOption};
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
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})[xX×]([0-9]{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int columns = match.captured(1).toInt();
    const int rows = match.captured(2).toInt();
    if (columns < 1 || columns > 10 || rows < 1 || rows > 10)
        return std::nullopt;
    return QSize(columns, rows);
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
            bool number = false;
            options.jobs = value.toInt(&number);
            if (!number || options.jobs < 1 || options.jobs > 64)
                return fail(texts::batch::badJobs.arg(value));
        }
        if (value.isEmpty())
            return fail(texts::batch::missingValue.arg(name));
    }

    const bool grid = seen.contains(gridOption);
    const bool join = seen.contains(joinOption);
    if (grid == join)
        return fail(texts::batch::gridOrJoin);
    if (join) {
        for (const QString &option : {folderOption, replaceOption, dryRunOption, jobsOption})
            if (seen.contains(option))
                return fail(texts::batch::notWithJoin.arg(option));
        if (!options.paths.isEmpty())
            return fail(texts::batch::pathsWithJoin.arg(options.paths.first()));
        return parsed;
    }
    if (seen.contains(outputOption))
        return fail(texts::batch::outputOnlyWithJoin);
    if (options.paths.isEmpty())
        return fail(texts::batch::noPaths);
    return parsed;
}

} // namespace morvane::batch
