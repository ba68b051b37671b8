#include "countspinbox.h"

#include "counttext.h"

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
    setValue(parseCount(text, minimum(), maximum()).value_or(value()));
}

QValidator::State CountSpinBox::validate(QString &input, int & /*position*/) const
{
    // Every keystroke is taken; only a text that reads as a number can be confirmed.
    if (!parseCount(input, minimum(), maximum()))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

int CountSpinBox::valueFromText(const QString &text) const
{
    return parseCount(text, minimum(), maximum()).value_or(value());
}

QString CountSpinBox::textFromValue(int value) const
{
    // The text goes into the settings file as it is shown, and is read back on any desktop.
    return QString::number(value);
}

} // namespace morvane
