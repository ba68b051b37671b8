#include "dialogs.h"

#include "texts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace morvane {

namespace {

// A box over a window that is not shown yet (a picture that fails while the window is still
// being prepared) would be placed at the screen's corner: centre it on the screen instead.
QWidget *shownOrNull(QWidget *parent)
{
    return parent && parent->isVisible() ? parent : nullptr;
}

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text, const QString &caption)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, shownOrNull(parent));
    box.exec();
}

} // namespace

void RealDialogs::showMessage(const QString &text, const QString &caption)
{
    showBox(m_parent, QMessageBox::NoIcon, text, caption);
}

void RealDialogs::showError(const QString &text, const QString &caption)
{
    showBox(m_parent, QMessageBox::Warning, text, caption);
}

bool RealDialogs::askYesNo(const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    shownOrNull(m_parent));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> RealDialogs::chooseFileToOpen(const QString &filter)
{
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), QString(), filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QRgb> RealDialogs::chooseColour(QRgb initial)
{
    const QColor colour
        = QColorDialog::getColor(QColor(initial), shownOrNull(m_parent), texts::chooseColourTitle);
    if (!colour.isValid())
        return std::nullopt;
    return colour.rgb();
}

std::optional<QString> RealDialogs::chooseFolder(const QString &caption)
{
    const QString path = QFileDialog::getExistingDirectory(m_parent, caption);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void RealDialogs::setWaitCursor(bool waiting)
{
    // Applied to the whole application: an override cursor is the one that shows at once over
    // every window, the progress dialog's too.
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace morvane
