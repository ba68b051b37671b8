/*
 * Works out where the tiles of a picture lie and what their files are called, with integer
 * arithmetic and strings only. Both ways of asking for a cut reduce to a column count, a row count
 * and one tile size, from which the private constructor builds the edge lists and then the reason
 * for refusal. Sizes, rectangles and left-over pixels are read back from those edges. Names join
 * the two halves: a parsed template is rendered with numbers and places derived from the tile's
 * row-by-row index, padded to widths taken from the layout. Callers check ok() before using the
 * grid, since a refused layout may have no edges.
 */
#include "tilelayout.h"

#include "paths.h"
#include "texts.h"

#include <algorithm>

namespace morvane {

namespace {

// Rounds up, so ceilDiv(10, 4) is 13 / 4 = 3. The sum is made in 64 bits because it can pass the
// range of int.
int ceilDiv(int value, int divisor)
{
    return int((qint64(value) + divisor - 1) / divisor);
}

// `count` + 1 edges cutting `length` into parts that differ by one at most.
QList<int> spreadBounds(int count, int length)
{
    QList<int> bounds;
    bounds.reserve(count + 1);
    // Each edge is rounded down from the exact position, so errors do not add up: 10 pixels in 3
    // parts give 0, 3, 6, 10. The last edge is exactly `length`. With fewer pixels than parts,
    // edges repeat and leave parts of no width.
    for (int i = 0; i <= count; ++i)
        bounds.append(int(qint64(i) * length / count));
    return bounds;
}

// The narrowest part between rising bounds.
int narrowest(const QList<int> &bounds)
{
    // Starts from the whole span, which no part exceeds. The list must hold an edge, as last() and
    // first() need one.
    int smallest = bounds.last() - bounds.first();
    for (qsizetype i = 1; i < bounds.size(); ++i)
        smallest = std::min(smallest, bounds.at(i) - bounds.at(i - 1));
    return smallest;
}

} // namespace

TileLayout::TileLayout(QSize picture, EdgePolicy edges, int columns, int rows, QSize tile)
    : m_picture(picture)
    , m_edges(edges)
    , m_columns(columns)
    , m_rows(rows)
{
    // Bounds only for a count that can be cut: a tile size of 1 could otherwise ask for
    // billions.
    if (count() <= maxTiles) {
        // Spread replaces both edge lists below; the other policies keep these even steps.
        m_grid = TileGrid::uniform(columns, rows, tile);
        if (edges == EdgePolicy::Spread) {
            m_grid.xs = spreadBounds(columns, picture.width());
            m_grid.ys = spreadBounds(rows, picture.height());
        }
    }
    // Runs after the grid is filled, because hasEmptyTile() reads its edges. Past maxTiles there
    // are none, so it answers false and the count decides.
    if (hasEmptyTile())
        m_reason = texts::pictureTooSmall;
    else if (count() > maxTiles)
        m_reason = texts::tooManyTiles(m_columns, m_rows);
}

TileLayout TileLayout::byGrid(QSize picture, QSize grid, EdgePolicy edges)
{
    Q_ASSERT(grid.width() > 0 && grid.height() > 0);
    const int columns = grid.width();
    const int rows = grid.height();
    // For 10 pixels in 4 columns, Pad takes tiles of 3 and ends at 12, while Drop takes tiles of 2
    // and ends at 8.
    const QSize tile = edges == EdgePolicy::Pad
        ? QSize(ceilDiv(picture.width(), columns), ceilDiv(picture.height(), rows))
        : QSize(picture.width() / columns, picture.height() / rows);
    return {picture, edges, columns, rows, tile};
}

TileLayout TileLayout::byTile(QSize picture, QSize tile, EdgePolicy edges)
{
    Q_ASSERT(tile.width() > 0 && tile.height() > 0);
    Q_ASSERT(edges != EdgePolicy::Spread);
    // For 10 pixels and tiles of 4, Pad gives 3 columns and Drop gives 2. With Drop, a tile larger
    // than the picture gives 0 columns, which the constructor refuses.
    const bool pad = edges == EdgePolicy::Pad;
    const int columns
        = pad ? ceilDiv(picture.width(), tile.width()) : picture.width() / tile.width();
    const int rows
        = pad ? ceilDiv(picture.height(), tile.height()) : picture.height() / tile.height();
    return {picture, edges, columns, rows, tile};
}

QRect TileGrid::rect(int index) const
{
    const int column = index % columns();
    const int row = index / columns();
    // QRect's two-point constructor counts the bottom right pixel as inside, whereas the next edge
    // belongs to the next tile, hence the -1. Edges 6 and 10 give pixels 6 to 9, a width of 4.
    return QRect(QPoint(xs.at(column), ys.at(row)), QPoint(xs.at(column + 1), ys.at(row + 1)))
        .adjusted(0, 0, -1, -1);
}

QSize TileGrid::largest() const
{
    // A default QSize is -1 by -1; starting from 0 makes a grid without edges answer 0 by 0.
    QSize size(0, 0);
    for (qsizetype i = 1; i < xs.size(); ++i)
        size.setWidth(std::max(size.width(), xs.at(i) - xs.at(i - 1)));
    for (qsizetype i = 1; i < ys.size(); ++i)
        size.setHeight(std::max(size.height(), ys.at(i) - ys.at(i - 1)));
    return size;
}

TileGrid TileGrid::uniform(int columns, int rows, QSize tile)
{
    TileGrid grid;
    // Runs to `columns` inclusive, as n columns have n + 1 edges.
    for (int column = 0; column <= columns; ++column)
        grid.xs.append(column * tile.width());
    for (int row = 0; row <= rows; ++row)
        grid.ys.append(row * tile.height());
    return grid;
}

QSize TileLayout::leftOver() const
{
    if (m_grid.xs.isEmpty())
        return {};
    // With Pad the last edge may lie past the picture, and the difference would be negative.
    return {std::max(0, m_picture.width() - m_grid.xs.last()),
            std::max(0, m_picture.height() - m_grid.ys.last())};
}

QSize TileLayout::smallestTile() const
{
    return {narrowest(m_grid.xs), narrowest(m_grid.ys)};
}

QSize TileLayout::largestTile() const
{
    return m_grid.largest();
}

bool TileLayout::hasEmptyTile() const
{
    // Must come first: with no columns or rows, the lookups of the last one below would use index
    // -1.
    if (count() == 0)
        return true;
    if (m_grid.xs.isEmpty())
        return false;
    // The last column and row start furthest in: past the picture's edge, they hold none of it.
    return smallestTile().isEmpty() || m_grid.xs.at(m_columns - 1) >= m_picture.width()
        || m_grid.ys.at(m_rows - 1) >= m_picture.height();
}

int tileNumber(const TileLayout &layout, TileOrder order, int index)
{
    switch (order) {
    case TileOrder::Rows:
        break;
    case TileOrder::Columns:
        // Full columns before this one, times their height, plus the row. In 3 columns by 2 rows,
        // index 4 is column 1, row 1: 1 * 2 + 1 + 1 = 4. Rows numbers the same tile 5 and Posting
        // 6 - 4 = 2.
        return index % layout.columns() * layout.rows() + index / layout.columns() + 1;
    case TileOrder::Posting:
        return int(layout.count()) - index;
    }
    return index + 1;
}

int getDigit(int num)
{
    int digits = 0;
    while (num > 0) {
        num /= 10;
        ++digits;
    }
    return digits;
}

NameDigits nameDigits(const TileLayout &layout)
{
    return {getDigit(int(layout.count())), getDigit(layout.rows()), getDigit(layout.columns())};
}

namespace {

// `value` written in `digits` digits at least, zeros in front.
QString padded(int value, int digits)
{
    // The width is a minimum: 7 in 3 digits is "007", and a longer value is not cut.
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

} // namespace

QString NameTemplate::render(const QString &baseName, int number, int row, int column,
                             const NameDigits &digits, const QString &extension) const
{
    QString name;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Part &part = m_parts.at(i);
        switch (part.field) {
        case Field::Text:
            name += part.text;
            break;
        case Field::Name:
            name += baseName;
            break;
        case Field::Number:
            name += padded(number, digits.number);
            break;
        case Field::Row:
            name += padded(row, digits.row);
            break;
        case Field::Column:
            name += padded(column, digits.column);
            break;
        case Field::Extension:
            // Only a dot from the template's own text is dropped, so "photo_7." becomes "photo_7",
            // while a base name ending in a dot right before the field keeps it.
            if (extension.isEmpty() && i > 0 && m_parts.at(i - 1).field == Field::Text
                && name.endsWith(QLatin1Char('.')))
                name.chop(1);
            name += extension;
            break;
        }
    }
    return name;
}

ParsedNameTemplate parseNameTemplate(const QString &text)
{
    using Field = NameTemplate::Field;
    ParsedNameTemplate parsed;
    // Returns a copy with the reason set and the default template still in place, since the parsed
    // one is stored only after the last check.
    const auto refuse = [&](const QString &reason) {
        parsed.reason = reason;
        return parsed;
    };
    if (text.isEmpty())
        return refuse(texts::nameTemplateEmpty);
    if (text.contains(QLatin1Char('/')))
        return refuse(texts::nameTemplateSlash);
    if (text.contains(QChar(0)))
        return refuse(texts::nameTemplateNul);

    QList<NameTemplate::Part> parts;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        const QString before = text.mid(at, open < 0 ? -1 : open - at);
        // Text up to the next '{' can hold a '}' only when nothing opened it.
        if (before.contains(QLatin1Char('}')))
            return refuse(texts::nameTemplateBraces);
        if (!before.isEmpty())
            parts.append({Field::Text, before});
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        const qsizetype nextOpen = text.indexOf(QLatin1Char('{'), open + 1);
        // Refuses a field left open and one opened inside another, as in "{a{n}".
        if (close < 0 || (nextOpen >= 0 && nextOpen < close))
            return refuse(texts::nameTemplateBraces);
        const QString field = text.mid(open, close - open + 1);
        // Compared whole, braces included and case-sensitive, so "{N}" and "{}" count as unknown
        // fields.
        static const QList<std::pair<QString, Field>> fields {
            {QStringLiteral("{name}"), Field::Name},
            {QStringLiteral("{n}"), Field::Number},
            {QStringLiteral("{row}"), Field::Row},
            {QStringLiteral("{col}"), Field::Column},
            {QStringLiteral("{ext}"), Field::Extension}};
        const auto known = std::find_if(fields.begin(), fields.end(),
                                        [&](const auto &entry) { return entry.first == field; });
        if (known == fields.end())
            return refuse(texts::nameTemplateUnknownField.arg(field));
        parts.append({known->second, {}});
        at = close + 1;
    }

