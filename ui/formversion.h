#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace morvane {

class Desktop;
class Dialogs;

/// The version dialog: the program's name and version, its maker and the maker's web page.
class FormVersion final : public QDialog
{
    Q_OBJECT

public:
    FormVersion(Desktop &desktop, Dialogs &dialogs, QWidget *parent = nullptr);

protected:
    /// Escape does nothing: the dialog has no cancel button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void InitializeComponent();

    void button1_Click();
    void linkLabel1_LinkClicked();

    Desktop &m_desktop;
    Dialogs &m_dialogs;

    QPushButton *button1 = nullptr;
    QLabel *label1 = nullptr;
    QLabel *label2 = nullptr;
    QLabel *linkLabel1 = nullptr;
};

} // namespace morvane
