#pragma once
#include "platform/columnsort.h"
#include <QDialog>
#include <QRectF>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Geometry of the export window in twips for an inner size: the list stretches, the buttons keep
// their designed places and sizes and stick to the bottom edge.
struct FrmBooksLayout {
    QRectF list;
    double buttonTop = 0; // every button is 375 twips high
};
FrmBooksLayout frmBooksLayout(double innerWidth, double innerHeight);

// The export list: the chosen books in the order they are to stand in the collection, to be
// reordered, sorted, pruned (which also drops them from g_sSelectedBooks) and built.
class frmBooks : public QDialog {
    Q_OBJECT
public:
    explicit frmBooks(QWidget *owner = nullptr);

    static QString caption();

    // The book ID that a row carries.
    static qint32 rowTag(const QTreeWidgetItem *row);

    QTreeWidget *lstBooks;
    QPushButton *cmdUp;
    QPushButton *cmdDown;
    QPushButton *cmdRemove;
    QPushButton *cmdCreate;
    QPushButton *cmdClose;

public slots:
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdRemove_Click();
    void cmdCreate_Click();
    void lstBooks_ColumnClick(int column); // column from 1
    // However the window closes, its layout is kept first (RememberLayout).
    void done(int result) override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void Form_Activate();
    void FillList();
    QTreeWidgetItem *currentRow() const;
    void ApplyButtonRule(QTreeWidgetItem *row);
    void MoveCurrent(int step);
    void SwapItems(QTreeWidgetItem *first, QTreeWidgetItem *second);
    void MakeCurrent(QTreeWidgetItem *row);
    void Layout();

    bool m_bFilled = false;
    platform::ColumnSort m_sort;
};