    // {row} alone would name every tile of a row alike. Row and column together stay distinct even
    // unseparated, thanks to the padding: in a 12 by 12 grid, row 1 column 12 is "0112" and row 11
    // column 2 is "1102".
    const auto holds = [&](Field field) {
        return std::any_of(parts.begin(), parts.end(),
                           [field](const NameTemplate::Part &part) { return part.field == field; });
    };
    // A number in every name also keeps each name from being "." or "..".
    if (!holds(Field::Number) && !(holds(Field::Row) && holds(Field::Column)))
        return refuse(texts::nameTemplateNotDistinct);
    parsed.nameTemplate.m_text = text;
    parsed.nameTemplate.m_parts = parts;
    return parsed;
}

QString tileName(const TileLayout &layout, const NameTemplate &nameTemplate, TileOrder order,
                 const QString &picturePath, const QString &extension, int index)
{
    Q_ASSERT(!layout.grid().xs.isEmpty());
    // Row and column come from the index alone; `order` changes only the number.
    return nameTemplate.render(paths::getFileNameWithoutExtension(picturePath),
                               tileNumber(layout, order, index), index / layout.columns() + 1,
                               index % layout.columns() + 1, nameDigits(layout), extension);
}

QStringList tileNames(const TileLayout &layout, const NameTemplate &nameTemplate, TileOrder order,
                      const QString &picturePath, const QString &extension)
{
    QStringList names;
    names.reserve(layout.count());
    // The list follows the index, not the number: with Columns order in 3 columns by 2 rows, the
    // second name carries number 3.
    for (int index = 0; index < layout.count(); ++index)
        names.append(tileName(layout, nameTemplate, order, picturePath, extension, index));
    return names;
}

} // namespace morvane
