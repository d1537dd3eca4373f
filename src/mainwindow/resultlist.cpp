#include "mainwindow/resultlist.h"
#include "mainwindow/booklistmodel.h"
#include "platform/tickboxes.h"
#include "platform/twips.h"
#include "platform/windowlayout.h"
#include "session/selectionlist.h"
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTreeView>

ResultList::ResultList(QWidget *window, double columnTwips)
    : QObject(window), m_model(new BookListModel(this)), m_proxy(new BookSortModel(this)),
      m_view(new QTreeView(window))
{
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(Qt::DisplayRole);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(-1); // the engine's order until a header is clicked
    connect(m_model, &BookListModel::checkChanged, this, &ResultList::checkChanged);

    m_view->setObjectName(QStringLiteral("lstBooks"));
    m_view->setAccessibleName(QStringLiteral("Найденные книги"));
    m_view->setModel(m_proxy);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSortingEnabled(false);
    m_view->setIconSize(QSize(16, 16));
    platform::keepTickBoxesVisible(m_view);
    QHeaderView *header = m_view->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    for (int c = 0; c < BookListModel::ColumnCount; ++c)
        header->resizeSection(c, platform::twipsToPixelsX(columnTwips, window));
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int logical) { emit columnClicked(logical + 1); });
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
}

void ResultList::fill(const modTools::CatalogRows &rows)
{
    m_model->fill(rows);
}

void ResultList::clear()
{
    m_model->clear();
}

void ResultList::takeAllTexts()
{
    m_model->takeAllTexts();
}

void ResultList::applySelection(const QString &selectedBooks)
{
    // selection::contains for every row from one split of the list: " ID " occurs in the padded
    // list exactly when ID is one of its space-separated pieces (2 is still not found in "12").
    const QStringList pieces = selectedBooks.split(QLatin1Char(' '));
    const QSet<QString> chosen(pieces.begin(), pieces.end());
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setChecked(row, chosen.contains(QString::number(m_model->bookId(row))));
}

void ResultList::choose(int row, bool checked, QString &selectedBooks)
{
    m_view->setCurrentIndex(m_proxy->mapFromSource(m_model->index(row, BookListModel::ColAuthor)));
    const qint32 id = m_model->bookId(row);
    if (checked)
        selection::add(selectedBooks, id);
    else
        selection::remove(selectedBooks, id);
}

std::optional<qint32> ResultList::selectedBookId() const
{
    const int row = sourceRowOfCurrent();
    if (row < 0)
        return std::nullopt;
    return m_model->bookId(row);
}

int ResultList::sourceRowOfCurrent() const
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return -1;
    return m_proxy->mapToSource(current).row();
}

void ResultList::setBookIcon(qint32 bookId, int icon)
{
    if (const std::optional<int> row = m_model->rowOfBook(bookId))
        m_model->setSmallIcon(*row, icon);
}

void ResultList::sortByColumn(int position)
{
    m_sort.click(m_view->header(), position - 1,
                 [this](int key, Qt::SortOrder order) { m_proxy->sort(key, order); });
}

void ResultList::restoreLayout(const QString &windowName)
{
    platform::restoreListLayout(windowName, m_view->header(), m_sort,
                                [this](int key, Qt::SortOrder order) { m_proxy->sort(key, order); });
}

void ResultList::setPopup(QMenu *menu, const QList<QAction *> &rowEntries)
{
    m_popup = menu;
    m_rowEntries = rowEntries;
}

void ResultList::showPopup(const QPoint &viewportPos)
{
    showPopupFor(m_view->indexAt(viewportPos), viewportPos);
}

void ResultList::showPopupFor(const QModelIndex &item, const QPoint &viewportPos)
{
    if (!m_popup)
        return;
    for (QAction *entry : std::as_const(m_rowEntries))
        entry->setVisible(item.isValid());
    if (item.isValid())
        m_view->setCurrentIndex(item);
    m_popup->popup(m_view->viewport()->mapToGlobal(viewportPos));
}

void ResultList::showPopupAtCurrentRow()
{
    // Where a right click on the current row would open it: inside that row, below its text's
    // first line, so the row stays readable. Without a current row, at the list's corner.
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) {
        showPopupFor(QModelIndex(), QPoint(0, 0));
        return;
    }
    m_view->scrollTo(current);
    const QRect row = m_view->visualRect(current);
    showPopupFor(current, QPoint(row.left() + row.height() / 2, row.center().y()));
}

void ResultList::toggleCurrentCheck()
{
    // The check box lives in the first column; the current cell may be in any of them.
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex box = current.siblingAtColumn(BookListModel::ColAuthor);
    const bool checked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_proxy->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool ResultList::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_view->viewport()) {
        if (type == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            showPopup(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        // The open command takes the selected row, wherever the double-click landed.
        if (type == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            emit openRequested();
            return false;
        }
    }
    if (watched == m_view && type == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        const Qt::KeyboardModifiers modifiers = keyEvent->modifiers() & ~Qt::KeypadModifier;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit openRequested();
            return true;
        }
        if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
            toggleCurrentCheck();
            return true;
        }
        if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier)
            || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            showPopupAtCurrentRow();
            return true;
        }
    }
    // The window system may follow the Menu key with a context-menu request of its own (at the
    // mouse pointer): the key has already opened the menu.
    if ((watched == m_view || watched == m_view->viewport()) && type == QEvent::ContextMenu)
        return true;
    return QObject::eventFilter(watched, event);
}
