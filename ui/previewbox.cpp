#include "previewbox.h"

#include <QImage>
#include <QPainter>

namespace morvane {

PreviewBox::PreviewBox(const QImage &image, QWidget *parent)
    : QWidget(parent)
    , m_image(image)
{ }

void PreviewBox::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    QPainter painter(this);
    // Painting scales only the pixels on screen, so a redraw costs the same for any picture.
    // Smoothing helps a reduced picture; an enlarged one keeps its pixels and lines sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, fitted.width() < m_image.width());
    painter.drawImage(target, m_image);
}

} // namespace morvane
