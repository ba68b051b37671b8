#pragma once

#include <QRgb>
#include <QString>

#include <optional>

class QWidget;

namespace morvane {

/// Modal boxes, the file dialog and the wait cursor.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    /// A box with the text, the caption, one OK button and no icon.
    virtual void showMessage(const QString &text, const QString &caption) = 0;
    /// A failure the user must know of: like showMessage, with a warning icon.
    virtual void showError(const QString &text, const QString &caption) = 0;
    /// Yes and No with the question icon, Yes the default; true for Yes.
    virtual bool askYesNo(const QString &text, const QString &caption) = 0;
    /// The open-file dialog with one filter entry; the chosen absolute path, or nothing.
    virtual std::optional<QString> chooseFileToOpen(const QString &filter) = 0;
    /// The colour dialog, opening on `initial`; the chosen opaque colour, or nothing.
    virtual std::optional<QRgb> chooseColour(QRgb initial) = 0;
    /// The folder dialog under `caption`; the chosen folder's absolute path, or nothing.
    virtual std::optional<QString> chooseFolder(const QString &caption) = 0;
    virtual void setWaitCursor(bool waiting) = 0;
};

/// Qt's message boxes and file dialog, owned by `parent` (may be null).
class RealDialogs final : public Dialogs
{
public:
    explicit RealDialogs(QWidget *parent = nullptr)
        : m_parent(parent)
    { }

    /// The boxes and the file dialog belong to `parent` from now on: the window, once the
    /// services it is built on have been.
    void setParent(QWidget *parent) { m_parent = parent; }

    void showMessage(const QString &text, const QString &caption) override;
    void showError(const QString &text, const QString &caption) override;
    bool askYesNo(const QString &text, const QString &caption) override;
    std::optional<QString> chooseFileToOpen(const QString &filter) override;
    std::optional<QRgb> chooseColour(QRgb initial) override;
    std::optional<QString> chooseFolder(const QString &caption) override;
    void setWaitCursor(bool waiting) override;

private:
    QWidget *m_parent = nullptr;
};

} // namespace morvane
