#pragma once
#include "catalog/catalog.h"
#include "platform/columnsort.h"
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class BookListModel;
class BookSortModel;
class QAction;
class QMenu;
class QModelIndex;
class QPoint;
class QTreeView;
class QWidget;

// The main window's result list "lstBooks" and its work: the rows (BookListModel) in the order
// of the clicked column, the check marks of the chosen books, the current row, where the popup
// menu opens, and the list's own mouse and keys. The window keeps the handlers and the count
// display; they call in here.
class ResultList : public QObject {
    Q_OBJECT
public:
    // The view is made a child of the window; every column starts columnTwips wide.
    ResultList(QWidget *window, double columnTwips);

    QTreeView *view() const { return m_view; }

    // Replaces the rows with a search result, all unticked; empties the list.
    void fill(const modTools::CatalogRows &rows);
    void clear();
    // Lets go of the search result (see BookListModel::takeAllTexts).
    void takeAllTexts();

    // Ticks exactly the rows whose books are in the selection list; no checkChanged.
    void applySelection(const QString &selectedBooks);
    // The user's tick of a row: the row becomes the current one, its book enters or leaves the
    // selection list.
    void choose(int row, bool checked, QString &selectedBooks);

    // The book of the current row, if there is one.
    std::optional<qint32> selectedBookId() const;
    // Small icon of the row that shows the book (1 not on disk, 2 on disk); no row, no change.
    void setBookIcon(qint32 bookId, int icon);

    // A click on the header at position (counted from 1), by the rule of ColumnSort.
    void sortByColumn(int position);
    // The columns and the order the list had when the window last closed.
    void restoreLayout(const QString &windowName);
    const platform::ColumnSort &sortState() const { return m_sort; }

    // The list's popup menu; rowEntries are shown only when it opens on a row.
    void setPopup(QMenu *menu, const QList<QAction *> &rowEntries);

signals:
    // The user ticked or unticked a row's box.
    void checkChanged(int row, bool checked);
    // A click on a column header, at position (counted from 1).
    void columnClicked(int position);
    // A double-click or Enter: the current row's book is to be opened.
    void openRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int sourceRowOfCurrent() const;
    void showPopup(const QPoint &viewportPos);
    void showPopupFor(const QModelIndex &item, const QPoint &viewportPos);
    // The Menu key and Shift+F10.
    void showPopupAtCurrentRow();
    // Space: the current row's check box, whichever of the row's cells is current.
    void toggleCurrentCheck();

    BookListModel *m_model;
    BookSortModel *m_proxy;
    QTreeView *m_view;
    platform::ColumnSort m_sort;
    QMenu *m_popup = nullptr;
    QList<QAction *> m_rowEntries;
};
