#include "resultlistdialog.h"

#include "texts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// Rows shown without scrolling before the list scrolls, and the characters of its width.
constexpr int shownRows = 12;
constexpr int shownCharacters = 72;

} // namespace

ResultListDialog::ResultListDialog(const QString &summary, const QList<ResultRow> &rows,
                                   std::function<void(int row)> open, QWidget *parent)
    : QDialog(parent)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("resultListDialog"));
    setWindowTitle(texts::folderSplit::resultsTitle);

    m_summary = new QLabel(summary, this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("resultList"));
    m_list->setAccessibleName(texts::folderSplit::resultsName);
    m_list->setAccessibleDescription(texts::folderSplit::resultsHint);
    m_list->setHeaderLabels({texts::folderSplit::pictureColumn, texts::folderSplit::resultColumn,
                             texts::folderSplit::detailColumn});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const ResultRow &row : rows) {
        auto *item = new QTreeWidgetItem(m_list, {row.picture, row.result, row.detail});
        // A long reason is read whole from its tooltip when the column cuts it.
        item->setToolTip(2, row.detail);
    }
    m_list->header()->setStretchLastSection(true);
    m_list->resizeColumnToContents(0);
    m_list->resizeColumnToContents(1);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // Enter on a row, or a double click, as the platform activates an item.
    connect(m_list, &QTreeWidget::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_open(index.row());
    });

    m_hint = new QLabel(texts::folderSplit::resultsHint, this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(texts::folderSplit::closeButton, QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    // Enter belongs to the list's rows: it opens a folder and leaves the list open.
    m_close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);

    // Sized in the font's own characters and rows, so it reads the same at any font size.
    const QFontMetrics metrics = m_list->fontMetrics();
    const int rowHeight = std::max(metrics.height(), m_list->sizeHintForRow(0));
    m_list->setMinimumSize(metrics.averageCharWidth() * shownCharacters,
                           rowHeight * shownRows + m_list->header()->sizeHint().height());
    m_list->setFocus();
}

void RealResultList::show(const QString &summary, const QList<ResultRow> &rows,
                          const std::function<void(int row)> &open)
{
    ResultListDialog dialog(summary, rows, open, m_parent);
    dialog.exec();
}

} // namespace morvane
