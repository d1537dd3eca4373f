#include "mainwindow/frmMain.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/ensurebookfile.h"
#include "catalog/catalog.h"
#include "catalog/searchstorekeeper.h"
#include "export/frmBooks.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/helptext.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/pictures.h"
#include "session/selectionlist.h"
#include "platform/events.h"
#include "platform/russian.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/widgets.h"
#include "session/homeaddress.h"
#include "serverlink/frmSysn.h"
#include "session/offline.h"
#include "session/version.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString kStatusKey = QStringLiteral("kStatus");
const QString kBooksKey = QStringLiteral("kBooks");
const QString kFilter = QStringLiteral("Filter");
const QString kSearchErrorTitle = QStringLiteral("Ошибка поиска");

// The platform's long time form without the time-zone field: catalog times carry no zone.
QString longTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

QString captionText(qint32 lastUpdate)
{
    const QDateTime moment = modTools::UnixToDateTime(lastUpdate);
    const QLocale locale = platform::displayLocale();
    return modTools::HomeAddress() + QStringLiteral(" - Клиент v") + QString::number(version::Major)
            + QLatin1Char('.') + QString::number(version::Minor) + QLatin1Char('.')
            + QString::number(version::Build) + QStringLiteral("   [база от ")
            + locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(moment.time(), longTimeFormat(locale)) + QLatin1Char(']');
}

bool isOwnTemporaryFile(const QString &name)
{
    const QString prefix = QStringLiteral("doradozuduzo");
    const QString suffix = QStringLiteral(".tmp");
    return name.size() >= prefix.size() + suffix.size()
            && name.startsWith(prefix, Qt::CaseInsensitive) && name.endsWith(suffix, Qt::CaseInsensitive);
}

QRect toPixels(const mainwindow::TwipsRect &r, const QWidget *w)
{
    return platform::twipsToPixels(QRectF(r.x, r.y, r.width, r.height), w);
}

} // namespace

frmMain::frmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(mainwindow::WindowPicture());
    // The twips grid of the window is made for an 8-point font; a larger one would clip captions.
    QFont small = font();
    if (small.pointSizeF() > 8)
        small.setPointSizeF(8);
    setFont(small);
    createControls();
    fitCaptionLabels();
    resize(platform::twipsToPixelsX(mainwindow::design::InnerWidth, this),
           platform::twipsToPixelsY(mainwindow::design::InnerHeight, this));

    m_sTag.clear();
    UpdateCaption();
    platform::setApplicationTitle(QStringLiteral("Клиент библиотеки ") + modTools::HomeAddress());
    txtA->setText(GetSetting(kFilter, QStringLiteral("A")));
    txtT->setText(GetSetting(kFilter, QStringLiteral("T")));
    txtS->setText(GetSetting(kFilter, QStringLiteral("S")));
    DoEvents();
    // The picker shows today's date once the user ticks it.
    objDTPicker->setValue(QDate::currentDate());
    DoEvents();
    objDTPicker->setValue(std::nullopt);
    Label5->setText(HelpText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Label5->adjustSize();
    lstBooks->hide();
    m_bLoading = false;
}

frmMain::~frmMain()
{
    if (m_storeStarted)
        modTools::StopSearchStore();
}

