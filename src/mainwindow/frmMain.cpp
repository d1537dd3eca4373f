// The window's load and end, its caption, its activations and its status panels. The controls,
// their placing and the handlers stand in the frmMain*.cpp files beside this one.
#include "mainwindow/frmMain.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/helptext.h"
#include "mainwindow/mainlayout.h"
#include "mainwindow/pictures.h"
#include "mainwindow/resultlist.h"
#include "mainwindow/statuspanels.h"
#include "opds/windowserver.h"
#include "platform/events.h"
#include "platform/russian.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/twips.h"
#include "platform/windowlayout.h"
#include "searchstore/searchstorekeeper.h"
#include "session/homeaddress.h"
#include "session/version.h"
#include "settings/options.h"
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using mainwindow::kBooksKey;
using mainwindow::kStatusKey;

namespace {

// Settings section of the three filter texts. The constructor reads keys A, T and S and saveFilter
// writes them, so a key renamed on one side only loses the saved filter.
const QString kFilter = QStringLiteral("Filter");

// The platform's long time form without the time-zone field: catalog times carry no zone.
QString longTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // An apostrophe opens or closes literal text, in which a t is an ordinary letter and
        // stays. A doubled apostrophe flips the flag twice and so changes nothing.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    // Dropping the zone leaves its space behind: "HH:mm:ss t" becomes "HH:mm:ss " and is trimmed
    // to "HH:mm:ss".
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

// The prefix has 12 characters and the suffix 4, so the shortest match is doradozuduzo.tmp itself;
// anything may stand between them, in either case. Matches are deleted from the books directory,
// so a looser test would take other files with them.
bool isOwnTemporaryFile(const QString &name)
{
    const QString prefix = QStringLiteral("doradozuduzo");
    const QString suffix = QStringLiteral(".tmp");
    return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive)
            && name.endsWith(suffix, Qt::CaseInsensitive);
}

} // namespace

frmMain::frmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    settings::ApplyOptions();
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
    Label5->setAccessibleName(mainwindow::SpokenHelpText(HelpText()));
    setPanelText(kStatusKey, QString());
    setPanelText(kBooksKey, QString());
    lstBooks->hide();
    // RememberLayout: the last run's size, place, columns and order.
    platform::restoreWindowPlace(objectName(), this);
    m_list->restoreLayout(objectName());
    m_bLoading = false;
}

frmMain::~frmMain()
{
    if (m_storeStarted)
        modTools::StopSearchStore();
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
    // A screen reader reads a panel by its name: the text, or what an empty panel means.
    if (key == kStatusKey) {
        m_panelStatus->setText(text);
        m_panelStatus->setAccessibleName(text.isEmpty() ? QStringLiteral("Состояние: нет сообщений") : text);
    } else if (key == kBooksKey) {
        m_panelBooks->setText(text);
        m_panelBooks->setAccessibleName(text.isEmpty() ? QStringLiteral("Книги не выбраны") : text);
    }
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

// Goes through closeEvent, so the filter is saved and temporary files are removed here too.
void frmMain::closeMainWindow()
{
    close();
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The search store is made once the window is up; searches use the engine until then.
    if (!m_storeStarted) {
        // Set when the start is scheduled, not when it has run, so that a second show schedules
        // nothing. The timer is bound to the window and dies with it.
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
    // The same event reports losing the activation, hence the second test. The other branch
    // catches up on the layout, which layoutControls skips while the window is minimized.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        firstActivation();
    else if (event->type() == QEvent::WindowStateChange && !isMinimized())
        layoutControls();
}

void frmMain::firstActivation()
{
    if (!m_sTag.isEmpty())
        return;
    // Marked before DoEvents: the events handled there can include the timer or another
    // activation, which would otherwise start a second check.
    m_sTag = QStringLiteral("*");
    DoEvents();
    mainwindow::RunHandler([this] { GoOnline(*this); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    saveFilter();
    platform::saveWindowLayout(objectName(), this, lstBooks->header(), m_list->sortState());
    deleteTemporaryFiles();
    // The catalog server runs while the window is open.
    opds::StopWindowServer();
    event->accept();
}

// The date is not stored; each start begins with the picker unticked.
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
        // QDir::Files alone would pass over hidden and system files. Subdirectories are not
        // searched.
        const QFileInfoList entries = books.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries)
            if (isOwnTemporaryFile(entry.fileName()))
                QFile::remove(entry.filePath());
    } catch (...) {}
}
