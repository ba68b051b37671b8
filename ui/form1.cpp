#include "form1.h"

#include "backgroundwork.h"
#include "cellscale.h"
#include "countspinbox.h"
#include "filesystem.h"
#include "foldersplitjob.h"
#include "formversion.h"
#include "grid.h"
#include "imagecodec.h"
#include "loading.h"
#include "previewbox.h"
#include "resultlistdialog.h"
#include "settings.h"
#include "split.h"
#include "texts.h"
#include "tileoptionsdialog.h"
#include "tileoptionsfile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace morvane {

namespace {

QStringList localFiles(const QMimeData *data)
{
    QStringList files;
    if (data == nullptr)
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

Form1::Form1(Dialogs &dialogs, FileRoles files, const ImageCodec &codec, Desktop &desktop,
             BackgroundWork &work, SettingsFiles settings, QStringList arguments)
    : m_dialogs(dialogs)
    , m_files(files)
    , m_codec(codec)
    , m_desktop(desktop)
    , m_work(work)
    , m_settings(std::move(settings))
    , m_arguments(std::move(arguments))
{
    InitializeComponent();
}

void Form1::InitializeMenu(const CellScale &scale)
{
    // The bar stays inside the window even where the desktop offers a global menu.
    menuStrip1->setNativeMenuBar(false);
    scale.place(menuStrip1, "menuStrip1", {0, 0, 394, 24});
    menuStrip1->hide();
    ファイルFToolStripMenuItem = menuStrip1->addMenu(texts::fileMenu);
    ファイルFToolStripMenuItem->setObjectName(QStringLiteral("ファイルFToolStripMenuItem"));
    開くOToolStripMenuItem = ファイルFToolStripMenuItem->addAction(
        QIcon(QStringLiteral(":/icons/open-folder.png")), texts::openItem);
    開くOToolStripMenuItem->setObjectName(QStringLiteral("開くOToolStripMenuItem"));
    開くOToolStripMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    toolStripSeparator1 = ファイルFToolStripMenuItem->addSeparator();
    toolStripSeparator1->setObjectName(QStringLiteral("toolStripSeparator1"));
    終了XToolStripMenuItem = ファイルFToolStripMenuItem->addAction(texts::exitItem);
    終了XToolStripMenuItem->setObjectName(QStringLiteral("終了XToolStripMenuItem"));
    ヘルプHToolStripMenuItem = menuStrip1->addMenu(texts::helpMenu);
    ヘルプHToolStripMenuItem->setObjectName(QStringLiteral("ヘルプHToolStripMenuItem"));
    バージョン情報AToolStripMenuItem = ヘルプHToolStripMenuItem->addAction(texts::aboutItem);
    バージョン情報AToolStripMenuItem->setObjectName(
        QStringLiteral("バージョン情報AToolStripMenuItem"));
    // A hidden bar's shortcuts do not fire; on the window itself Ctrl+O does.
    addAction(開くOToolStripMenuItem);

    // The tile options and the split of a whole folder are found on the preview's own menu, on
    // the menu of the button under the folder box, and by Ctrl+T and Ctrl+Shift+O.
    タイルの設定TToolStripMenuItem = new QAction(texts::tileOptionsItem, this);
    タイルの設定TToolStripMenuItem->setObjectName(QStringLiteral("タイルの設定TToolStripMenuItem"));
    タイルの設定TToolStripMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    フォルダ内の画像を分割DToolStripMenuItem = new QAction(texts::folderSplit::menuItem, this);
    フォルダ内の画像を分割DToolStripMenuItem->setObjectName(
        QStringLiteral("フォルダ内の画像を分割DToolStripMenuItem"));
    フォルダ内の画像を分割DToolStripMenuItem->setShortcut(
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    for (QAction *action :
         {タイルの設定TToolStripMenuItem, フォルダ内の画像を分割DToolStripMenuItem}) {
        addAction(action);
        pictureBox1->addAction(action);
    }
    pictureBox1->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(開くOToolStripMenuItem, &QAction::triggered, this,
            &Form1::開くOToolStripMenuItem_Click);
    connect(終了XToolStripMenuItem, &QAction::triggered, this,
            &Form1::終了XToolStripMenuItem_Click);
    connect(バージョン情報AToolStripMenuItem, &QAction::triggered, this,
            &Form1::バージョン情報AToolStripMenuItem_Click);
    connect(タイルの設定TToolStripMenuItem, &QAction::triggered, this,
            &Form1::タイルの設定TToolStripMenuItem_Click);
    connect(フォルダ内の画像を分割DToolStripMenuItem, &QAction::triggered, this,
            &Form1::フォルダ内の画像を分割DToolStripMenuItem_Click);
}

void Form1::InitializeOptionsButton(const CellScale &scale)
{
    button2->setText(texts::tileOptionsButton);
    button2->setToolTip(texts::tileOptionsTip);
    button2->setAccessibleDescription(texts::tileOptionsTip);
    // Outside the tab order, which stays the counts, the split button and the folder: Ctrl+T
    // reaches the options from the keyboard.
    button2->setFocusPolicy(Qt::NoFocus);
    // Its arrow offers what the preview's menu does.
    button2->setPopupMode(QToolButton::MenuButtonPopup);
    auto *more = new QMenu(button2);
    more->addActions({タイルの設定TToolStripMenuItem, フォルダ内の画像を分割DToolStripMenuItem});
    button2->setMenu(more);
    scale.place(button2, "button2", {296, 186, 86, 21});
    scale.place(label4, "label4", {296, 210, 86, 18});
    label4->hide();
}

void Form1::InitializeComponent()
{
    const CellScale scale(font());

    // Children in the order they lie on the window, the topmost first.
    label4 = new QLabel(this);
    button2 = new QToolButton(this);
    textBox1 = new QLineEdit(this);
    label3 = new QLabel(this);
    button1 = new QPushButton(this);
    label2 = new QLabel(this);
    label1 = new QLabel(this);
    numericUpDown2 = new CountSpinBox(this);
    numericUpDown1 = new CountSpinBox(this);
    pictureBox1 = new PreviewBox(m_document.bmpPicBox, this);
    menuStrip1 = new QMenuBar(this);

    InitializeMenu(scale);

    scale.place(pictureBox1, "pictureBox1", {12, 27, 268, 227});
    pictureBox1->setAccessibleName(texts::previewName);

    scale.place(numericUpDown1, "numericUpDown1", {328, 39, 54, 19}, ControlState::Disabled);
    scale.place(numericUpDown2, "numericUpDown2", {328, 64, 54, 19}, ControlState::Disabled);

    label1->setText(texts::columnsLabel);
    label1->setBuddy(numericUpDown1);
    scale.place(label1, "label1", {304, 41});

    label2->setText(texts::rowsLabel);
    label2->setBuddy(numericUpDown2);
    scale.place(label2, "label2", {304, 66});

    button1->setText(texts::splitButton);
    scale.place(button1, "button1", {307, 233, 75, 23}, ControlState::Disabled);

    label3->setText(texts::folderLabel);
    label3->setBuddy(textBox1);
    scale.place(label3, "label3", {296, 138});

    scale.place(textBox1, "textBox1", {298, 160, 80, 19}, ControlState::Disabled);
    // A file dropped on the box belongs to the window, not to the text.
    textBox1->setAcceptDrops(false);

    InitializeOptionsButton(scale);

    setTabOrder(numericUpDown1, numericUpDown2);
    setTabOrder(numericUpDown2, button1);
    setTabOrder(button1, textBox1);

    // The window is no dialog, so it has no default button: Enter presses the split button
    // through shortcuts, from any of its controls.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, &Form1::pressAcceptButton);
    }

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(texts::caption);
    setFixedSize(scale.size(394, 268));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);

    connect(numericUpDown1, &QSpinBox::valueChanged, this, &Form1::numericUpDown1_ValueChanged);
    connect(numericUpDown2, &QSpinBox::valueChanged, this, &Form1::numericUpDown2_ValueChanged);
    connect(button1, &QPushButton::clicked, this, &Form1::button1_Click);
    connect(button2, &QToolButton::clicked, this, &Form1::タイルの設定TToolStripMenuItem_Click);
}

void Form1::setVisible(bool visible)
{
    if (visible && !m_loadDone) {
        m_loadDone = true;
        Form1_Load();
        closeIfAsked();
        // The window opens on the first control of the tab order, when it can take the focus.
        if (numericUpDown1->isEnabled())
            numericUpDown1->setFocus();
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::setVisible(visible);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Work under way stops as 中止 stops it (a stopped split takes its tiles back), and the
    // window closes once it has ended.
    if (m_work.running()) {
        m_work.stop();
        m_closeAsked = true;
        event->ignore();
        return;
    }
    Form1_FormClosing();
    event->accept();
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_work.running())
        Form1_DragEnter(*event);
}

void Form1::dropEvent(QDropEvent *event)
{
    if (!m_work.running())
        Form1_DragDrop(*event);
}

void Form1::開くOToolStripMenuItem_Click()
{
    if (m_work.running())
        return;
    if (ImageLoader(m_codec, m_files.queries, m_files.changes, m_dialogs, m_work)
            .openCommand(m_document))
        showLoadedPicture();
    closeIfAsked();
}

void Form1::終了XToolStripMenuItem_Click()
{
    close();
}

void Form1::バージョン情報AToolStripMenuItem_Click()
{
    FormVersion dialog(m_desktop, m_dialogs, this);
    dialog.exec();
}

void Form1::numericUpDown1_ValueChanged()
{
    drawDivision();
}

void Form1::numericUpDown2_ValueChanged()
{
    drawDivision();
}

void Form1::button1_Click()
{
    if (m_work.running())
        return;
    // The split uses the counts the user sees, also when Enter comes before they are confirmed.
    numericUpDown1->interpretText();
    numericUpDown2->interpretText();
    SplitJob(m_codec, m_files, m_dialogs, m_work, FolderList)
        .run(m_document, cutOptions(), textBox1->text());
    closeIfAsked();
}

void Form1::タイルの設定TToolStripMenuItem_Click()
{
    if (m_work.running())
        return;
    numericUpDown1->interpretText();
    numericUpDown2->interpretText();
    auto *dialog = new TileOptionsDialog(
        m_options, m_document.strFilename, m_document.pictureSize(), m_document.style.format,
        QSize(numericUpDown1->value(), numericUpDown2->value()), m_dialogs, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_options = dialog->options();
        const FileResult written = writeTileOptions(m_files.queries, m_files.changes,
                                                    tileOptionsPath(m_settings), m_options);
        if (!written.ok())
            qWarning().noquote() << texts::tileOptionsNotWritten << tileOptionsPath(m_settings)
                                 << written.reason;
        showTileOptions();
    });
    // Window-modal: the window waits for the answer without a second event loop.
    dialog->open();
}

