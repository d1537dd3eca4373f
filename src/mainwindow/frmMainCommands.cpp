// The commands that open other windows or the book: synchronization, opening the selected
// book, the export list.
#include "bookfiles/bookfiles.h"
#include "bookstore/ensurebookfile.h"
#include "export/frmBooks.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/resultlist.h"
#include "mainwindow/statuspanels.h"
#include "platform/execmodal.h"
#include "platform/filemanager.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "searchstore/searchstorekeeper.h"
#include "serverlink/frmSysn.h"
#include "session/offline.h"
#include "settings/frmSettings.h"
#include <QDir>
#include <QFileInfo>

using mainwindow::kBooksKey;

void frmMain::openSettings()
{
    frmSettings dialog(this);
    platform::execModal(dialog);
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
    // The store reads the books the synchronization changed, away from the window; the list
    // lets go of the old store first, so the two are not held at once.
    m_list->takeAllTexts();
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
        const int answer = MsgBox(
                QStringLiteral("Не удалось открыть книгу: нет программы для просмотра текстовых файлов.\r\n")
                        + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                MsgWarningOkOpenFolder, QStringLiteral("Открытие книги"));
        if (answer == MsgOpenFolder && !platform::showInFolder(path))
            MsgBox(QStringLiteral("Не удалось открыть папку:\r\n")
                           + QDir::toNativeSeparators(QFileInfo(path).absolutePath()),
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
