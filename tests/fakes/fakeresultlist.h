#pragma once

#include "resultlist.h"

#include <QList>
#include <QString>

namespace morvane {

/// Records what the result list was to show, and stands for a user who opens the rows
/// `rowsToOpen` (Enter on each, in turn) before closing it.
class FakeResultList final : public ResultList
{
public:
    void show(const QString &summaryShown, const QList<ResultRow> &rowsShown,
              const std::function<void(int row)> &open) override
    {
        ++shown;
        summary = summaryShown;
        rows = rowsShown;
        for (const int row : std::as_const(rowsToOpen))
            open(row);
    }

    QList<int> rowsToOpen;

    int shown = 0; // times the list was shown
    QString summary;
    QList<ResultRow> rows;
};

} // namespace morvane