void frmMain::createControls()
{
    const QString filterTip =
            QStringLiteral("Для поиска по шаблону используйте *, например Достоев* или *Достоев*");
    auto label = [this](QLabel *&l, const char *name, const QString &text, const mainwindow::TwipsRect &r) {
        l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(toPixels(r, this));
    };
    label(Label1, "Label1", QStringLiteral("Автор:"), mainwindow::design::Label1);
    label(Label2, "Label2", QStringLiteral("Произведение:"), mainwindow::design::Label2);
    label(Label3, "Label3", QStringLiteral("Серия:"), mainwindow::design::Label3);
    label(Label4, "Label4", QStringLiteral("Дата:"), mainwindow::design::Label4);
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto textBox = [&](QLineEdit *&t, const char *name, const mainwindow::TwipsRect &r, QLabel *buddy) {
        t = new QLineEdit(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setToolTip(filterTip);
        t->setGeometry(toPixels(r, this));
        buddy->setBuddy(t);
        connect(t, &QLineEdit::returnPressed, this, &frmMain::Search);
    };
    textBox(txtA, "txtA", mainwindow::design::txtA, Label1);
    textBox(txtT, "txtT", mainwindow::design::txtT, Label2);
    textBox(txtS, "txtS", mainwindow::design::txtS, Label3);

    objDTPicker = new platform::DatePicker(this);
    objDTPicker->setObjectName(QStringLiteral("objDTPicker"));
    objDTPicker->setGeometry(toPixels(mainwindow::design::objDTPicker, this));
    Label4->setBuddy(objDTPicker);
    connect(objDTPicker, &platform::DatePicker::changed, this, [this] {
        // The load's own two assignments are no user's choice.
        if (!m_bLoading)
            Search();
    });

    auto button = [this](QToolButton *&b, const char *name, const QString &caption, const QString &tip,
                         const QIcon &picture, const mainwindow::TwipsRect &r) {
        b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(tip);
        b->setIcon(picture);
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setGeometry(toPixels(r, this));
    };
    button(cmdRefresh, "cmdRefresh", QStringLiteral("Поиск"), QStringLiteral("Поиск"),
           mainwindow::SearchPicture(), mainwindow::design::cmdRefresh);
    button(cmdClear, "cmdClear", QStringLiteral("Очистить"), QStringLiteral("Очистить фильтр"),
           mainwindow::ClearPicture(), mainwindow::design::cmdClear);
    button(cmdBooks, "cmdBooks", QStringLiteral("В архив"),
           QStringLiteral("Создать LHA.ADT коллекцию для чтения в CASIO PV"), mainwindow::ArchivePicture(),
           mainwindow::design::cmdBooks);
    button(cmdSync, "cmdSync", QStringLiteral("Обновить"),
           QStringLiteral("Синхронизировать локальную БД с online-библиотекой..."), mainwindow::SyncPicture(),
           mainwindow::design::cmdSync);
    cmdBooks->setEnabled(false);
    connect(cmdRefresh, &QToolButton::clicked, this, &frmMain::Search);
    connect(cmdClear, &QToolButton::clicked, this, &frmMain::Clear);
    connect(cmdBooks, &QToolButton::clicked, this, [this] { mainwindow::RunHandler([this] { cmdBooks_Click(); }); });
    connect(cmdSync, &QToolButton::clicked, this, [this] { mainwindow::RunHandler([this] { cmdSync_Click(); }); });

    // Under the list: the list, when shown, covers the help.
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setTextFormat(Qt::PlainText);
    Label5->setAutoFillBackground(false);
    Label5->setAttribute(Qt::WA_TranslucentBackground);
    Label5->installEventFilter(this);

    m_model = new BookListModel(this);
    m_proxy = new BookSortModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(Qt::DisplayRole);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(-1);   // the engine's order until a header is clicked
    connect(m_model, &BookListModel::checkChanged, this, &frmMain::itemCheck);

    lstBooks = new QTreeView(this);
    lstBooks->setObjectName(QStringLiteral("lstBooks"));
    lstBooks->setModel(m_proxy);
    lstBooks->setRootIsDecorated(false);
    lstBooks->setItemsExpandable(false);
    lstBooks->setUniformRowHeights(true);
    lstBooks->setAllColumnsShowFocus(true);
    lstBooks->setSelectionMode(QAbstractItemView::SingleSelection);
    lstBooks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstBooks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstBooks->setSortingEnabled(false);
    lstBooks->setIconSize(QSize(16, 16));
    QHeaderView *header = lstBooks->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    for (int c = 0; c < BookListModel::ColumnCount; ++c)
        header->resizeSection(c, platform::twipsToPixelsX(mainwindow::design::ColumnWidth, this));
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) { columnClick(logical + 1); });
    lstBooks->installEventFilter(this);
    lstBooks->viewport()->installEventFilter(this);

    objStatus = new QStatusBar(this);
    objStatus->setObjectName(QStringLiteral("objStatus"));
    m_panelStatus = new QLabel(objStatus);
    m_panelStatus->setObjectName(kStatusKey);
    m_panelBooks = new QLabel(objStatus);
    m_panelBooks->setObjectName(kBooksKey);
    m_panelBooks->setMinimumWidth(platform::twipsToPixelsX(mainwindow::design::CountPanelMinWidth, this));
    objStatus->addWidget(m_panelStatus, 1);
    objStatus->addPermanentWidget(m_panelBooks);
    m_panelStatus->installEventFilter(this);
    m_panelBooks->installEventFilter(this);
    objStatus->setFixedHeight(qMax(objStatus->sizeHint().height(),
                                   platform::twipsToPixelsY(mainwindow::design::objStatus.height, this)));

    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    auto entry = [this](QAction *&a, const char *name, const QString &text) {
        a = mnuPopup->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
    };
    entry(mnuView, "mnuView", QStringLiteral("Открыть"));
    mnuSep2 = mnuPopup->addSeparator();
    mnuSep2->setObjectName(QStringLiteral("mnuSep2"));
    entry(mnuRefresh, "mnuRefresh", QStringLiteral("Поиск"));
    entry(mnuClear, "mnuClear", QStringLiteral("Очистить фильтр"));
    mnuSep1 = mnuPopup->addSeparator();
    mnuSep1->setObjectName(QStringLiteral("mnuSep1"));
    entry(mnuSync, "mnuSync", QStringLiteral("Синхронизировать..."));
    connect(mnuView, &QAction::triggered, this, [this] { mainwindow::RunHandler([this] { openSelectedBook(); }); });
    connect(mnuRefresh, &QAction::triggered, this, &frmMain::Search);
    connect(mnuClear, &QAction::triggered, this, &frmMain::Clear);
    connect(mnuSync, &QAction::triggered, this, [this] { mainwindow::RunHandler([this] { mnuSync_Click(); }); });
}

