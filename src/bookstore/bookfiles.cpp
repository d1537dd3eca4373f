#include "bookstore/bookfiles.h"
#include "platform/system.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <optional>

namespace modTools {

namespace {

QString g_booksDirOverride;

// Book files are found whatever their attributes, hidden ones included; never a folder.
constexpr QDir::Filters BookFileFilter = QDir::Files | QDir::Hidden | QDir::System;

// The ID of a name ending ".[ID].txt" (any letter case), or nothing. The ID has to be written
// exactly as a name carries it: decimal, no leading zeros or grouping.
std::optional<qint32> idOfBookFile(const QString &name)
{
    static const QLatin1String tail("].txt");
    if (!name.endsWith(tail, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype close = name.size() - tail.size();
    const qsizetype open = name.lastIndexOf(QLatin1String(".["), close - 1);
    if (open < 0)
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(open + 2, close - open - 2);
    bool ok = false;
    const qint32 id = digits.toInt(&ok);
    if (!ok || digits != QString::number(id))
        return std::nullopt;
    return id;
}

} // namespace

QString GetBooksDir(bool create)
{
    const QString path = g_booksDirOverride.isEmpty()
                             ? platform::exeDir() + QStringLiteral("/BOOKS")
                             : g_booksDirOverride;
    if (create) {
        const QFileInfo entry(path);
        // Any entry of that name counts as present, even a file or a dangling link.
        if (!entry.exists() && !entry.isSymLink())
            QDir().mkdir(path);
    }
    return path;
}

QString BooksDirPath()
{
    return GetBooksDir(true);
}

void SetBooksDirOverride(const QString &path)
{
    g_booksDirOverride = path;
}

QString SafeFileName(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("''"));
    s.replace(QLatin1Char('+'), QLatin1Char('&'));
    s.replace(QLatin1Char(':'), QLatin1Char('-'));
    for (const char c : {'|', '?', '/', '\\', '*', '>', '<'})
        s.replace(QLatin1Char(c), QLatin1Char('_'));
    return s;
}

static QString trimSpaces(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && s.at(end - 1) == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

QString BookFileName(qint32 bookId, const QString &author, const QString &title)
{
    return SafeFileName(trimSpaces(author) + QStringLiteral(" - ") + trimSpaces(title)
                        + QStringLiteral(".[") + QString::number(bookId)
                        + QStringLiteral("].txt"));
}

QString FindBookFile(qint32 bookId)
{
    const QString dir = GetBooksDir(false);
    if (!QFileInfo(dir).isDir())
        return QString();
    QDirIterator it(dir, BookFileFilter);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (idOfBookFile(name) == bookId)
            return name;
    }
    return QString();
}

BookFileIndex BookFileIndex::scan()
{
    BookFileIndex index;
    const QString dir = GetBooksDir(false);
    if (!QFileInfo(dir).isDir())
        return index;
    QDirIterator it(dir, BookFileFilter);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        const std::optional<qint32> id = idOfBookFile(name);
        if (id && !index.m_first.contains(*id))
            index.m_first.insert(*id, name);   // the first in listing order wins
    }
    return index;
}

QString BookFileIndex::find(qint32 bookId) const
{
    return m_first.value(bookId);
}

} // namespace modTools
