/*
 * Turns layout coordinates into window pixels: the constructor derives one factor per axis from
 * the font, and both place() overloads go through the scaling methods.
 */
#include "cellscale.h"

#include <QFontMetricsF>
#include <QWidget>

namespace morvane {

namespace {

constexpr double layoutCellWidth = 6.0;
constexpr double layoutCellHeight = 12.0;

} // namespace

CellScale::CellScale(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Letters averaging 7.5 pixels give 7.5 / 6 = 1.25, so a layout width of 80 becomes 100.
    m_x = metrics.horizontalAdvance(letters) / double(letters.size()) / layoutCellWidth;
    m_y = metrics.height() / layoutCellHeight;
}

QPoint CellScale::point(int x, int y) const
{
    return {qRound(x * m_x), qRound(y * m_y)};
}

QSize CellScale::size(int width, int height) const
{
    return {qRound(width * m_x), qRound(height * m_y)};
}

QRect CellScale::rect(int x, int y, int width, int height) const
{
    // Corner and size round separately, so edges can shift by a pixel: at 1.25, x 2 and width 2
    // end at 3 + 3 = 6, though 4 scales to 5.
    return {point(x, y), size(width, height)};
}

void CellScale::place(QWidget *control, const char *name, QRect area, ControlState state) const
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(rect(area.x(), area.y(), area.width(), area.height()));
    // Enabled leaves the control's state as it was.
    if (state == ControlState::Disabled)
        control->setEnabled(false);
}

void CellScale::place(QWidget *control, const char *name, QPoint corner) const
{
    control->setObjectName(QLatin1String(name));
    control->move(point(corner.x(), corner.y()));
    control->adjustSize();
}

} // namespace morvane
