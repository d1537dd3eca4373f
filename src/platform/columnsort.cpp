#include "platform/columnsort.h"
#include <QHeaderView>

namespace platform {

void ColumnSort::click(QHeaderView *header, int column, const Sorter &sort)
{
    if (m_bSorted && m_nSortKey == column) {
        m_nSortOrder = m_nSortOrder == 0 ? 1 : 0;
    } else {
        m_bSorted = false;
        m_nSortKey = column;
        m_nSortOrder = 0;
        m_bSorted = true;
    }
    const Qt::SortOrder order = m_nSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    sort(m_nSortKey, order);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_nSortKey, order);
}

void ColumnSort::restore(QHeaderView *header, int column, Qt::SortOrder order, const Sorter &sort)
{
    m_bSorted = true;
    m_nSortKey = column;
    m_nSortOrder = order == Qt::AscendingOrder ? 0 : 1;
    sort(column, order);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
}

} // namespace platform
