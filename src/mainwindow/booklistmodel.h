#pragma once
#include "catalog/catalog.h"
#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QVector>
#include <optional>

// The rows of the main window's result list: one book per row, five text columns, a check box
// and the on-disk mark in the first column.
class BookListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColAuthor, ColTitle, ColNumber, ColSeries, ColSize, ColumnCount };
    enum Role {
        TagRole = Qt::UserRole, // the book ID (first column)
        SmallIconRole,          // 1 not on disk, 2 on disk (first column)
        KeyRole,                // "k" and the ID for items, the column key for headers
    };
    enum SmallIcon { IconNotOnDisk = 1, IconOnDisk = 2 };

    explicit BookListModel(QObject *parent = nullptr);

    // Replaces every row with the rows of a search result (columns n, a, t, s, number text,
    // on disk, z). All rows start unticked. A row's texts are taken from the result when the
    // row is first shown, sorted or asked for.
    void fill(const modTools::CatalogRows &rows);
    void clear();
    // Takes every row's texts now and lets the search result go (with the search store it
    // keeps): before the store is replaced by a newer one, so that two are never kept.
    void takeAllTexts();

    qint32 bookId(int row) const { return m_rows.at(row).id; }
    std::optional<int> rowOfBook(qint32 bookId) const;
    QString text(int row, int column) const { return texts(row)[column]; }
    bool isChecked(int row) const { return m_rows.at(row).checked; }
    int smallIcon(int row) const { return m_rows.at(row).icon; }

    // Set by the program, not the user: no checkChanged.
    void setChecked(int row, bool checked);
    void setSmallIcon(int row, int icon);

    static QString columnKey(int column);
    static QString columnHeader(int column);
    // The two 16x16 images: 1 book not on disk, 2 on disk.
    static QIcon image(int icon);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A check state set through here is the user's tick.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The user ticked or unticked a row's box.
    void checkChanged(int row, bool checked);

private:
    struct Row {
        qint32 id = 0;
        mutable bool hasTexts = false;
        mutable QString texts[ColumnCount];
        int icon = IconNotOnDisk;
        bool checked = false;
    };
    const QString *texts(int row) const;

    QVector<Row> m_rows;
    std::optional<modTools::CatalogRows> m_source; // the texts not taken yet
};

// The result list in the order of a clicked column: by its text, in the order both book lists
// share (platform::compareForLists).
class BookSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
