/*
 * Lets the user edit a TileOptions value: how the picture is cut, the format of the tiles and how
 * they are named. The constructor builds three groups and the buttons, then showOptions copies the
 * given options into the controls. From then on the controls hold the state, except the padding
 * colour, which lives in m_pad. Changes lead to updateStates, which greys what does not apply, or
 * to updateExample, which checks the name template, enables OK and shows sample names. options()
 * reads the result back from the controls.
 */
#include "tileoptionsdialog.h"

#include "dialogs.h"
#include "texts.h"
#include "tileoptionsfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// The quality offered when the user first asks for one, as the batch's JPEG tiles of a PNG.
constexpr int offeredQuality = 90;
// The tile size offered when the options give none and there is no picture to take it from.
constexpr int offeredTileSide = 256;

// The parent owns the control. The object name identifies it in code, while the name and
// description are what assistive technology reads out.
template<typename Control>
Control *makeControl(QWidget *parent, const char *objectName, const QString &name,
                     const QString &description)
{
    auto *control = new Control(parent);
    control->setObjectName(QLatin1String(objectName));
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
    return control;
}

// The buddy must already have its parent, which becomes the label's parent too. An access key in
// the text then moves the focus to the buddy.
QLabel *labelFor(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}

// A form in which only the name template widens with the dialog: sizes, choices and a quality
// read best at their own width.
QFormLayout *makeForm(QGroupBox *group)
{
    auto *form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return form;
}

// The range starts at 1, so a size read from two of these boxes is never empty.
QSpinBox *makeSideBox(QWidget *parent, const char *objectName, const QString &name,
                      const QString &description)
{
    auto *box = makeControl<QSpinBox>(parent, objectName, name, description);
    box->setRange(1, maxTileSide);
    box->setSuffix(texts::pixelSuffix);
    return box;
}

// The choices keep their values as numbers, so that one pair of helpers serves every enum.
template<typename Value> void addChoice(QComboBox *box, const QString &text, Value value)
{
    box->addItem(text, int(value));
}

// A box with no current item has no data and reads as the enum's value 0.
template<typename Value> Value chosen(const QComboBox *box)
{
    return Value(box->currentData().toInt());
}

// The value must have been added with addChoice; findData gives -1 for an unknown one, which
// leaves nothing selected.
template<typename Value> void choose(QComboBox *box, Value value)
{
    box->setCurrentIndex(box->findData(int(value)));
}

// PNG leaves the switch and shares the final return, which also serves as the answer the compiler
// needs after the cases.
QString pictureFormatText(TileFormat format)
{
    switch (format) {
    case TileFormat::Png:
        break;
    case TileFormat::Jpeg:
        return texts::formatJpeg;
    case TileFormat::Bmp:
        return texts::formatBmp;
    }
    return texts::formatPng;
}

// Whether `format` gives JPEG tiles of some picture: JPEG always, the picture's own format for
// a JPEG.
bool givesJpeg(TileOptions::Format format)
{
    return format == TileOptions::Format::Jpeg || format == TileOptions::Format::Same;
}

} // namespace

// The picture's path and size may be empty and its format unset: the dialog still works, but the
// example then asks for a picture. The counts are columns by rows, as width and height.
TileOptionsDialog::TileOptionsDialog(const TileOptions &options, const QString &picturePath,
                                     QSize pictureSize, std::optional<TileFormat> pictureFormat,
                                     QSize counts, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_dialogs(dialogs)
    , m_picturePath(picturePath)
    , m_pictureSize(pictureSize)
    , m_pictureFormat(pictureFormat)
    , m_counts(counts)
{
    setObjectName(QStringLiteral("TileOptionsDialog"));
    setWindowTitle(texts::tileOptionsTitle);
    // Installed before addButtons runs, which fetches it again through layout().
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cutGroup());
    layout->addWidget(formatGroup());
    layout->addWidget(namesGroup());
    addButtons();

    // Down the groups as they are read, then the buttons from the left.
    const QList<QWidget *> order {m_tileSize,  m_tileWidth, m_tileHeight,      m_edges,
                                  m_padColour, m_format,    m_qualityGiven,    m_quality,
                                  m_names,     m_order,     m_restoreDefaults, m_ok,
                                  m_cancel};
    // Each call places one control right after the one before it, so the pairs have to be linked
    // from first to last.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // Needs every control of all three groups, as the handlers it sets off read across them.
    showOptions(options);
    m_tileSize->setFocus();
}