void Form1::フォルダ内の画像を分割DToolStripMenuItem_Click()
{
    if (m_work.running())
        return;
    numericUpDown1->interpretText();
    numericUpDown2->interpretText();
    RealResultList results(this);
    FolderSplitJob(m_codec, m_files, m_dialogs, m_work, m_desktop, results).run(cutOptions());
    closeIfAsked();
}

void Form1::Form1_Load()
{
    loadTileOptions();
    // FolderList is empty since the window was built.
    if (ImageLoader(m_codec, m_files.queries, m_files.changes, m_dialogs, m_work)
            .scanCommandLine(m_document, m_arguments, m_files.queries.currentDirectory())) {
        showLoadedPicture();
        return;
    }
    loadSettings();
}

void Form1::Form1_DragEnter(QDragEnterEvent &event)
{
    if (!localFiles(event.mimeData()).isEmpty())
        event.acceptProposedAction();
}

void Form1::Form1_DragDrop(const QDropEvent &event)
{
    const bool loaded = ImageLoader(m_codec, m_files.queries, m_files.changes, m_dialogs, m_work)
                            .dropRoute(m_document, localFiles(event.mimeData()));
    if (loaded) {
        drawDivision();
        showLoadedPicture();
    }
    closeIfAsked();
}

void Form1::Form1_FormClosing()
{
    saveSettings();
}

