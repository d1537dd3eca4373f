#include "bookstore/bookdownload.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/renamefile.h"
#include "bookstore/unrar.h"
#include "catalog/catalog.h"
#include "platform/apperror.h"
#include "platform/droptransfer.h"
#include "platform/events.h"
#include "platform/filewrite.h"
#include "platform/httprequest.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/tempfiles.h"
#include "session/serverconfig.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int TriesPerSeries = 5;

// ExtractArchive() names its own temporary files with the same prefix, by which leftovers are
// cleared, so the two literals have to stay equal.
QString tempPrefix()
{
    return QStringLiteral("doradozuduzo");
}

// Writes the response body in full; a partial file is removed. *error says why it failed.
bool writeWhole(const QString &path, const QByteArray &data, QString *error)
{
    QFile file(path);
    // Unbuffered: a write that fails reports why (a full disk as ResourceError).
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    ok = ok && platform::writeAll(file, data.constData(), data.size()) && file.flush();
    // The reason is taken before close(), which resets the file's error text, and the file is
    // closed before removal because Windows does not delete an open one.
    if (!ok) {
        *error = platform::writeFailureText(file);
        file.close();
        QFile::remove(path);
    }
    return ok;
}

// The largest book archive accepted (setting MaxBookArchiveMB, 1 GB unless set): the archive is
// held in memory until it is written.
qint64 maxArchiveBytes()
{
    bool ok = false;
    const qint64 mb =
            GetSetting(QStringLiteral("Misc"), QStringLiteral("MaxBookArchiveMB")).trimmed().toLongLong(&ok);
    // A missing, unreadable, zero or negative setting falls back to 1024 MB, which is 1073741824
    // bytes; a setting of 50 gives 52428800.
    return (ok && mb > 0 ? mb : 1024) * 1024 * 1024;
}

} // namespace

BookDownload::BookDownload(qint32 bookId, QObject *parent)
    : QObject(parent), m_nBookID(bookId), m_sCloseCaption(QStringLiteral("Прервать"))
{
    connect(&objTimer, &QTimer::timeout, this, &BookDownload::objTimer_Timer);
}

BookDownload::~BookDownload()
{
    m_bAborted = true;
    objTimer.stop();
    releaseRequest();
}

void BookDownload::reset(qint32 bookId)
{
    objTimer.stop();
    releaseRequest();
    m_nBookID = bookId;
    m_bAborted = false;
    m_sTag.clear();
    m_nTries = 0;
    m_sStartError.clear();
}

void BookDownload::start()
{
    m_sTag.clear();
    Attempt();
}

void BookDownload::abort()
{
    // The request is cancelled but kept; reset() or the destructor releases it later. The flag
    // makes a late tick or a pending step of Attempt() return without touching it.
    m_bAborted = true;
    objTimer.stop();
    if (m_oRequest)
        m_oRequest->abort();
    emit progressHidden();
}

void BookDownload::setLabel1(const QString &text)
{
    m_sLabel1 = text;
    emit label1Changed(text);
}

void BookDownload::setLabel2(const QString &text)
{
    m_sLabel2 = text;
    emit label2Changed(text);
}

void BookDownload::setCloseCaption(const QString &caption)
{
    m_sCloseCaption = caption;
    emit closeCaptionChanged(caption);
}

void BookDownload::releaseRequest()
{
    // release() empties m_oRequest before the transfer is handed over, so code running meanwhile
    // finds no request.
    platform::dropTransfer(m_oRequest.release(), this);
}

void BookDownload::stopWithError(const QString &text)
{
    objTimer.stop();
    emit progressHidden();
    giveUp(text);
}

void BookDownload::giveUp(const QString &line)
{
    releaseRequest();
    setLabel2(line);
    setCloseCaption(QStringLiteral("Закрыть"));
    emit stopped();
}

void BookDownload::retryOrAsk(const QString &question, const QString &title, const QString &failureLine)
{
    if (m_nTries > 0) {
        Attempt();
        return;
    }
    if (m_bUnattended) {
        giveUp(failureLine);
        return;
    }
    const int answer = MsgBox(question, MsgErrorYesNo, title);
    if (m_bAborted)
        return;
    if (answer == MsgYes) {
        m_sTag.clear();
        Attempt();
        return;
    }
    giveUp(failureLine);
}

