#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;

namespace morvane {

/// Maps a layout given in pixels for a 6 x 12 character cell onto a font's own cell: the
/// average width of the 52 Latin letters and the font's height.
class CellScale
{
public:
    explicit CellScale(const QFont &font);

    QPoint point(int x, int y) const;
    QSize size(int width, int height) const;
    QRect rect(int x, int y, int width, int height) const;

private:
    double m_x = 1.0;
    double m_y = 1.0;
};

} // namespace morvane
