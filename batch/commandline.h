#pragma once

#include "pictures.h"
#include "split.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace morvane::batch {

/// The options that make a command line a batch command, run without a window.
const QStringList &commandWords();

/// Whether `arguments` (the program's own path first) hold one of commandWords(), alone or as
/// "--option=value".
bool isBatchCommand(const QStringList &arguments);

/// What a batch command line asks for.
struct Options
{
    enum class Mode { Split, Join, Help, Version };

    Mode mode = Mode::Split;
    /// The tiles asked for: by --grid, or by --tile with an empty grid; --edges, --pad-colour,
    /// --format, --quality, --name and --order
    TileOptions tiles;
    QString folder; ///< --folder; empty for a folder named after each picture
    bool replace = false;
    bool dryRun = false;
    bool quiet = false;
    int jobs = 0; ///< --jobs; 0 to choose from the cores and the memory
    /// --shard: this run takes only its part of the pictures, and shares the folders it finds
    std::optional<Shard> shard;
    QStringList paths; ///< pictures and folders, as given
    QString joinFolder;
    QString output; ///< --output of --join; empty for the default name

    friend bool operator==(const Options &, const Options &) = default;
};

/// The options, or the reason the command line is wrong.
struct ParsedOptions
{
    Options options;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

/// An option as it is written on the command line.
struct OptionSpelling
{
    QString name; ///< "--grid"
    bool takesValue = false;
};

/// Every option of the batch command line, in the order its help lists them.
QList<OptionSpelling> optionSpellings();

/// The short usage, a line for each way to run the command.
QString usageText();

/// The whole help, the usage and every option included.
QString helpText();

/// Reads a batch command line, the program's own path left out. "--option value" and
/// "--option=value" both work; "--" ends the options.
ParsedOptions parseCommandLine(const QStringList &arguments);

/// Columns and rows from "CxR" ('x', 'X' or '×' between them), each 1 to 10.
std::optional<QSize> parseGrid(const QString &text);

/// A tile's width and height from "WxH" (as parseGrid()), each 1 to 65535.
std::optional<QSize> parseTileSize(const QString &text);

} // namespace morvane::batch
