// The search form's handlers: the search that fills the result list, the clearing of the
// filter.
#include "catalog/catalog.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/resultlist.h"
#include "mainwindow/statuspanels.h"
#include "platform/events.h"
#include "settings/options.h"
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

using mainwindow::kStatusKey;

namespace {

const QString kSearchErrorTitle = QStringLiteral("Ошибка поиска");

} // namespace

void frmMain::Search()
{
    runSearch(false);
}

void frmMain::filterEdited()
{
    if (!settings::SearchAsYouType())
        return;
    // A search under way that started before this change shows nothing; the timer starts the
    // one that follows the filter as it is now.
    ++m_filterEdits;
    m_typedSearch->start();
}

void frmMain::runSearch(bool typed)
{
    if (m_bSearching) {
        if (typed)
            m_typedSearch->start(); // its turn comes after the search under way
        return;
    }
    // This search covers any change made before it.
    m_typedSearch->stop();
    const quint64 edits = m_filterEdits;
    m_bSearching = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_bSearching};

    m_list->clear();
    setPanelText(kStatusKey, QStringLiteral("Идет поиск. Ждите..."));
    DoEvents();

    // Superseded by a change during the yield: the search of the new filter shows its rows.
    if (edits != m_filterEdits)
        return;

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
    m_list->fill(*rows);
    ApplySelection();
    setPanelText(kStatusKey,
                 QStringLiteral("Отображено: ") + QString::number(rows->rowCount())
                         + QStringLiteral("   Максимум: ")
                         + QString::number(modTools::MaxSearchRows.toInt()));
    if (!typed)
        lstBooks->setFocus();
    emit searchFinished();
}

void frmMain::Clear()
{
    txtA->clear();
    txtT->clear();
    txtS->clear();
}
