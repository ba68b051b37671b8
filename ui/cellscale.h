#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;
class QWidget;

namespace morvane {

/// Whether a control takes input from the start.
enum class ControlState { Enabled, Disabled };

/// Maps a layout given in pixels for a 6 x 12 character cell onto a font's own cell: the
/// average width of the 52 Latin letters and the font's height.
class CellScale
{
public:
    explicit CellScale(const QFont &font);

    QPoint point(int x, int y) const;
    QSize size(int width, int height) const;
    QRect rect(int x, int y, int width, int height) const;

    /// Names `control` after its field and lays it over the layout's rectangle `area`, scaled.
    void place(QWidget *control, const char *name, QRect area,
               ControlState state = ControlState::Enabled) const;
    /// Names `control` after its field and puts it at the layout's point `corner`, scaled, sized
    /// to what it shows (a caption to its whole text, which must be set first).
    void place(QWidget *control, const char *name, QPoint corner) const;

private:
    double m_x = 1.0;
    double m_y = 1.0;
};

} // namespace morvane
