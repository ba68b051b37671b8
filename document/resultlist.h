#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace morvane {

/// One picture's row in the result list, as shown.
struct ResultRow
{
    QString picture; ///< its name
    QString result; ///< done, cannot be split, failed or not done
    QString detail; ///< where its tiles went, or why there are none

    friend bool operator==(const ResultRow &, const ResultRow &) = default;
};

/// The list a split of many pictures ends with, a row a picture.
class ResultList
{
public:
    virtual ~ResultList() = default;

    /// Shows `rows` under `summary` until the user closes the list; each time the user opens a
    /// row (Enter, or a double click), `open` is called with its index.
    virtual void show(const QString &summary, const QList<ResultRow> &rows,
                      const std::function<void(int row)> &open)
        = 0;
};

} // namespace morvane
