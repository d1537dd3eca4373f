#include "export/frmBooks.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/ensurebookfile.h"
#include "export/chosenbooks.h"
#include "export/collectionbuild.h"
#include "platform/apperror.h"
#include "platform/events.h"
#include "platform/msgbox.h"
#include "platform/russian.h"
#include "platform/twips.h"
#include "platform/widgetfactory.h"
#include "platform/windowlayout.h"
#include "session/selectionlist.h"
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

namespace {

// Designed geometry in twips.
constexpr double DesignInnerWidth = 7590;
constexpr double DesignInnerHeight = 5130;
constexpr double ListMargin = 20;
constexpr double ButtonBand = 460;
constexpr double BottomMargin = 40;
constexpr double ButtonHeight = 375;
// Five columns take 5 * 1440 = 7200 twips of the 7550 that the list has at the designed width.
constexpr double ColumnWidth = 1440;
constexpr int ColumnCount = 5;

struct ButtonPlace {
    double left;
    double width;
};

// The places must not overlap, as Layout() leaves left edges alone: Up ends at 120 + 1275 = 1395,
// before Down at 1500, and Close ends at 7515, inside the designed 7590.
constexpr ButtonPlace UpPlace{120, 1275};
constexpr ButtonPlace DownPlace{1500, 1275};
constexpr ButtonPlace RemovePlace{2880, 1275};
constexpr ButtonPlace CreatePlace{4320, 1755};
constexpr ButtonPlace ClosePlace{6240, 1275};

constexpr int TagRole = Qt::UserRole;

// Rows compare by the sorted column's text in the order the main window's list uses
// (platform::compareForLists). Numbers are texts here too ("100" before "11").
class BookRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // The column comes from the tree being sorted; a row that is in no tree falls back to the
    // first one. Equal texts give false both ways, as a sort's strict ordering needs.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return platform::compareForLists(text(column), other.text(column)) < 0;
    }
};

// A stack of three books over a downward arrow: books going into the reader's archive.
QIcon exportIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor spines[] = {QColor(0x2e, 0x6d, 0xb4), QColor(0xc0, 0x39, 0x2b), QColor(0x27, 0xae, 0x60)};
    // Spines start at x = 3, 9 and 15 and are 5 wide, so the last ends at 20, just left of the
    // arrow head, which begins at 20.5.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.setBrush(spines[i]);
        p.drawRect(QRectF(3 + i * 6, 3, 5, 18));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x40));
    const QPointF arrow[] = {{22, 10}, {30, 10}, {30, 20}, {31.5, 20}, {26, 29}, {20.5, 20}, {22, 20}};
    p.drawPolygon(arrow, int(std::size(arrow)));
    p.setBrush(QColor(0x80, 0x80, 0x80));
    p.drawRect(QRectF(2, 28, 16, 2));
    return QIcon(pm);
}

} // namespace

// Works on plain numbers, without a window. The designed 7590 x 5130 gives a list of 7550 x 4630
// from (20, 20), ending at 4650, and buttons at 5130 - 40 - 375 = 4715, 65 twips below it.
FrmBooksLayout frmBooksLayout(double innerWidth, double innerHeight)
{
    FrmBooksLayout l;
    // A window smaller than the margins leaves the list at zero size, never negative.
    l.list = QRectF(ListMargin, ListMargin, std::max(0.0, innerWidth - 2 * ListMargin),
                    std::max(0.0, innerHeight - ButtonBand - BottomMargin));
    l.buttonTop = innerHeight - BottomMargin - ButtonHeight;
    return l;
}

QString frmBooks::caption()
{
    // The letter after the point is the Cyrillic capital A.
    return QStringLiteral("Создание LHA.\u0410DT архива для CASIO PV");
}

// The ID sits in column 0 whichever column is sorted. A row without a tag gives 0, since an empty
// QVariant converts to that.
qint32 frmBooks::rowTag(const QTreeWidgetItem *row)
{
    return row->data(0, TagRole).toInt();
}