// Builds the tile size, the edge policy and the padding colour. The width and height boxes start
// with no meaningful value; showOptions fills them.
QGroupBox *TileOptionsDialog::cutGroup()
{
    auto *group = new QGroupBox(texts::tileCutGroup, this);
    m_tileSize = makeControl<QCheckBox>(group, "tileSize", texts::tileSizeName,
                                        texts::tileSizeDescription);
    m_tileSize->setText(texts::tileSizeCheck);
    m_tileWidth
        = makeSideBox(group, "tileWidth", texts::tileWidthName, texts::tileWidthDescription);
    m_tileHeight
        = makeSideBox(group, "tileHeight", texts::tileHeightName, texts::tileHeightDescription);
    m_edges = makeControl<QComboBox>(group, "edges", texts::edgesName, texts::edgesDescription);
    addChoice(m_edges, texts::edgesDrop, EdgePolicy::Drop);
    addChoice(m_edges, texts::edgesSpread, EdgePolicy::Spread);
    addChoice(m_edges, texts::edgesPad, EdgePolicy::Pad);
    m_padColour = makeControl<QPushButton>(group, "padColour", texts::padColourName, {});
    m_padColour->setText(texts::padColourButton);

    auto *form = makeForm(group);
    form->addRow(m_tileSize);
    form->addRow(labelFor(texts::tileWidthLabel, m_tileWidth), m_tileWidth);
    form->addRow(labelFor(texts::tileHeightLabel, m_tileHeight), m_tileHeight);
    auto *edges = new QHBoxLayout;
    edges->addWidget(m_edges);
    edges->addWidget(m_padColour);
    edges->addStretch();
    form->addRow(labelFor(texts::edgesLabel, m_edges), edges);

    // Connected only after the boxes have their ranges and items. Setting a range or adding the
    // first item can emit a change, and updateStates and updateExample would then reach for
    // controls of the later groups, which are still null.
    connect(m_tileSize, &QCheckBox::toggled, this, &TileOptionsDialog::tileSizeToggled);
    connect(m_tileWidth, &QSpinBox::valueChanged, this, &TileOptionsDialog::updateExample);
    connect(m_tileHeight, &QSpinBox::valueChanged, this, &TileOptionsDialog::updateExample);
    connect(m_edges, &QComboBox::currentIndexChanged, this, &TileOptionsDialog::updateStates);
    connect(m_edges, &QComboBox::currentIndexChanged, this, &TileOptionsDialog::updateExample);
    connect(m_padColour, &QPushButton::clicked, this, &TileOptionsDialog::choosePadColour);
    return group;
}

QGroupBox *TileOptionsDialog::formatGroup()
{
    auto *group = new QGroupBox(texts::tileFormatGroup, this);
    m_format = makeControl<QComboBox>(group, "format", texts::formatName, texts::formatDescription);
    addChoice(m_format, texts::formatPicture, TileOptions::Format::Picture);
    addChoice(m_format, texts::formatPng, TileOptions::Format::Png);
    addChoice(m_format, texts::formatJpeg, TileOptions::Format::Jpeg);
    // Names the picture's own format in the choice when it is known, and uses a general wording
    // otherwise.
    addChoice(m_format,
              m_pictureFormat ? texts::formatSameAs.arg(pictureFormatText(*m_pictureFormat))
                              : texts::formatSame,
              TileOptions::Format::Same);
    m_qualityGiven = makeControl<QCheckBox>(group, "qualityGiven", texts::qualityCheckName,
                                            texts::qualityCheckDescription);
    m_qualityGiven->setText(texts::qualityCheck);
    m_quality
        = makeControl<QSpinBox>(group, "quality", texts::qualityName, texts::qualityDescription);
    m_quality->setRange(1, 100);

    auto *form = makeForm(group);
    form->addRow(labelFor(texts::formatLabel, m_format), m_format);
    auto *quality = new QHBoxLayout;
    quality->addWidget(m_qualityGiven);
    quality->addWidget(m_quality);
    quality->addStretch();
    form->addRow(quality);

    // The format affects both the quality controls and the extension in the example. The quality
    // itself appears in no name, so its check box only updates the states and its spin box is not
    // connected at all.
    connect(m_format, &QComboBox::currentIndexChanged, this, &TileOptionsDialog::updateStates);
    connect(m_format, &QComboBox::currentIndexChanged, this, &TileOptionsDialog::updateExample);
    connect(m_qualityGiven, &QCheckBox::toggled, this, &TileOptionsDialog::updateStates);
    return group;
}

