#pragma once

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

    /// The picture's path, its own size (larger than the image shown when that is reduced) and
    /// the grid the split would cut it into; a tooltip on show follows at once.
    void setGrid(const QString &picturePath, QSize pictureSize, int columns, int rows);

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
    QString m_picturePath;
    QSize m_pictureSize;
    int m_columns = 1;
    int m_rows = 1;
    std::optional<QPoint> m_tipPosition; // where the shown tooltip was asked for
};

} // namespace morvane