frmBooks::frmBooks(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmBooks"));
    setWindowTitle(caption());
    setWindowIcon(exportIcon());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    lstBooks = new QTreeWidget(this);
    lstBooks->setObjectName(QStringLiteral("lstBooks"));
    lstBooks->setAccessibleName(QStringLiteral("Книги для архива"));
    lstBooks->setRootIsDecorated(false);
    lstBooks->setUniformRowHeights(true);
    lstBooks->setSelectionMode(QAbstractItemView::SingleSelection);
    lstBooks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstBooks->setAllColumnsShowFocus(true);
    lstBooks->setSortingEnabled(false); // sorted once per header click, so moves stay put
    lstBooks->setColumnCount(ColumnCount);
    const QString headings[ColumnCount] = {QStringLiteral("Автор(ы)"), QStringLiteral("Название"),
                                           QStringLiteral("Номер"), QStringLiteral("Серия"),
                                           QStringLiteral("Размер")};
    const QString keys[ColumnCount] = {QStringLiteral("kA"), QStringLiteral("kN"), QStringLiteral("kP"),
                                       QStringLiteral("kS"), QStringLiteral("kR")};
    QTreeWidgetItem *header = lstBooks->headerItem();
    for (int c = 0; c < ColumnCount; ++c) {
        header->setText(c, headings[c]);
        header->setData(c, Qt::UserRole, keys[c]);
    }
    lstBooks->header()->setStretchLastSection(false);
    lstBooks->header()->setSectionsClickable(true);
    lstBooks->header()->setSortIndicatorShown(false);
    for (int c = 0; c < ColumnCount; ++c)
        lstBooks->header()->resizeSection(c, platform::twipsToPixelsX(ColumnWidth, this));

    auto makeButton = [this](const char *name, const QString &text, const ButtonPlace &place, bool enabled) {
        // Layout() moves the buttons down to their row.
        QPushButton *b = platform::newButton(this, QLatin1String(name), text,
                                             {place.left, 0, place.width, ButtonHeight});
        b->setEnabled(enabled);
        b->setAutoDefault(false);
        return b;
    };
    cmdUp = makeButton("cmdUp", QStringLiteral("Поднять"), UpPlace, false);
    cmdDown = makeButton("cmdDown", QStringLiteral("Опустить"), DownPlace, false);
    cmdRemove = makeButton("cmdRemove", QStringLiteral("Удалить"), RemovePlace, false);
    cmdCreate = makeButton("cmdCreate", QStringLiteral("Создать LHA.ADT"), CreatePlace, false);
    cmdClose = makeButton("cmdClose", QStringLiteral("Закрыть"), ClosePlace, true);

    connect(cmdUp, &QPushButton::clicked, this, &frmBooks::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmBooks::cmdDown_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmBooks::cmdRemove_Click);
    connect(cmdCreate, &QPushButton::clicked, this, &frmBooks::cmdCreate_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstBooks->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { lstBooks_ColumnClick(logical + 1); });
    // Keyboard moves change the row as a click does, so they keep the buttons in step too. The
    // selection changes before the current row does: both signals are needed.
    auto followRow = [this] { ApplyButtonRule(currentRow()); };
    connect(lstBooks, &QTreeWidget::itemClicked, this, followRow);
    connect(lstBooks, &QTreeWidget::itemSelectionChanged, this, followRow);
    connect(lstBooks, &QTreeWidget::currentItemChanged, this, followRow);

    resize(platform::twipsToPixelsX(DesignInnerWidth, this),
           platform::twipsToPixelsY(DesignInnerHeight, this));
    // RememberLayout: the last time's size, place and columns; its order once the list fills.
    platform::restoreWindowPlace(objectName(), this);
    platform::restoreListLayout(objectName(), lstBooks->header(), m_sort,
                                [this](int key, Qt::SortOrder order) { lstBooks->sortItems(key, order); });
    Layout();
}

void frmBooks::done(int result)
{
    platform::saveWindowLayout(objectName(), this, lstBooks->header(), m_sort);
    QDialog::done(result);
}

// The base class deals with the event first, because filling the list may end in reject().
bool frmBooks::event(QEvent *e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return handled;
}

void frmBooks::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Some platforms never report a window active: the zero timer makes sure the list fills.
    if (!m_bFilled)
        QTimer::singleShot(0, this, [this] {
            // The dialog may have been closed before the timer fires. With this as the context
            // object, a destroyed dialog gets no call at all.
            if (isVisible())
                Form_Activate();
        });
}

void frmBooks::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    Layout();
}

// Converts the inner size to twips, lets frmBooksLayout() decide, and converts back. Buttons get a
// new top but keep the left edge from makeButton.
void frmBooks::Layout()
{
    if (isMinimized())
        return;
    const FrmBooksLayout l =
            frmBooksLayout(platform::pixelsToTwipsX(width(), this), platform::pixelsToTwipsY(height(), this));
    lstBooks->setGeometry(platform::twipsToPixels(l.list, this));
    const int top = platform::twipsToPixelsY(l.buttonTop, this);
    for (QPushButton *b : {cmdClose, cmdUp, cmdDown, cmdRemove, cmdCreate})
        b->move(b->x(), top);
}

void frmBooks::Form_Activate()
{
    // Later activations (a download window closing during a build) keep the user's order.
    if (m_bFilled)
        return;
    // Set before filling, so that an activation arriving while FillList() is still at work returns
    // at once and does not fill a second time.
    m_bFilled = true;
    FillList();
}

void frmBooks::FillList()
{
    DoEvents();
    QVector<modTools::ChosenBook> books;
    try {
        books = modTools::QueryChosenBooks(g_sSelectedBooks);
    } catch (const AppError &e) {
        MsgBox(e.description(), MsgWarningOk, caption());
        reject();
        return;
    }
    DoEvents();
    lstBooks->clear();
    if (books.isEmpty()) {
        reject();
        return;
    }
    QList<QTreeWidgetItem *> rows;
    rows.reserve(books.size());
    for (const modTools::ChosenBook &b : books) {
        auto *row = new BookRow(QStringList{b.author, b.title, b.number, b.series, b.size});
        row->setData(0, TagRole, b.id);
        rows << row;
    }
    lstBooks->addTopLevelItems(rows);
    if (m_sort.isSorted())
        lstBooks->sortItems(m_sort.column(), m_sort.order());
    cmdCreate->setEnabled(true);
    MakeCurrent(lstBooks->topLevelItem(0));
    ApplyButtonRule(lstBooks->topLevelItem(0));
}

