#pragma once

#include "pictures.h"
#include "split.h"

#include <QRgb>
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

    /// What the tiles are written as.
    using Format = TileOptions::Format;

    Mode mode = Mode::Split;
    int columns = 0; ///< --grid; 0 with --tile
    int rows = 0;
    QSize tile; ///< --tile; empty with --grid
    Format format = Format::Picture;
    int quality = 0; ///< --quality, 1 to 100; 0 when not given
    EdgePolicy edges = EdgePolicy::Drop;
    QRgb padColour = qRgb(255, 255, 255); ///< --pad-colour, opaque
    NameTemplate name; ///< --name
    TileOrder order = TileOrder::Rows;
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

/// The tiles `options` ask for: by their grid, or by their tile size when they give one.
TileOptions tileOptions(const Options &options);

/// The options of a split asking for the tiles `tiles` ask for, the rest as a command line
/// without them would leave it; tileOptions() gives `tiles` back.
Options splitOptions(const TileOptions &tiles);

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