// Builds the template field, the numbering order and the example label, which shows either sample
// names or the reason there are none.
QGroupBox *TileOptionsDialog::namesGroup()
{
    auto *group = new QGroupBox(texts::tileNamesGroup, this);
    m_names = makeControl<QLineEdit>(group, "names", texts::namesName, texts::namesDescription);
    // Room for a template of a few fields without scrolling.
    m_names->setMinimumWidth(m_names->fontMetrics().averageCharWidth() * 40);
    m_order = makeControl<QComboBox>(group, "order", texts::orderName, texts::orderDescription);
    addChoice(m_order, texts::orderRows, TileOrder::Rows);
    addChoice(m_order, texts::orderColumns, TileOrder::Columns);
    addChoice(m_order, texts::orderPosting, TileOrder::Posting);
    m_example = new QLabel(group);
    m_example->setObjectName(QStringLiteral("example"));
    m_example->setWordWrap(true);
    // Room for a reason of two lines, so that the dialog keeps its shape as the template is typed.
    m_example->setMinimumHeight(m_example->fontMetrics().lineSpacing() * 2);
    m_example->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label repeats what the user types, so markup in a template must appear as typed and not
    // be rendered.
    m_example->setTextFormat(Qt::PlainText);
    m_example->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = makeForm(group);
    form->addRow(labelFor(texts::namesLabel, m_names), m_names);
    form->addRow(labelFor(texts::orderLabel, m_order), m_order);
    form->addRow(m_example);

    connect(m_names, &QLineEdit::textChanged, this, &TileOptionsDialog::updateExample);
    connect(m_order, &QComboBox::currentIndexChanged, this, &TileOptionsDialog::updateExample);
    return group;
}

