#pragma once

#include "filesystem.h"
#include "imagedocument.h"
#include "settings.h"
#include "splitjob.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;

namespace morvane {

class CellScale;

class BackgroundWork;
class CountSpinBox;
class Desktop;
class Dialogs;
class ImageCodec;
class PreviewBox;

/// The main window: the preview of the picture, the column and row counts, the output
/// folder and the split button, and a menu bar that is never shown.
class Form1 final : public QWidget
{
    Q_OBJECT

public:
    /// The window on the given services, which outlive it; `settings` are the files the counts
    /// are read from and written to, `arguments` the command line with the program's own path
    /// first.
    Form1(Dialogs &dialogs, FileRoles files, const ImageCodec &codec, Desktop &desktop,
          BackgroundWork &work, SettingsFiles settings, QStringList arguments);

    /// Showing the window the first time runs its load sequence first.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void InitializeComponent();
    // The menu bar, hidden, and its items' shortcuts on the window.
    void InitializeMenu(const CellScale &scale);
    // The tile options' button under the folder box, and the note of the options chosen.
    void InitializeOptionsButton(const CellScale &scale);

    void 開くOToolStripMenuItem_Click();
    void 終了XToolStripMenuItem_Click();
    void バージョン情報AToolStripMenuItem_Click();
    void numericUpDown1_ValueChanged();
    void numericUpDown2_ValueChanged();
    void button1_Click();
    void Form1_Load();
    void Form1_DragDrop(const QDropEvent &event);
    static void Form1_DragEnter(QDragEnterEvent &event);
    void Form1_FormClosing();
    void タイルの設定TToolStripMenuItem_Click();
    void フォルダ内の画像を分割DToolStripMenuItem_Click();

    void loadSettings();
    // The options of the tiles as the window cuts them now: the counts as their grid, unless
    // the options give a tile size.
    TileOptions cutOptions() const;
    void saveSettings();
    void loadTileOptions();
    // The options chosen, shown: on the preview, the counts (unused with a tile size) and the
    // note of options other than the defaults.
    void showTileOptions();
    void drawDivision();
    // The preview's tooltip and description follow the picture and the counts.
    void showGrid();
    void showLoadedPicture();
    void pressAcceptButton();
    void closeIfAsked();

    Dialogs &m_dialogs;
    FileRoles m_files;
    const ImageCodec &m_codec;
    Desktop &m_desktop;
    BackgroundWork &m_work;
    const SettingsFiles m_settings;
    const QStringList m_arguments;

    bool m_loadDone = false; // the load sequence has run
    bool m_closeAsked = false; // a close came while work ran, and waits for its end

    QMenuBar *menuStrip1 = nullptr;
    QMenu *ファイルFToolStripMenuItem = nullptr;
    QAction *開くOToolStripMenuItem = nullptr;
    QAction *終了XToolStripMenuItem = nullptr;
    QMenu *ヘルプHToolStripMenuItem = nullptr;
    QAction *バージョン情報AToolStripMenuItem = nullptr;
    QAction *toolStripSeparator1 = nullptr;
    PreviewBox *pictureBox1 = nullptr;
    CountSpinBox *numericUpDown1 = nullptr;
    CountSpinBox *numericUpDown2 = nullptr;
    QLabel *label1 = nullptr;
    QLabel *label2 = nullptr;
    QPushButton *button1 = nullptr;
    QLabel *label3 = nullptr;
    QLineEdit *textBox1 = nullptr;
    QToolButton *button2 = nullptr;
    QLabel *label4 = nullptr;
    QAction *タイルの設定TToolStripMenuItem = nullptr;
    QAction *フォルダ内の画像を分割DToolStripMenuItem = nullptr;
    // The image document: strFilename, bmpPicBox and prevBmpPicBox.
    ImageDocument m_document;
    // The tile options chosen, without the counts.
    TileOptions m_options;
    morvane::FolderList FolderList;
};

} // namespace morvane