void Form1::loadSettings()
{
    const SettingsRead read = readSettings(m_files.queries, m_settings.read);
    if (read.width)
        numericUpDown1->setText(*read.width);
    if (read.height)
        numericUpDown2->setText(*read.height);
    // The window opens with what could be read; the user hears of the rest on the console.
    if (!read.error.isEmpty())
        qWarning().noquote() << texts::settingsNotRead << m_settings.read << read.error;
}

void Form1::loadTileOptions()
{
    const QString path = tileOptionsPath(m_settings);
    const TileOptionsRead read = readTileOptions(m_files.queries, path);
    m_options = read.options;
    // Damaged options give the defaults; the user hears of it on the console.
    if (!read.error.isEmpty())
        qWarning().noquote() << texts::tileOptionsNotRead << path << read.error;
    showTileOptions();
}

void Form1::showTileOptions()
{
    const QString summary = optionsSummary(m_options);
    label4->setText(label4->fontMetrics().elidedText(summary, Qt::ElideRight, label4->width()));
    label4->setToolTip(summary);
    label4->setAccessibleName(summary);
    label4->setVisible(!summary.isEmpty());
    // A tile size decides the tiles: the counts keep their values for later, unused.
    const bool counts = m_document.isLoaded() && m_options.tile.isEmpty();
    numericUpDown1->setEnabled(counts);
    numericUpDown2->setEnabled(counts);
    if (m_document.isLoaded())
        drawDivision();
}

