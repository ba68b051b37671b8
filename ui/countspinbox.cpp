#include "countspinbox.h"

#include "settings.h"

namespace morvane {

CountSpinBox::CountSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    setRange(1, 10);
    setValue(1);
    // The value changes only when what was typed is confirmed, not at every keystroke.
    setKeyboardTracking(false);
}

void CountSpinBox::setText(const QString &text)
{
    setValue(confirmCountText(text, value(), minimum(), maximum()));
}

QValidator::State CountSpinBox::validate(QString &input, int &) const
{
    // Every keystroke is taken; only a text that reads as a number can be confirmed. A
    // current value below the range comes back unchanged exactly when the text is no number.
    const int below = minimum() - 1;
    if (confirmCountText(input, below, minimum(), maximum()) == below)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

int CountSpinBox::valueFromText(const QString &text) const
{
    return confirmCountText(text, value(), minimum(), maximum());
}

QString CountSpinBox::textFromValue(int value) const
{
    // The text goes into the settings file as it is shown, and is read back on any desktop.
    return QString::number(value);
}

} // namespace morvane