// Plain buttons rather than a button box, whose focus proxy sends Tab from its last button back to
// its first and never on to the options.
void TileOptionsDialog::addButtons()
{
    m_restoreDefaults = makeControl<QPushButton>(
        this, "restoreDefaults", texts::restoreDefaultsName, texts::restoreDefaultsDescription);
    m_restoreDefaults->setText(texts::restoreDefaults);
    m_ok = new QPushButton(texts::okButton, this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(texts::cancelButton, this);
    m_cancel->setObjectName(QStringLiteral("cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_restoreDefaults);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    // The cast relies on the constructor's vertical layout; with no box layout installed it would
    // give null.
    qobject_cast<QBoxLayout *>(layout())->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restoreDefaults, &QPushButton::clicked, this, &TileOptionsDialog::restoreDefaults);
}

// Builds the value afresh from the controls at each call. The counts are not written into it:
// without a tile size, its grid keeps the default, and updateExample adds the counts to its own
// copy.
TileOptions TileOptionsDialog::options() const
{
    TileOptions options;
    if (m_tileSize->isChecked())
        options.tile = QSize(m_tileWidth->value(), m_tileHeight->value());
    options.edges = chosen<EdgePolicy>(m_edges);
    options.pad = m_pad;
    // Text that does not parse can be read here too, but OK is disabled while that is so.
    options.names = parseNameTemplate(m_names->text()).nameTemplate;
    options.order = chosen<TileOrder>(m_order);
    options.format = chosen<TileOptions::Format>(m_format);
    // Zero stands for no quality given, and showOptions reads it the same way. The format is not
    // consulted: a quality ticked for JPEG is still returned after PNG is chosen.
    options.quality = m_qualityGiven->isChecked() ? m_quality->value() : 0;
    return options;
}

// Fills the controls from the options, both when the dialog opens and when the defaults are
// restored. The setters emit signals on the way, so the handlers may run while some controls still
// hold old values; the two calls at the end settle the result.
void TileOptionsDialog::showOptions(const TileOptions &options)
{
    // Without a tile size of their own, the options are offered the size the counts give now.
    QSize tile = options.tile;
    // A size with either side zero or less counts as none. A 1000 by 600 picture in 3 columns and
    // 2 rows then offers 333 by 300, as the division rounds down. A picture 2 pixels wide in 5
    // columns would give 0 and is raised to 1.
    if (tile.isEmpty()) {
        tile = QSize(offeredTileSide, offeredTileSide);
        if (!m_pictureSize.isEmpty() && !m_counts.isEmpty())
            tile = QSize(std::max(1, m_pictureSize.width() / m_counts.width()),
                         std::max(1, m_pictureSize.height() / m_counts.height()));
    }
    m_tileWidth->setValue(tile.width());
    m_tileHeight->setValue(tile.height());
    // The edges first: a tile size turned on then takes spread back to drop.
    choose(m_edges, options.edges);
    m_tileSize->setChecked(!options.tile.isEmpty());
    // The colour has no control that stores it, so m_pad is set before showPadColour draws from
    // it.
    m_pad = options.pad;
    showPadColour();
    choose(m_format, options.format);
    m_qualityGiven->setChecked(options.quality > 0);
    // The offered quality is shown even while the box is unticked; options() ignores it until the
    // user ticks it.
    m_quality->setValue(options.quality > 0 ? options.quality : offeredQuality);
    m_names->setText(options.names.text());
    choose(m_order, options.order);
    // Called outright because the setters stay silent when a value does not change, so signals
    // alone may not have brought the dialog up to date.
    updateStates();
    updateExample();
}

// Resets the controls and m_pad only. The picture and the counts stay, so the tile size offered
// still follows from them.
void TileOptionsDialog::restoreDefaults()
{
    showOptions(TileOptions {});
}

// Turning the tile size off again does not bring spread back; the user has to choose it anew.
void TileOptionsDialog::tileSizeToggled(bool on)
{
    // Tiles of one size cannot be spread: the edges fall back to the window's own.
    if (on && chosen<EdgePolicy>(m_edges) == EdgePolicy::Spread)
        choose(m_edges, EdgePolicy::Drop);
    updateStates();
    updateExample();
}

// No colour returned means that the current one stays. The example is left alone, since the colour
// does not affect the names.
void TileOptionsDialog::choosePadColour()
{
    if (const std::optional<QRgb> colour = m_dialogs.chooseColour(m_pad)) {
        m_pad = *colour;
        showPadColour();
    }
}

// Shows m_pad as the button's icon, and also as text in the tooltip and the accessible
// description, so it can be told without seeing the swatch.
void TileOptionsDialog::showPadColour()
{
    QPixmap swatch(m_padColour->iconSize());
    swatch.fill(QColor(m_pad));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    // An outline one pixel wide reaches one pixel past the rectangle's width and height. On a 16
    // by 16 icon the rectangle is therefore 15 by 15, which puts the right and bottom lines on the
    // last pixels.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    m_padColour->setIcon(swatch);
    m_padColour->setToolTip(colourText(m_pad));
    m_padColour->setAccessibleDescription(texts::padColourDescription.arg(colourText(m_pad)));
}

// Works out every enabled state from the current controls alone, so it may be called at any time
// and repeatedly once they all exist.
void TileOptionsDialog::updateStates()
{
    const bool bySize = m_tileSize->isChecked();
    m_tileWidth->setEnabled(bySize);
    m_tileHeight->setEnabled(bySize);
    const int spread = m_edges->findData(int(EdgePolicy::Spread));
    // Disabling the item keeps the user from picking spread beside a tile size, but does not
    // change a current choice; tileSizeToggled does that. The cast relies on the combo box's
    // default model.
    qobject_cast<QStandardItemModel *>(m_edges->model())->item(spread)->setEnabled(!bySize);
    m_padColour->setEnabled(chosen<EdgePolicy>(m_edges) == EdgePolicy::Pad);
    const bool jpeg = givesJpeg(chosen<TileOptions::Format>(m_format));
    m_qualityGiven->setEnabled(jpeg);
    // The number needs both a format that can give JPEG and the tick; the tick itself needs only
    // the format.
    m_quality->setEnabled(jpeg && m_qualityGiven->isChecked());
}

// Shows the first obstacle it meets: a template that does not parse, then no picture or cut to
// work from, then a cut that cannot be laid out. Only the first disables OK, because the others
// depend on the picture and not on what was typed.
void TileOptionsDialog::updateExample()
{
    const ParsedNameTemplate parsed = parseNameTemplate(m_names->text());
    m_ok->setEnabled(parsed.ok());
    if (!parsed.ok()) {
        m_example->setText(texts::namesRefused.arg(parsed.reason));
        return;
    }
    const TileOptions shown = options();
    if (m_picturePath.isEmpty() || m_pictureSize.isEmpty()
        || (shown.tile.isEmpty() && m_counts.isEmpty())) {
        m_example->setText(texts::namesExampleNeedsPicture);
        return;
    }
    // The counts become the grid only when there is no tile size, so a size takes precedence over
    // them.
    TileOptions cut = shown;
    if (cut.tile.isEmpty())
        cut.grid = m_counts;
    const TileLayout layout = tileLayout(m_pictureSize, cut);
    if (!layout.ok()) {
        m_example->setText(layout.reason());
        return;
    }
    const QString extension = tileExtension(cut, m_picturePath, m_pictureFormat);
    // The index counts tiles from 0 in the chosen order, so a different order can change which
    // tile comes last.
    const auto name = [&](int index) {
        return tileName(layout, cut.names, cut.order, m_picturePath, extension, index);
    };
    // Six tiles have the indexes 0 to 5, and the names of those two are shown. A single tile makes
    // the last index 0, and its name is shown once.
    const int last = int(layout.count()) - 1;
    m_example->setText(last == 0 ? texts::namesExampleOne.arg(name(0))
                                 : texts::namesExample.arg(name(0), name(last)));
}

} // namespace morvane
