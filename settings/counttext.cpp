#include "counttext.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Every decimal digit of any script (Arabic-Indic, Devanagari, Myanmar, full-width...) as its
// ASCII digit, so that the count reads the same whatever keyboard or desktop language wrote it.
QString asciiDigits(const QString &text)
{
    QString ascii;
    ascii.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const char32_t c
            = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (QChar::isDigit(c))
            ascii += QChar(u'0' + QChar::digitValue(c));
        else
            ascii += QStringView(text).mid(i, length);
        i += length;
    }
    return ascii;
}

} // namespace

std::optional<int> parseCount(const QString &text, int minimum, int maximum)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(asciiDigits(text).trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Clamped before the whole part is taken, so that no number is too large for an int.
    return int(std::trunc(std::clamp(value, double(minimum), double(maximum))));
}

} // namespace morvane
