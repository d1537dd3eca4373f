// Creation of the main window's controls at their designed places, and their signals.
#include "mainwindow/frmMain.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/pictures.h"
#include "mainwindow/resultlist.h"
#include "mainwindow/statuspanels.h"
#include "platform/datepicker.h"
#include "platform/tickboxes.h"
#include "platform/twips.h"
#include "settings/options.h"
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>

using mainwindow::kBooksKey;
using mainwindow::kStatusKey;

namespace {

// The design is in twips, 1/1440 inch: at 96 dots per inch 15 twips make one pixel.
QRect toPixels(const mainwindow::TwipsRect &r, const QWidget *w)
{
    return platform::twipsToPixels(QRectF(r.x, r.y, r.width, r.height), w);
}

} // namespace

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
        // What the user changes; the load's own texts and the clear command are no typing.
        connect(t, &QLineEdit::textEdited, this, &frmMain::filterEdited);
    };
    m_typedSearch = new QTimer(this);
    m_typedSearch->setObjectName(QStringLiteral("typedSearch"));
    m_typedSearch->setSingleShot(true);
    m_typedSearch->setInterval(150);
    connect(m_typedSearch, &QTimer::timeout, this, [this] { runSearch(true); });
    textBox(txtA, "txtA", mainwindow::design::txtA, Label1);
    textBox(txtT, "txtT", mainwindow::design::txtT, Label2);
    textBox(txtS, "txtS", mainwindow::design::txtS, Label3);

    objDTPicker = new platform::DatePicker(this);
    objDTPicker->setObjectName(QStringLiteral("objDTPicker"));
    objDTPicker->setGeometry(toPixels(mainwindow::design::objDTPicker, this));
    Label4->setBuddy(objDTPicker);
    objDTPicker->checkBox()->setAccessibleName(QStringLiteral("Искать по дате"));
    objDTPicker->checkBox()->setAccessibleDescription(QStringLiteral("Только записи новее выбранного дня"));
    objDTPicker->dateEdit()->setAccessibleName(QStringLiteral("Дата"));
    connect(objDTPicker, &platform::DatePicker::changed, this, [this] {
        // The load's own two assignments are no user's choice.
        if (m_bLoading)
            return;
        if (settings::SearchAsYouType())
            filterEdited();
        else
            Search(); // at once, as the button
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
    connect(cmdBooks, &QToolButton::clicked, this,
            [this] { mainwindow::RunHandler([this] { cmdBooks_Click(); }); });
    connect(cmdSync, &QToolButton::clicked, this,
            [this] { mainwindow::RunHandler([this] { cmdSync_Click(); }); });

    // Under the list: the list, when shown, covers the help.
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setTextFormat(Qt::PlainText);
    Label5->setAutoFillBackground(false);
    Label5->setAttribute(Qt::WA_TranslucentBackground);
    Label5->installEventFilter(this);

    m_list = new ResultList(this, mainwindow::design::ColumnWidth);
    lstBooks = m_list->view();
    connect(m_list, &ResultList::checkChanged, this, &frmMain::itemCheck);
    connect(m_list, &ResultList::columnClicked, this, &frmMain::columnClick);
    connect(m_list, &ResultList::openRequested, this,
            [this] { mainwindow::RunHandler([this] { openSelectedBook(); }); });

    objStatus = new QStatusBar(this);
    objStatus->setObjectName(QStringLiteral("objStatus"));
    objStatus->setAccessibleName(QStringLiteral("Строка состояния"));
    m_panelStatus = new QLabel(objStatus);
    m_panelStatus->setObjectName(kStatusKey);
    m_panelStatus->setAccessibleDescription(QStringLiteral("Ход поиска и режим работы"));
    m_panelBooks = new QLabel(objStatus);
    m_panelBooks->setObjectName(kBooksKey);
    m_panelBooks->setAccessibleDescription(QStringLiteral("Число книг, выбранных для архива"));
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
    m_list->setPopup(mnuPopup, {mnuView, mnuSep2});
    connect(mnuView, &QAction::triggered, this,
            [this] { mainwindow::RunHandler([this] { openSelectedBook(); }); });
    connect(mnuRefresh, &QAction::triggered, this, &frmMain::Search);
    connect(mnuClear, &QAction::triggered, this, &frmMain::Clear);
    connect(mnuSync, &QAction::triggered, this,
            [this] { mainwindow::RunHandler([this] { mnuSync_Click(); }); });

    // No control of its own: the window looks as designed.
    auto *settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settingsKey->setObjectName(QStringLiteral("settingsShortcut"));
    connect(settingsKey, &QShortcut::activated, this,
            [this] { mainwindow::RunHandler([this] { openSettings(); }); });
    auto key = [this](const char *name, const QKeySequence &sequence, const std::function<void()> &act) {
        auto *shortcut = new QShortcut(sequence, this);
        shortcut->setObjectName(QString::fromLatin1(name));
        connect(shortcut, &QShortcut::activated, this, act);
    };
    key("findShortcut", QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        txtA->setFocus(Qt::ShortcutFocusReason);
        txtA->selectAll();
    });
    // What the button does, whatever it reads: "Обновить" on-line, "В On-Line!" off-line.
    key("refreshShortcut", QKeySequence(Qt::Key_F5), [this] {
        if (cmdSync->isEnabled() && cmdSync->isVisible())
            cmdSync->click();
    });
    key("quitShortcut", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
}
