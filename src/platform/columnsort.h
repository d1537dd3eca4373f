#pragma once
#include <Qt>
#include <functional>

class QHeaderView;

namespace platform {

// The sort state of a list and its column-click rule: a click on a header sorts by that column
// ascending, a second click on the same column reverses the direction, a click on another
// column starts ascending again. The list sorts its rows itself; the header shows the order.
class ColumnSort {
public:
    using Sorter = std::function<void(int column, Qt::SortOrder order)>;
    // A click on the header of column (counted from 0).
    void click(QHeaderView *header, int column, const Sorter &sort);
    // Puts back an order the list had, as if its header had been clicked into it.
    void restore(QHeaderView *header, int column, Qt::SortOrder order, const Sorter &sort);
    bool isSorted() const { return m_bSorted; }
    int column() const { return m_nSortKey; }
    Qt::SortOrder order() const { return m_nSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder; }

private:
    bool m_bSorted = false;
    int m_nSortKey = 0;   // from 0
    int m_nSortOrder = 0; // 0 ascending, 1 descending
};

} // namespace platform