void BookDownload::Attempt()
{
    if (m_bAborted)
        return;
    m_sExtractionFailure.clear();
    if (m_sTag.isEmpty()) {
        m_nTries = TriesPerSeries;
        m_sTag = QStringLiteral("*");
    } else {
        --m_nTries;
    }

    objTimer.stop();
    releaseRequest();
    m_sStartError.clear();
    emit progressHidden();
    setCloseCaption(QStringLiteral("Прервать"));
    DoEvents();
    if (m_bAborted)
        return;

    setLabel1(QStringLiteral("Инициализация"));
    DoEvents();
    if (m_bAborted)
        return;

    std::optional<modTools::CatalogRows> rows;
    try {
        modTools::CatalogRef conn = modTools::OpenCatalog();
        rows = modTools::QueryRows(*conn, QStringLiteral("select a,t from b where n=?"),
                                   {QVariant(m_nBookID)});
        modTools::CloseCatalog(conn);
    } catch (const AppError &e) {
        setLabel1(QString());
        stopWithError(QStringLiteral("Произошла ошибка: ") + e.description());
        return;
    }
    if (!rows || rows->rowCount() == 0) {
        setLabel1(QString());
        stopWithError(QStringLiteral("Книга не найдена в каталоге"));
        return;
    }
    // A null author or title is an empty text.
    m_sAuthor = (*rows)(0, 0).toString();
    m_sTitle = (*rows)(1, 0).toString();

    DoEvents();
    if (m_bAborted)
        return;
    setLabel1(m_sAuthor + QStringLiteral(" - ") + m_sTitle);
    setLabel2(QStringLiteral("Загрузка книги...  (%1)").arg(m_nTries));
    DoEvents();
    if (m_bAborted)
        return;

    m_sTempName = tempPrefix() + modTools::NewInstallID();

    QString url;
    try {
        url = modTools::GetConfigValue(QStringLiteral("get-book-url"));
    } catch (const AppError &e) {
        m_sStartError = e.description();
    }
    // Loading the configuration document may have let a close request through.
    if (m_bAborted)
        return;
    if (m_sStartError.isEmpty()) {
        url.replace(QStringLiteral("{BOOK_ID}"), QString::number(m_nBookID));
        url.replace(QStringLiteral("{FILE_NAME}"), m_sTempName + QStringLiteral(".tmp"));
        url = modTools::ReplaceCommonPlaceholders(url);

        m_oRequest = std::make_unique<platform::HttpRequest>();
        connect(m_oRequest.get(), &platform::HttpRequest::progress, this,
                [this](qint64 received, qint64 total) {
                    if (!m_bAborted)
                        emit progressChanged(received, total);
                });
        m_oRequest->open(QStringLiteral("GET"), url);
        m_oRequest->setMaxBodyBytes(maxArchiveBytes());
        const modTools::TransferDeadline deadline =
                modTools::TransferDeadlineFor("BookDeadlineSeconds", maxArchiveBytes());
        m_oRequest->setDeadline(deadline.ms, deadline.what);
        m_oRequest->send();
        emit progressChanged(0, -1);
    }
    // A request that cannot be sent (a malformed URL, say) is complete at once with a status of
    // 400 or above and the reason: the next tick fails the attempt like one that got no answer.
    objTimer.start(modTools::DownloadPollMs());
}

void BookDownload::objTimer_Timer()
{
    if (m_bAborted)
        return;
    QString failure;
    if (m_oRequest) {
        if (m_oRequest->readyState() != 4)
            return;
        // The timer stops before the result is handled, because extraction and the questions let
        // events through and another tick could enter here.
        objTimer.stop();
        emit progressHidden();
        if (m_oRequest->status() < 400) {
            ExtractBook(modTools::GetBooksDir(true) + QLatin1Char('/')
                        + modTools::BookFileName(m_nBookID, m_sAuthor, m_sTitle));
            return;
        }
        failure = m_oRequest->statusText();
    } else {
        if (m_sStartError.isEmpty())
            return;
        objTimer.stop();
        failure = m_sStartError;
        m_sStartError.clear();
    }
    downloadFailed(failure);
}

void BookDownload::downloadFailed(const QString &statusText)
{
    retryOrAsk(QStringLiteral("Произошла ошибка: ") + kCrLf + statusText + kCrLf + kCrLf
                       + QStringLiteral("Попробовать еще раз?"),
               QStringLiteral("Ошибка при загрузке данных"),
               QStringLiteral("Произошла ошибка: ") + statusText);
}

void BookDownload::ExtractBook(const QString &target)
{
    const QString dir = modTools::BooksDirPath();
    const QString archive =
            dir + QLatin1Char('/') + tempPrefix() + modTools::NewInstallID() + QStringLiteral(".tmp");
    const QString extracted = dir + QLatin1Char('/') + m_sTempName + QStringLiteral(".tmp");
    if (!m_oRequest)
        return;
    // Our two temporary files; a termination signal to the command-line front end removes them.
    const platform::TempFileGuard archiveGuard(archive);
    const platform::TempFileGuard extractedGuard(extracted);

    QString writeError;
    const bool saved = writeWhole(archive, m_oRequest->responseBody(), &writeError);
    releaseRequest();

    setLabel2(QStringLiteral("Извлечение из архива..."));
    DoEvents();
    if (m_bAborted) {
        QFile::remove(archive);
        return;
    }

    // The book's own file may replace one of its names; nothing else of the folder is replaced.
    const QStringList ownNames{m_sTempName + QStringLiteral(".tmp"), QFileInfo(target).fileName()};
    const qint16 count = saved ? unrar::ExtractArchive(archive, dir + QLatin1Char('/'), QString(), m_nBookID,
                                                       ownNames, &writeError)
                               : -1;
    QFile::remove(archive);

    if (count >= 1) {
        modTools::RenameFile(extracted, target, !m_bUnattended);
        // Given up or ignored: our temporary copy goes, the user's files stay.
        if (QFileInfo::exists(extracted))
            QFile::remove(extracted);
        emit closeRequested();
        return;
    }

    if (!writeError.isEmpty()) {
        // The disk, not the transfer: another download would not help until the user acts, so
        // the question comes at once.
        m_nTries = 0;
        retryOrAsk(QStringLiteral("Произошла ошибка при записи книги на диск:") + kCrLf + writeError + kCrLf
                           + kCrLf + QStringLiteral("Попробовать еще раз?"),
                   QStringLiteral("Ошибка при записи файла"),
                   QStringLiteral("Произошла ошибка: ") + writeError);
        return;
    }
    m_sExtractionFailure = count < 0
            ? QStringLiteral("Полученные данные — не архив RAR, или архив поврежден.")
            : QStringLiteral("Ни один файл архива не распакован: данные архива повреждены.");
    retryOrAsk(QStringLiteral("Произошла ошибка при распаковке данных!") + kCrLf
                       + QStringLiteral("Скорее всего данные были искажены при передаче.") + kCrLf + kCrLf
                       + QStringLiteral("Попробовать загрузить даные еще раз?"),
               QStringLiteral("Ошибка при распаковке данных"), QStringLiteral("Произошла ошибка!"));
}
