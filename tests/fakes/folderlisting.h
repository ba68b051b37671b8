#pragma once

#include <QDir>
#include <QLatin1Char>
#include <QString>
#include <QStringList>

// What the tests compare a folder's contents with.
namespace morvane::testing {

/// Every entry of the folder, hidden ones and temporary files included, sorted by name.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// prefix + 1 .. count, zero-padded to `digits`, + suffix.
inline QStringList numberedNames(const QString &prefix, int count, int digits,
                                 const QString &suffix)
{
    QStringList names;
    for (int number = 1; number <= count; ++number)
        names.append(prefix + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'))
                     + suffix);
    return names;
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace morvane::testing
