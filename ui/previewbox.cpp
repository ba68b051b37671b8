/*
 * Paints an image scaled into the widget and answers tooltip requests with the text for the tile
 * under the pointer. setGrid stores the cut and the extent it covers; tipAt uses both to turn a
 * widget position into a picture pixel. The position of the last tip is remembered, so that a new
 * cut can refresh the tip without the pointer moving.
 */
#include "previewbox.h"

#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

namespace morvane {

PreviewBox::PreviewBox(const QImage &image, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
{ }

void PreviewBox::setGrid(const CutPreview &cut)
{
    m_cut = cut;
    m_extent = previewExtent(cut.picture, cut.options);
    setAccessibleDescription(m_image.isNull() ? QString() : gridSummary(cut));
    // Comes after m_cut and m_extent are replaced, because tipAt reads both.
    if (m_tipPosition && QToolTip::isVisible())
        showTip(*m_tipPosition);
}

bool PreviewBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        showTip(static_cast<QHelpEvent *>(event)->pos());
        return true;
    case QEvent::Leave:
    case QEvent::Hide:
        // Forgotten here, so that a later setGrid does not bring a tip back where the pointer no
        // longer is.
        m_tipPosition.reset();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PreviewBox::paintEvent(QPaintEvent * /*event*/)
{
    if (m_image.isNull())
        return;
    const QRect target = pictureRect();
    QPainter painter(this);
    // Painting scales only the pixels on screen, so a redraw costs the same for any picture.
    // Smoothing helps a reduced picture; an enlarged one keeps its pixels and lines sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < m_image.width());
    painter.drawImage(target, m_image);
}

QRect PreviewBox::pictureRect() const
{
    // A 200 by 100 image in a 300 by 300 box becomes 300 by 150, placed at (0, 75).
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

QString PreviewBox::tipAt(QPoint position) const
{
    const QRect target = pictureRect();
    // A null image has no proportions to keep and its target would be the whole box, hence the
    // separate test. A point inside the target also means that its width and height are not zero
    // below.
    if (m_image.isNull() || !target.contains(position))
        return {};
    // The picture's pixel under the box's pixel.
    const QPoint offset = position - target.topLeft();
    // Multiplied in 64 bits before dividing, so large pictures do not overflow. With a target 300
    // wide and an extent of 4000, offset 150 gives 2000 and the last offset, 299, gives 3986,
    // still inside.
    const QPoint pixel(int(qint64(offset.x()) * m_extent.width() / target.width()),
                       int(qint64(offset.y()) * m_extent.height() / target.height()));
    return tileTip(m_cut, pixel);
}

void PreviewBox::showTip(QPoint position)
{
    const QString tip = tipAt(position);
    if (tip.isEmpty()) {
        m_tipPosition.reset();
        QToolTip::hideText();
        return;
    }
    m_tipPosition = position;
    QToolTip::showText(mapToGlobal(position), tip, this);
}

} // namespace morvane
