/*
 * Walks two names in step with one index each, comparing digit runs as whole numbers and other
 * characters singly, until a difference decides.
 */
#include "naturalorder.h"

namespace morvane::batch {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The run of digits at `at`, without its leading zeros; `at` moves past the run.
QStringView digitRun(const QString &text, qsizetype &at)
{
    // Stops before the run's last digit, so "007" gives "7" and "000" still gives "0".
    while (at < text.size() && text.at(at) == QLatin1Char('0') && at + 1 < text.size()
           && isDigit(text.at(at + 1)))
        ++at;
    const qsizetype start = at;
    while (at < text.size() && isDigit(text.at(at)))
        ++at;
    return QStringView(text).mid(start, at - start);
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            const QStringView left = digitRun(a, i);
            const QStringView right = digitRun(b, j);
            // With no leading zeros, the longer run is the larger number; nothing is converted, so
            // no length overflows.
            if (left.size() != right.size())
                return left.size() < right.size();
            if (const int order = left.compare(right); order != 0)
                return order < 0;
            continue;
        }
        const QChar left = a.at(i).toCaseFolded();
        const QChar right = b.at(j).toCaseFolded();
        if (left != right)
            return left < right;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // "img01" and "img1" get here: '0' < '1' puts "img01" first.
    return a < b;
}

} // namespace morvane::batch