void frmMain::fitCaptionLabels()
{
    // The captions stand right-aligned before the filter boxes. Where the font needs more room
    // than the design gives, the labels grow to the left and the boxes move right by what is
    // still missing; the layout stretches the boxes from wherever they start.
    int missing = 0;
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        missing = qMax(missing, l->sizeHint().width() - (l->x() + l->width()));
    for (QLabel *l : {Label1, Label2, Label3, Label4}) {
        const int right = l->x() + l->width() + missing;
        const int width = qMin(right, qMax(l->width(), l->sizeHint().width()));
        l->setGeometry(right - width, l->y(), width, l->height());
    }
    if (missing > 0)
        for (QWidget *box : {static_cast<QWidget *>(txtA), static_cast<QWidget *>(txtT),
                             static_cast<QWidget *>(txtS), static_cast<QWidget *>(objDTPicker)})
            box->move(box->x() + missing, box->y());
}

QString frmMain::HelpText()
{
    return mainwindow::HelpText(modTools::FeedbackAddress());
}

void frmMain::UpdateCaption()
{
    modTools::CatalogRef catalog = modTools::OpenCatalog();
    const qint32 lastUpdate = modTools::GetLastUpdate(*catalog);
    modTools::CloseCatalog(catalog);
    setWindowTitle(captionText(lastUpdate));
}

void frmMain::Search()
{
    if (m_bSearching)
        return;
    m_bSearching = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_bSearching};

    m_model->clear();
    setPanelText(kStatusKey, QStringLiteral("Идет поиск. Ждите..."));
    DoEvents();

    std::optional<modTools::CatalogRows> rows;
    bool failed = false;
    mainwindow::RunHandler(
            [&] {
                failed = true;
                const std::optional<QDate> day = objDTPicker->value();
                const qint32 sinceUnix = day ? modTools::DateToUnix(*day) : 0;
                rows = modTools::SearchBooks(txtA->text(), txtT->text(), txtS->text(), sinceUnix);
                failed = false;
            },
            kSearchErrorTitle);
    if (failed) {
        // The list stays empty, and an empty list is not shown.
        lstBooks->hide();
        setPanelText(kStatusKey, QString());
        emit searchFinished();
        return;
    }
    if (!rows) {
        lstBooks->hide();
        setPanelText(kStatusKey, QStringLiteral("Книг не найдено!"));
        emit searchFinished();
        return;
    }
    lstBooks->show();
    m_model->fill(*rows);
    ApplySelection();
    setPanelText(kStatusKey, QStringLiteral("Отображено: ") + QString::number(rows->rowCount())
                                     + QStringLiteral("   Максимум: ") + QString::number(modTools::MaxSearchRows.toInt()));
    lstBooks->setFocus();
    emit searchFinished();
}

