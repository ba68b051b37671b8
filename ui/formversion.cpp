/*
 * Builds a fixed-size dialog with two lines of text, a button that closes it and a link that is
 * opened through the Desktop service. The constructor lays out the controls and connects their
 * signals; from then on the click handlers and the key filter respond to the user. Both services
 * are held by reference and must outlive the dialog.
 */
#include "formversion.h"

#include "cellscale.h"
#include "desktop.h"
#include "dialogs.h"
#include "texts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace morvane {

namespace {

// The maker's web page, set when the program is built.
const QString makerAddress = QStringLiteral(MORVANE_MAKER_URL);

} // namespace

FormVersion::FormVersion(Desktop &desktop, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_desktop(desktop)
    , m_dialogs(dialogs)
{
    InitializeComponent();
}

void FormVersion::InitializeComponent()
{
    const CellScale scale(font());

    linkLabel1 = new QLabel(this);
    label2 = new QLabel(this);
    label1 = new QLabel(this);
    button1 = new QPushButton(this);

    button1->setText(texts::aboutOk);
    scale.place(button1, "button1", {187, 57, 75, 23});

    label1->setText(texts::aboutVersion);
    scale.place(label1, "label1", {12, 15});

    label2->setText(texts::aboutMaker);
    scale.place(label2, "label2", {12, 38});

    linkLabel1->setTextFormat(Qt::RichText);
    // The address is both the target and the visible text, and is escaped in both places so that
    // an ampersand or a quote cannot break the markup.
    linkLabel1->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(makerAddress.toHtmlEscaped(), makerAddress.toHtmlEscaped()));
    linkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    scale.place(linkLabel1, "linkLabel1", {12, 62});

    // The link was created before the button, so without this Tab would visit it first.
    setTabOrder(button1, linkLabel1);
    button1->setFocus();

    setObjectName(QStringLiteral("FormVersion"));
    setWindowTitle(texts::aboutTitle);
    setFixedSize(scale.size(274, 88));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    connect(button1, &QPushButton::clicked, this, &FormVersion::button1_Click);
    connect(linkLabel1, &QLabel::linkActivated, this, &FormVersion::linkLabel1_LinkClicked);
}

void FormVersion::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on this key, so it is taken here and does not reach the base class.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormVersion::button1_Click()
{
    close();
}

void FormVersion::linkLabel1_LinkClicked()
{
    // QLabel emits linkActivated instead of opening the link, since it was not told to open
    // external links itself.
    if (!m_desktop.openWebAddress(QUrl(makerAddress)))
        m_dialogs.showError(texts::cannotOpenAddress + QLatin1Char('\n') + makerAddress,
                            texts::caption);
}

} // namespace morvane
