#pragma once

#include <QSpinBox>

namespace morvane {

/// A count from 1 to 10. Typed text is taken as it is and confirmed on Enter, on leaving the
/// box or by interpretText(): a number is clamped to the range ("25" gives 10), anything else
/// keeps the value. The value changes, and valueChanged() fires, only on confirmation. The box
/// shows ASCII digits whatever the desktop's language, and takes the digits of any script.
class CountSpinBox final : public QSpinBox
{
    Q_OBJECT

public:
    explicit CountSpinBox(QWidget *parent = nullptr);

    /// Sets the text and confirms it at once by the same rule.
    void setText(const QString &text);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
};

} // namespace morvane