void frmMain::Clear()
{
    txtA->clear();
    txtT->clear();
    txtS->clear();
}

void frmMain::cmdSync_Click()
{
    // Off-line the button offers the version check again; on-line it synchronizes.
    if (g_bOffline)
        GoOnline(*this);
    else
        mnuSync_Click();
}

void frmMain::mnuSync_Click()
{
    if (g_bOffline) {
        MsgBox(QStringLiteral("Для синхронизации необходимо быть в режиме On-Line!"), MsgWarningOk,
               QStringLiteral("Синхронизация невозможна"));
        return;
    }
    {
        frmSysn sync(this);
        platform::execModal(sync);
    }
    // The store reads the books the synchronization changed, away from the window.
    m_model->takeAllTexts();
    if (m_storeStarted)
        modTools::RefreshSearchStoreLater();
    UpdateCaption();
}

void frmMain::openSelectedBook()
{
    const std::optional<qint32> id = selectedBookId();
    if (!id)
        return;
    const qint32 bookId = *id;
    const QString name = modTools::EnsureBookFile(
        bookId, [this, bookId](int icon) { setBookIcon(bookId, icon); }, this);
    // Off-line, or the download window has reported its failure: nothing more to say here.
    if (name.isEmpty())
        return;
    const QString path = modTools::GetBooksDir(false) + QLatin1Char('/') + name;
    // A failure reported as success would leave the user waiting for a window that never comes.
    const auto tell = [path] {
        MsgBox(QStringLiteral("Не удалось открыть книгу: нет программы для просмотра текстовых файлов.\r\n")
                       + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
               MsgWarningOk, QStringLiteral("Открытие книги"));
    };
    if (!platform::openWithViewer(path, tell))
        tell();
}

void frmMain::cmdBooks_Click()
{
    {
        frmBooks exportList(this);
        platform::execModal(exportList);
    }
    // Books removed there lose their marks here.
    ApplySelection();
}

void frmMain::objStatus_PanelDblClick(const QString &key, const QString &text)
{
    if (key == kBooksKey && !text.isEmpty())
        cmdBooks_Click();
}

void frmMain::ApplySelection()
{
    // selection::contains for every row from one split of the list: " ID " occurs in the padded
    // list exactly when ID is one of its space-separated pieces (2 is still not found in "12").
    const QStringList pieces = g_sSelectedBooks.split(QLatin1Char(' '));
    const QSet<QString> chosen(pieces.begin(), pieces.end());
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setChecked(row, chosen.contains(QString::number(m_model->bookId(row))));
    updateCountDisplay();
}

void frmMain::itemCheck(int row, bool checked)
{
    lstBooks->setCurrentIndex(m_proxy->mapFromSource(m_model->index(row, BookListModel::ColAuthor)));
    const qint32 id = m_model->bookId(row);
    if (checked)
        selection::add(g_sSelectedBooks, id);
    else
        selection::remove(g_sSelectedBooks, id);
    updateCountDisplay();
}

void frmMain::updateCountDisplay()
{
    const int n = selection::count(g_sSelectedBooks);
    setPanelText(kBooksKey, n > 0 ? QStringLiteral("Выбрано: ") + QString::number(n) : QString());
    cmdBooks->setEnabled(n > 0);
}

void frmMain::columnClick(int position)
{
    if (m_bSorted && m_nSortKey == position - 1) {
        m_nSortOrder = m_nSortOrder == 0 ? 1 : 0;
    } else {
        m_bSorted = false;
        m_nSortKey = position - 1;
        m_nSortOrder = 0;
        m_bSorted = true;
    }
    const Qt::SortOrder order = m_nSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    m_proxy->sort(m_nSortKey, order);
    lstBooks->header()->setSortIndicatorShown(true);
    lstBooks->header()->setSortIndicator(m_nSortKey, order);
}

