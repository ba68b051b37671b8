#pragma once

#include <QString>

#include <optional>

namespace morvane {

/// The count a text gives, when it is a number: white space around it allowed, decimal digits of
/// any script (full-width ones included), the whole part taken and clamped to [minimum, maximum].
/// Nothing when the text is empty or no number.
std::optional<int> parseCount(const QString &text, int minimum = 1, int maximum = 10);

} // namespace morvane
