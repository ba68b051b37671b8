#pragma once

#include "split.h"
#include "tilestyle.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace morvane {

class Dialogs;

/// The window's tile options: the format, the JPEG quality, the edges and their pad colour, a
/// tile size instead of the counts, the name template with an example, and the order.
class TileOptionsDialog final : public QDialog
{
    Q_OBJECT

public:
    /// Opens on `options`. The example names are those of the picture at `picturePath` (empty
    /// for none), of `pictureSize` and in `pictureFormat`, cut by `counts` (columns, rows) when
    /// no tile size is given. The pad colour is asked for through `dialogs`.
    TileOptionsDialog(const TileOptions &options, const QString &picturePath, QSize pictureSize,
                      std::optional<TileFormat> pictureFormat, QSize counts, Dialogs &dialogs,
                      QWidget *parent = nullptr);

    /// The options as the controls give them, `grid` empty: the window cuts by its own counts.
    /// The quality is 0 unless one is given; a template the dialog refuses gives the default.
    TileOptions options() const;

private:
    QGroupBox *cutGroup();
    QGroupBox *formatGroup();
    QGroupBox *namesGroup();
    void addButtons();

    void showOptions(const TileOptions &options);
    void restoreDefaults();
    void tileSizeToggled(bool on);
    void choosePadColour();
    void showPadColour();
    void updateStates();
    void updateExample();

    Dialogs &m_dialogs;
    QString m_picturePath;
    QSize m_pictureSize;
    std::optional<TileFormat> m_pictureFormat;
    QSize m_counts;
    QRgb m_pad = qRgb(255, 255, 255);

    QCheckBox *m_tileSize = nullptr;
    QSpinBox *m_tileWidth = nullptr;
    QSpinBox *m_tileHeight = nullptr;
    QComboBox *m_edges = nullptr;
    QPushButton *m_padColour = nullptr;
    QComboBox *m_format = nullptr;
    QCheckBox *m_qualityGiven = nullptr;
    QSpinBox *m_quality = nullptr;
    QLineEdit *m_names = nullptr;
    QComboBox *m_order = nullptr;
    QLabel *m_example = nullptr;
    QPushButton *m_restoreDefaults = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace morvane
