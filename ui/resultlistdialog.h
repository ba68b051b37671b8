#pragma once

#include "resultlist.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace morvane {

/// The result list of a folder's split: the summary, a row a picture (its name, what became of
/// it, where its tiles went or why there are none), how to open a row, and 閉じる. Enter or a
/// double click on a row opens it; Escape closes the list.
class ResultListDialog final : public QDialog
{
    Q_OBJECT

public:
    ResultListDialog(const QString &summary, const QList<ResultRow> &rows,
                     std::function<void(int row)> open, QWidget *parent = nullptr);

private:
    std::function<void(int row)> m_open;
    QLabel *m_summary = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_close = nullptr;
};

/// The result list shown as a ResultListDialog, modal over `parent`.
class RealResultList final : public ResultList
{
public:
    explicit RealResultList(QWidget *parent = nullptr)
        : m_parent(parent)
    { }

    void show(const QString &summary, const QList<ResultRow> &rows,
              const std::function<void(int row)> &open) override;

private:
    QWidget *m_parent = nullptr;
};

} // namespace morvane