QTreeWidgetItem *frmBooks::currentRow() const
{
    // A click on empty space deselects the row; it is then no longer the one the commands act on.
    QTreeWidgetItem *row = lstBooks->currentItem();
    return row && row->isSelected() ? row : nullptr;
}

// Positions count from 1. Of three rows the first can only go down and the third only up; a single
// row can do neither. Without a row Create is disabled too, although the build takes the whole
// list.
void frmBooks::ApplyButtonRule(QTreeWidgetItem *row)
{
    if (!row) {
        cmdRemove->setEnabled(false);
        cmdCreate->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
        return;
    }
    const int position = lstBooks->indexOfTopLevelItem(row) + 1;
    cmdRemove->setEnabled(true);
    cmdCreate->setEnabled(true);
    cmdUp->setEnabled(position > 1);
    cmdDown->setEnabled(position < lstBooks->topLevelItemCount());
}

// Takes null for a list that has become empty. Setting the current item fires the signals tied to
// followRow, so the button rule may already run inside this call.
void frmBooks::MakeCurrent(QTreeWidgetItem *row)
{
    if (!row)
        return;
    lstBooks->setCurrentItem(row);
    row->setSelected(true);
    lstBooks->scrollToItem(row);
}

// Exchanges contents, not items: both items stay at their positions. Anything else a row comes to
// carry must be swapped here too, or it would stay behind when its book moves.
void frmBooks::SwapItems(QTreeWidgetItem *first, QTreeWidgetItem *second)
{
    const QVariant tag = first->data(0, TagRole);
    first->setData(0, TagRole, second->data(0, TagRole));
    second->setData(0, TagRole, tag);
    for (int c = 0; c < first->columnCount(); ++c) {
        const QString text = first->text(c);
        first->setText(c, second->text(c));
        second->setText(c, text);
    }
}

void frmBooks::MoveCurrent(int step)
{
    QTreeWidgetItem *row = currentRow();
    if (!row)
        return;
    // Past either end topLevelItem() returns null: the first row with step -1 asks for index -1,
    // and nothing moves.
    QTreeWidgetItem *neighbour = lstBooks->topLevelItem(lstBooks->indexOfTopLevelItem(row) + step);
    if (!neighbour)
        return;
    SwapItems(row, neighbour);
    // After the swap the moved book lives in the neighbour's item, so the selection goes there.
    // Moving index 2 up makes index 1 current, and a repeated click carries the same book on.
    MakeCurrent(neighbour);
    ApplyButtonRule(neighbour);
}

void frmBooks::cmdUp_Click()
{
    MoveCurrent(-1);
}

void frmBooks::cmdDown_Click()
{
    MoveCurrent(+1);
}

void frmBooks::cmdRemove_Click()
{
    QTreeWidgetItem *row = currentRow();
    if (!row)
        return;
    // The ID must be read while the row still exists.
    selection::remove(g_sSelectedBooks, rowTag(row));
    delete row; // the list makes the next row current, or the one before at the end
    QTreeWidgetItem *next = lstBooks->currentItem();
    // When the last book is gone this is null, and the rule then disables everything but Close.
    MakeCurrent(next);
    ApplyButtonRule(next);
}

void frmBooks::lstBooks_ColumnClick(int column)
{
    if (column < 1 || column > ColumnCount)
        return;
    // Whatever key and order m_sort passes back, the sort happens once, and later moves start from
    // that order.
    m_sort.click(lstBooks->header(), column - 1,
                 [this](int key, Qt::SortOrder order) { lstBooks->sortItems(key, order); });
}

void frmBooks::cmdCreate_Click()
{
    // The IDs are taken from top to bottom as the rows stand now, which becomes the order of the
    // list file.
    QVector<qint32> ids;
    const int n = lstBooks->topLevelItemCount();
    ids.reserve(n);
    for (int i = 0; i < n; ++i)
        ids << rowTag(lstBooks->topLevelItem(i));

    modTools::CollectionBuildResult result;
    try {
        // One listing of BOOKS answers for the books already there: asking the folder once per
        // row costs seconds for a long list. The others go the whole way, downloads included.
        const modTools::BookFileIndex onDisk = modTools::BookFileIndex::scan();
        // Called once per book while BuildCollection() runs, so the references to onDisk and the
        // dialog stay valid. An empty name from EnsureBookFile() makes the build leave that book
        // out.
        result = modTools::BuildCollection(ids, [this, &onDisk](qint32 id) {
            const QString name = onDisk.find(id);
            return name.isEmpty() ? modTools::EnsureBookFile(id, {}, this) : name;
        });
    } catch (const AppError &e) {
        MsgBox(e.description(), MsgWarningOk, caption());
        return;
    }
    // A build that did not start leaves the dialog open with its order intact, so the user can try
    // again.
    if (!result.started) {
        MsgBox(result.error, MsgWarningOk, caption());
        return;
    }
    accept();
}
