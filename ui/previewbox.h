#pragma once

#include "grid.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QImage;

namespace morvane {

/// Shows a picture it does not own zoomed to fit, proportions kept, centred; the rest of
/// the box in the window's colour. update() after the picture changes. Its tooltip names the
/// tile under the pointer, and its accessible description sums up the grid.
class PreviewBox final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewBox(const QImage &image, QWidget *parent = nullptr);

    /// The cut the split would make of the picture, whose own size is larger than the image
    /// shown when that is reduced; a tooltip on show follows at once.
    void setGrid(const CutPreview &cut);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the picture lies in the box.
    QRect pictureRect() const;
    // The tooltip at a point of the box; empty where there is no picture.
    QString tipAt(QPoint position) const;
    void showTip(QPoint position);

    const QImage &m_image;
    CutPreview m_cut;
    QSize m_extent; // what the image shows, in the picture's pixels: padding included
    std::optional<QPoint> m_tipPosition; // where the shown tooltip was asked for
};

} // namespace morvane
