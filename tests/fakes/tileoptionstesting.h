#pragma once

#include "split.h"

#include <QString>
#include <QTest>

// Tile options in the tests: how a failed comparison shows them, and options with a name
// template.

namespace QTest {
template<> inline char *toString(const morvane::TileOptions &options)
{
    using namespace morvane;
    const QString text
        = QStringLiteral("grid %1x%2, tile %3x%4, edges %5, pad %6, names %7, order %8, "
                         "format %9, quality %10")
              .arg(options.grid.width())
              .arg(options.grid.height())
              .arg(options.tile.width())
              .arg(options.tile.height())
              .arg(wordOf(edgeWords, options.edges), colourText(options.pad), options.names.text(),
                   wordOf(orderWords, options.order))
              .arg(int(options.format))
              .arg(options.quality);
    return qstrdup(qPrintable(text));
}
} // namespace QTest

namespace morvane::testing {

/// `options` with the name template `text`, which must be a valid one.
inline TileOptions withNames(TileOptions options, const QString &text)
{
    const ParsedNameTemplate parsed = parseNameTemplate(text);
    Q_ASSERT(parsed.ok());
    options.names = parsed.nameTemplate;
    return options;
}

} // namespace morvane::testing