std::optional<qint32> frmMain::selectedBookId() const
{
    const int row = sourceRowOfCurrent();
    if (row < 0)
        return std::nullopt;
    return m_model->bookId(row);
}

int frmMain::sourceRowOfCurrent() const
{
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid())
        return -1;
    return m_proxy->mapToSource(current).row();
}

void frmMain::setBookIcon(qint32 bookId, int icon)
{
    if (const std::optional<int> row = m_model->rowOfBook(bookId))
        m_model->setSmallIcon(*row, icon);
}

QString frmMain::panelText(const QString &key) const
{
    if (key == kStatusKey)
        return m_panelStatus->text();
    if (key == kBooksKey)
        return m_panelBooks->text();
    return QString();
}

void frmMain::setPanelText(const QString &key, const QString &text)
{
    if (key == kStatusKey)
        m_panelStatus->setText(text);
    else if (key == kBooksKey)
        m_panelBooks->setText(text);
}

void frmMain::setStatusText(const QString &text)
{
    setPanelText(kStatusKey, text);
}

void frmMain::setSyncCommand(const QString &caption, const QString &tooltip)
{
    cmdSync->setText(caption);
    cmdSync->setToolTip(tooltip);
}

void frmMain::closeMainWindow()
{
    close();
}

void frmMain::showPopup(const QPoint &viewportPos)
{
    showPopupFor(lstBooks->indexAt(viewportPos), viewportPos);
}

void frmMain::showPopupFor(const QModelIndex &item, const QPoint &viewportPos)
{
    mnuView->setVisible(item.isValid());
    mnuSep2->setVisible(item.isValid());
    if (item.isValid())
        lstBooks->setCurrentIndex(item);
    mnuPopup->popup(lstBooks->viewport()->mapToGlobal(viewportPos));
}

void frmMain::showPopupAtCurrentRow()
{
    // Where a right click on the current row would open it: inside that row, below its text's
    // first line, so the row stays readable. Without a current row, at the list's corner.
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid()) {
        showPopupFor(QModelIndex(), QPoint(0, 0));
        return;
    }
    lstBooks->scrollTo(current);
    const QRect row = lstBooks->visualRect(current);
    showPopupFor(current, QPoint(row.left() + row.height() / 2, row.center().y()));
}