void Form1::saveSettings()
{
    // The texts as shown: what the user is still typing is kept as typed.
    const FileResult written = writeSettings(m_files.queries, m_files.changes, m_settings.write,
                                             numericUpDown1->text(), numericUpDown2->text());
    if (!written.ok())
        qWarning().noquote() << texts::settingsNotWritten << m_settings.write << written.reason;
}

TileOptions Form1::cutOptions() const
{
    TileOptions options = m_options;
    if (options.tile.isEmpty())
        options.grid = QSize(numericUpDown1->value(), numericUpDown2->value());
    return options;
}

void Form1::drawDivision()
{
    morvane::drawDivision(m_document, cutOptions());
    showGrid();
}

void Form1::showGrid()
{
    const TileOptions options = cutOptions();
    pictureBox1->setGrid({m_document.strFilename, m_document.pictureSize(), options,
                          tileExtension(options, m_document.strFilename, m_document.style.format)});
    pictureBox1->update();
}

void Form1::showLoadedPicture()
{
    numericUpDown1->setEnabled(m_options.tile.isEmpty());
    numericUpDown2->setEnabled(m_options.tile.isEmpty());
    button1->setEnabled(true);
    textBox1->setEnabled(true);
    textBox1->setText(defaultFolderName(m_document.strFilename));
    // Options chosen show on the picture at once: with a tile size there is no count to change.
    if (!optionsSummary(m_options).isEmpty())
        drawDivision();
    else
        showGrid();
}

void Form1::pressAcceptButton()
{
    if (button1->isEnabled())
        button1->click();
}

void Form1::closeIfAsked()
{
    if (!m_closeAsked)
        return;
    m_closeAsked = false;
    QTimer::singleShot(0, this, [this] { close(); });
}

} // namespace morvane
