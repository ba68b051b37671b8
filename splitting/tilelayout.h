#pragma once

#include <QList>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

namespace morvane {

/// What becomes of the pixels that an even cut does not fill.
enum class EdgePolicy {
    Drop, ///< equal tiles, rounded down; the rest at the right and bottom belongs to no tile
    Spread, ///< tiles differ by a pixel at most and take every pixel (a grid only)
    Pad, ///< equal tiles, rounded up; the part past the picture is filled with a pad colour
};

/// How the tiles are numbered.
enum class TileOrder {
    Rows, ///< row by row from the top left
    Columns, ///< down the first column, then down the next
    Posting, ///< row by row from the bottom right backwards: the last tile of Rows is 1
};

/// Where the tiles of a cut lie in the picture: the edges of its columns and of its rows, from
/// 0, rising. An edge past the picture's gives tiles that reach beyond it, filled with `pad`.
struct TileGrid
{
    QList<int> xs; ///< the columns' left edges, then the last one's right edge
    QList<int> ys; ///< the rows' top edges, then the last one's bottom edge
    QRgb pad = qRgb(255, 255, 255);

    int columns() const { return int(xs.size()) - 1; }
    int rows() const { return int(ys.size()) - 1; }
    int count() const { return columns() * rows(); }
    /// Tile `index` (from 0, row by row).
    QRect rect(int index) const;
    /// The widest column's width and the tallest row's height.
    QSize largest() const;

    /// Columns x rows tiles of `tile` from the top left.
    static TileGrid uniform(int columns, int rows, QSize tile);
};

/// Most tiles one picture may be cut into.
inline constexpr int maxTiles = 10000;
/// The widest and tallest a tile of a given size may be asked for.
inline constexpr int maxTileSide = 65535;

/// Where the tiles of one picture lie, in picture coordinates. Tiles are indexed from 0 row by
/// row. Pure arithmetic: reads no file.
class TileLayout
{
public:
    /// `picture` cut into grid.width() columns and grid.height() rows (each 1 or more).
    static TileLayout byGrid(QSize picture, QSize grid, EdgePolicy edges);
    /// `picture` cut into tiles of `tile` size (each side 1 or more): as many as fit whole with
    /// Drop, as many as cover the picture with Pad. Spread is not a policy of a tile size: the
    /// caller refuses it.
    static TileLayout byTile(QSize picture, QSize tile, EdgePolicy edges);

    /// Why the picture cannot be cut so: texts::pictureTooSmall when a tile would be empty,
    /// texts::tooManyTiles past maxTiles; empty when it can.
    const QString &reason() const { return m_reason; }
    bool ok() const { return m_reason.isEmpty(); }

    QSize picture() const { return m_picture; }
    EdgePolicy edges() const { return m_edges; }
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    /// columns() x rows(), even when that is past maxTiles.
    qint64 count() const { return qint64(m_columns) * m_rows; }

    /// The edges of the columns and rows; with Pad the last reach past the picture, filled
    /// white. No edges when there are more than maxTiles tiles.
    const TileGrid &grid() const { return m_grid; }

    /// Pixels no tile takes at the right and at the bottom (none with Spread or Pad).
    QSize leftOver() const;
    /// The narrowest tile width and the lowest tile height; equal to largestTile() but with
    /// Spread. Only for a layout with bounds.
    QSize smallestTile() const;
    QSize largestTile() const;
    /// Whether some tile has no width or height, or, with Pad, lies wholly past the picture. A
    /// layout of no tiles has one; one without bounds is not looked into.
    bool hasEmptyTile() const;

private:
    // `tile` is the size of every tile but with Spread.
    TileLayout(QSize picture, EdgePolicy edges, int columns, int rows, QSize tile);

    QSize m_picture;
    EdgePolicy m_edges = EdgePolicy::Drop;
    int m_columns = 0;
    int m_rows = 0;
    TileGrid m_grid;
    QString m_reason;
};

/// The number (from 1) that `order` gives tile `index` of `layout`.
int tileNumber(const TileLayout &layout, TileOrder order, int index);

/// Decimal digits of `num` when it is 1 or more; 0 otherwise.
int getDigit(int num);

/// How wide each numbered field of a name is written, zeros in front: the number of digits of
/// its largest value.
struct NameDigits
{
    int number = 0;
    int row = 0;
    int column = 0;
};

/// The widths of the fields for the tiles of `layout`.
NameDigits nameDigits(const TileLayout &layout);

struct ParsedNameTemplate;

/// A pattern of tile file names, parsed: text and the fields {name} (the picture's base name),
/// {n} (the tile's number), {row} and {col} (its place, from 1) and {ext} (the tile's extension,
/// without its dot). The default is "{name}_{n}.{ext}", the window's names.
class NameTemplate
{
public:
    /// The template as given (the default when default-constructed).
    const QString &text() const { return m_text; }

    /// One tile's file name. A dot right before {ext} goes with it when `extension` is empty, so
    /// a picture without an extension gives names without a trailing dot, as the window's.
    QString render(const QString &baseName, int number, int row, int column,
                   const NameDigits &digits, const QString &extension) const;

    friend bool operator==(const NameTemplate &, const NameTemplate &) = default;

private:
    friend ParsedNameTemplate parseNameTemplate(const QString &text);

    enum class Field { Text, Name, Number, Row, Column, Extension };
    struct Part
    {
        Field field = Field::Text;
        QString text;

        friend bool operator==(const Part &, const Part &) = default;
    };

    QString m_text = QStringLiteral("{name}_{n}.{ext}");
    QList<Part> m_parts {{Field::Name, {}},
                         {Field::Text, QStringLiteral("_")},
                         {Field::Number, {}},
                         {Field::Text, QStringLiteral(".")},
                         {Field::Extension, {}}};
};

/// A template, or why the text is not one.
struct ParsedNameTemplate
{
    NameTemplate nameTemplate;
    QString reason;

    bool ok() const { return reason.isEmpty(); }
};

/// Reads a name template. Refused: an empty one, one holding '/' or NUL, a brace outside a
/// field, an unknown field, and one that could give two tiles one name (neither {n} nor both
/// {row} and {col}). Every name a template gives holds a number, so none is "." or "..".
ParsedNameTemplate parseNameTemplate(const QString &text);

/// The file name of tile `index` of `layout`, as tileNames() gives it.
QString tileName(const TileLayout &layout, const NameTemplate &nameTemplate, TileOrder order,
                 const QString &picturePath, const QString &extension, int index);

/// Every tile's file name of `layout`, by index: `nameTemplate` filled in with the base name of
/// `picturePath`, the number `order` gives, the place and `extension` (without its dot; the
/// picture's own is paths::getExtension(picturePath) less its dot). The defaults give the
/// window's names: the base name, "_", the number and the extension. Only for a layout with
/// bounds.
QStringList tileNames(const TileLayout &layout, const NameTemplate &nameTemplate, TileOrder order,
                      const QString &picturePath, const QString &extension);

} // namespace morvane
