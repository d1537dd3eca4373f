#include "mainwindow/booklistmodel.h"
#include "platform/russian.h"
#include <QPainter>
#include <QPixmap>

namespace {

// Result columns of the search, in the order the list shows them.
constexpr int SourceColumn[BookListModel::ColumnCount] = {1, 2, 4, 3, 6};

QString cellText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A closed book seen from the front: grey outline when only listed, filled blue with a white
// page edge when its text is on disk. Drawn for a pixel ratio of 1 or 2 (smoothed there).
QPixmap drawBook(bool onDisk, int scale)
{
    QPixmap pm(16 * scale, 16 * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, scale > 1);
    p.scale(scale, scale);
    const QColor edge = onDisk ? QColor(0x1f, 0x4e, 0x9a) : QColor(0x80, 0x80, 0x80);
    const QColor cover = onDisk ? QColor(0x3d, 0x7a, 0xd6) : QColor(0xf4, 0xf4, 0xf4);
    p.setPen(edge);
    p.setBrush(cover);
    p.drawRect(3, 1, 10, 13); // cover
    p.setPen(onDisk ? QColor(Qt::white) : edge);
    p.drawLine(5, 1, 5, 14); // spine
    p.drawLine(7, 4, 11, 4); // title lines
    p.drawLine(7, 6, 11, 6);
    if (onDisk) {
        p.setPen(QColor(0x2e, 0x9e, 0x3e));
        p.setBrush(QColor(0x2e, 0x9e, 0x3e));
        p.drawEllipse(9, 9, 6, 6); // "here" dot
    }
    p.end();
    pm.setDevicePixelRatio(scale);
    return pm;
}

QIcon bookIcon(bool onDisk)
{
    QIcon icon;
    icon.addPixmap(drawBook(onDisk, 1));
    icon.addPixmap(drawBook(onDisk, 2));
    return icon;
}

} // namespace

BookListModel::BookListModel(QObject *parent) : QAbstractTableModel(parent) {}

void BookListModel::fill(const modTools::CatalogRows &rows)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.rowCount());
    m_source = rows;
    for (int r = 0; r < rows.rowCount(); ++r) {
        Row row;
        // Column 0 of the result is the book ID, column 5 the on-disk mark.
        row.id = static_cast<qint32>(rows(0, r).toLongLong());
        row.icon = rows(5, r).toBool() ? IconOnDisk : IconNotOnDisk;
        m_rows.append(std::move(row));
    }
    endResetModel();
}

// Fills the cache of one row and returns its array of ColumnCount texts. A row without texts needs
// m_source, so the source may go only when each row has its texts or the rows go too. The pointer
// leads into m_rows and must not be kept across fill() or clear().
const QString *BookListModel::texts(int row) const
{
    const Row &r = m_rows.at(row);
    if (!r.hasTexts) {
        // The orders differ: ColNumber (2) reads result column 4, ColSeries (3) reads column 3.
        for (int c = 0; c < ColumnCount; ++c)
            r.texts[c] = cellText((*m_source)(SourceColumn[c], row));
        r.hasTexts = true;
    }
    return r.texts;
}

void BookListModel::takeAllTexts()
{
    for (int r = 0; r < m_rows.size(); ++r)
        texts(r);
    m_source.reset();
}

void BookListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_source.reset();
    endResetModel();
}

// Searches from the top and gives a row of this model, not of a sorted view, which has to map it
// through its proxy.
std::optional<int> BookListModel::rowOfBook(qint32 bookId) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).id == bookId)
            return r;
    return std::nullopt;
}

void BookListModel::setChecked(int row, bool checked)
{
    if (m_rows[row].checked == checked)
        return;
    m_rows[row].checked = checked;
    const QModelIndex i = index(row, ColAuthor);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void BookListModel::setSmallIcon(int row, int icon)
{
    if (m_rows[row].icon == icon)
        return;
    m_rows[row].icon = icon;
    const QModelIndex i = index(row, ColAuthor);
    emit dataChanged(
            i, i, {Qt::DecorationRole, SmallIconRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

// Does no range check; headerData() checks the section before it calls this.
QString BookListModel::columnKey(int column)
{
    static const char *const keys[ColumnCount] = {"kA", "kN", "kP", "kS", "kR"};
    return QString::fromLatin1(keys[column]);
}

QString BookListModel::columnHeader(int column)
{
    switch (column) {
    case ColAuthor:
        return QStringLiteral("Автор(ы)");
    case ColTitle:
        return QStringLiteral("Название");
    case ColNumber:
        return QStringLiteral("Номер");
    case ColSeries:
        return QStringLiteral("Серия");
    case ColSize:
        return QStringLiteral("Размер");
    }
    return QString();
}

QIcon BookListModel::image(int icon)
{
    static const QIcon notOnDisk(bookIcon(false));
    static const QIcon onDisk(bookIcon(true));
    return icon == IconOnDisk ? onDisk : notOnDisk;
}

int BookListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : m_rows.size();
}

int BookListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BookListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return texts(index.row())[index.column()];
    case Qt::ToolTipRole: {
        const QString &text = texts(index.row())[index.column()];
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::CheckStateRole:
        if (index.column() == ColAuthor)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        break;
    case Qt::DecorationRole:
        if (index.column() == ColAuthor)
            return image(row.icon);
        break;
    // The picture alone would not tell a screen reader's user which books are on disk.
    case Qt::AccessibleTextRole:
        if (index.column() == ColAuthor && row.icon == IconOnDisk) {
            const QString &author = texts(index.row())[ColAuthor];
            return author.isEmpty() ? QStringLiteral("на диске") : author + QStringLiteral(", на диске");
        }
        break;
    case Qt::AccessibleDescriptionRole:
        if (index.column() == ColAuthor)
            return row.icon == IconOnDisk ? QStringLiteral("Книга на диске")
                                          : QStringLiteral("Книги нет на диске");
        break;
    case TagRole:
        return row.id;
    case SmallIconRole:
        return row.icon;
    case KeyRole:
        return QStringLiteral("k") + QString::number(row.id);
    }
    return QVariant();
}

QVariant BookListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return columnHeader(section);
    if (role == KeyRole)
        return columnKey(section);
    return QVariant();
}

Qt::ItemFlags BookListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColAuthor)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Accepts the check state of the first column and nothing else. Setting the state it already has
// succeeds without a signal.
bool BookListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ColAuthor
        || index.row() >= m_rows.size())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    Row &row = m_rows[index.row()];
    if (row.checked == checked)
        return true;
    // Stored before the signals go out, so a listener that calls isChecked() sees the new state.
    row.checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkChanged(index.row(), checked);
    return true;
}

// Compares the texts of the sort role, by default the displayed ones, so sorting makes the model
// fetch the texts of the rows compared.
bool BookSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return platform::compareForLists(left.data(sortRole()).toString(), right.data(sortRole()).toString()) < 0;
}
