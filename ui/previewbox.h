#pragma once

#include <QWidget>

class QImage;

namespace morvane {

/// Shows a picture it does not own zoomed to fit, proportions kept, centred; the rest of
/// the box in the window's colour. update() after the picture changes.
class PreviewBox final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewBox(const QImage &image, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &m_image;
};

} // namespace morvane