void frmMain::toggleCurrentCheck()
{
    // The check box lives in the first column; the current cell may be in any of them.
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex box = current.siblingAtColumn(BookListModel::ColAuthor);
    const bool checked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_proxy->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == Label5 && type == QEvent::MouseButtonDblClick) {
        Search();
        return true;
    }
    if (watched == lstBooks->viewport()) {
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            showPopup(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        // The open command takes the selected row, wherever the double-click landed.
        if (type == QEvent::MouseButtonDblClick && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            mainwindow::RunHandler([this] { openSelectedBook(); });
            return false;
        }
    }
    if (watched == lstBooks && type == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        const Qt::KeyboardModifiers modifiers = keyEvent->modifiers() & ~Qt::KeypadModifier;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mainwindow::RunHandler([this] { openSelectedBook(); });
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
    if ((watched == lstBooks || watched == lstBooks->viewport()) && type == QEvent::ContextMenu)
        return true;
    if ((watched == m_panelStatus || watched == m_panelBooks) && type == QEvent::MouseButtonDblClick) {
        auto *panel = static_cast<QLabel *>(watched);
        const QString key = panel->objectName();
        const QString text = panel->text();
        mainwindow::RunHandler([&] { objStatus_PanelDblClick(key, text); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void frmMain::layoutControls()
{
    if (isMinimized())
        return;

    // The outer size includes the frame that the window system draws.
    const QSize frame = frameGeometry().size() - geometry().size();
    const mainwindow::OuterSize outer{platform::pixelsToTwipsX(width() + frame.width(), this),
                                      platform::pixelsToTwipsY(height() + frame.height(), this)};
    const mainwindow::OuterSize clamped = mainwindow::ClampOuterSize(outer);
    QSize inner = size();
    if (clamped.width != outer.width || clamped.height != outer.height) {
        inner = QSize(platform::twipsToPixelsX(clamped.width, this) - frame.width(),
                      platform::twipsToPixelsY(clamped.height, this) - frame.height())
                        .expandedTo(size());
        resize(inner);
    }

    const int statusHeight = objStatus->height();
    objStatus->setGeometry(0, inner.height() - statusHeight, inner.width(), statusHeight);

    mainwindow::LayoutInput in;
    in.innerWidth = platform::pixelsToTwipsX(inner.width(), this);
    in.innerHeight = platform::pixelsToTwipsY(inner.height(), this);
    in.txtALeft = platform::pixelsToTwipsX(txtA->x(), this);
    in.pickerTop = platform::pixelsToTwipsY(objDTPicker->y(), this);
    in.pickerHeight = platform::pixelsToTwipsY(objDTPicker->height(), this);
    in.statusHeight = platform::pixelsToTwipsY(statusHeight, this);
    in.refreshWidth = platform::pixelsToTwipsX(cmdRefresh->width(), this);
    in.clearWidth = platform::pixelsToTwipsX(cmdClear->width(), this);
    in.booksWidth = platform::pixelsToTwipsX(cmdBooks->width(), this);
    in.syncWidth = platform::pixelsToTwipsX(cmdSync->width(), this);
    in.labelWidth = platform::pixelsToTwipsX(Label5->width(), this);
    in.labelHeight = platform::pixelsToTwipsY(Label5->height(), this);
    const mainwindow::LayoutResult r = mainwindow::ComputeLayout(in);

    auto px = [this](double twips) { return platform::twipsToPixelsX(twips, this); };
    auto py = [this](double twips) { return platform::twipsToPixelsY(twips, this); };
    // A value a control cannot take (a negative size in a tiny window) is left out.
    if (r.list.width >= 0 && r.list.height >= 0)
        lstBooks->setGeometry(px(r.list.x), py(r.list.y), px(r.list.width), py(r.list.height));
    cmdSync->move(px(r.syncLeft), cmdSync->y());
    cmdBooks->move(px(r.booksLeft), cmdBooks->y());
    cmdClear->move(px(r.clearLeft), cmdClear->y());
    cmdRefresh->move(px(r.refreshLeft), cmdRefresh->y());
    if (r.filterWidth >= 0) {
        const int w = px(r.filterWidth);
        for (QWidget *box : {static_cast<QWidget *>(txtA), static_cast<QWidget *>(txtS),
                             static_cast<QWidget *>(txtT), static_cast<QWidget *>(objDTPicker)})
            box->resize(w, box->height());
    }
    Label5->move(px(r.labelLeft), py(r.labelTop));
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The search store is made once the window is up; searches use the engine until then.
    if (!m_storeStarted) {
        m_storeStarted = true;
        QTimer::singleShot(0, this, [] { modTools::StartSearchStore(); });
    }
    // Some platforms never report the window active; the zero timer makes sure the check runs.
    if (m_sTag.isEmpty())
        QTimer::singleShot(0, this, &frmMain::firstActivation);
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        firstActivation();
    else if (event->type() == QEvent::WindowStateChange && !isMinimized())
        layoutControls();
}

void frmMain::firstActivation()
{
    if (!m_sTag.isEmpty())
        return;
    m_sTag = QStringLiteral("*");
    DoEvents();
    mainwindow::RunHandler([this] { GoOnline(*this); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    saveFilter();
    deleteTemporaryFiles();
    event->accept();
}

void frmMain::saveFilter()
{
    SaveSetting(kFilter, QStringLiteral("A"), txtA->text());
    SaveSetting(kFilter, QStringLiteral("T"), txtT->text());
    SaveSetting(kFilter, QStringLiteral("S"), txtS->text());
}

void frmMain::deleteTemporaryFiles()
{
    // Leftovers of the download and the export; whatever cannot go stays.
    try {
        const QDir books(modTools::BooksDirPath());
        const QFileInfoList entries = books.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries)
            if (isOwnTemporaryFile(entry.fileName()))
                QFile::remove(entry.filePath());
    } catch (...) {
    }
}
