#include "bookfiles/bookfiles.h"
#include "bookfiles/bookfileids.h"
#include "platform/datafolder.h"
#include "platform/text.h"
#include <QDir>
#ifdef Q_OS_WIN
#include <QDirIterator>
#endif
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace modTools {

namespace {

// A name's bytes as the folder listing gave them, as text.
QString nameFromBytes(const char *name, size_t len)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(name, qsizetype(len));
#else
    return QFile::decodeName(QByteArray::fromRawData(name, qsizetype(len)));
#endif
}

// Calls visit(id, name, length) for every book file of the folder, in the order the folder
// lists them, until visit returns false. Everything but folders counts: hidden, read-only and
// system files alike.
template<typename Visit>
void forEachBookFile(const QString &dir, Visit visit)
{
#ifdef Q_OS_WIN
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QByteArray bytes = it.fileName().toUtf8();
        if (const std::optional<qint32> id = BookIdOfName(bytes.constData(), size_t(bytes.size())))
            if (!visit(*id, bytes.constData(), size_t(bytes.size())))
                return;
    }
#else
    ForEachBookFileIn(QFile::encodeName(dir).constData(), visit);
#endif
}

} // namespace

namespace {

// Where the books are when it is not BOOKS in the data folder.
struct BooksPlace {
    QString overridden; // the front end's --books DIR
    QString setting;    // Misc/BooksFolder of the program, below --books DIR
};

BooksPlace &booksPlace()
{
    static BooksPlace place;
    return place;
}

} // namespace

QString GetBooksDir(bool create)
{
    const BooksPlace &c = booksPlace();
    // A relative folder of the setting stands in the data folder.
    const QString path = !c.overridden.isEmpty() ? c.overridden
            : !c.setting.isEmpty() ? QDir::cleanPath(QDir(platform::dataDir()).absoluteFilePath(c.setting))
                                   : platform::dataDir() + QStringLiteral("/BOOKS");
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
    booksPlace().overridden = path;
}

void SetBooksFolderSetting(const QString &folder)
{
    booksPlace().setting = folder;
}

QString SafeFileName(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("''"));
    s.replace(QLatin1Char('+'), QLatin1Char('&'));
    s.replace(QLatin1Char(':'), QLatin1Char('-'));
    for (const char c : {'|', '?', '/', '\\', '*', '>', '<'})
        s.replace(QLatin1Char(c), QLatin1Char('_'));
    s = WithoutControlCharacters(s);
    // "." and ".." name folders, never a file of ours.
    if (s == QLatin1String(".") || s == QLatin1String(".."))
        s.fill(QLatin1Char('_'));
    return s;
}

QString WithoutControlCharacters(const QString &name)
{
    // A line break, an escape or a NUL cannot be stored in every file system and garbles a
    // terminal that lists the folder.
    QString s = name;
    for (QChar &ch : s) {
        if (ch.category() == QChar::Other_Control)
            ch = QLatin1Char('_');
    }
    return s;
}

bool IsProgramFileName(const QString &name)
{
    const auto is = [&](const char *text) {
        return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    const auto between = [&](const char *begin, const char *end) {
        return name.startsWith(QLatin1String(begin), Qt::CaseInsensitive)
                && name.endsWith(QLatin1String(end), Qt::CaseInsensitive)
                && name.size() >= qsizetype(std::strlen(begin) + std::strlen(end));
    };
    return is("LHA.ADT") || is("readme.txt") || between("LHA.ADT.", ".part")
            || between("doradozuduzo", ".tmp");
}

QString BookFileName(qint32 bookId, const QString &author, const QString &title)
{
    const QString ending = QStringLiteral(".[") + QString::number(bookId) + QStringLiteral("].txt");
    QString stem =
            SafeFileName(platform::trimSpaces(author) + QStringLiteral(" - ") + platform::trimSpaces(title));
    // A name the file system cannot hold makes the book impossible to store: the stem is cut,
    // whole characters at a time, until the name fits; the ending that finds it by ID stays.
    const qsizetype room = MaxFileNameBytes - QFile::encodeName(ending).size();
    if (QFile::encodeName(stem).size() > room) {
        qsizetype bytes = 0;
        qsizetype keep = 0;
        while (keep < stem.size()) {
            const qsizetype step = stem.at(keep).isHighSurrogate() && keep + 1 < stem.size() ? 2 : 1;
            const qsizetype size = QFile::encodeName(stem.mid(keep, step)).size();
            if (bytes + size > room)
                break;
            bytes += size;
            keep += step;
        }
        stem.truncate(keep);
    }
    return stem + ending;
}

std::optional<qint32> BookIdOfFileName(const QString &name)
{
    const QByteArray bytes = name.toUtf8(); // the ending is ASCII in every encoding
    return BookIdOfName(bytes.constData(), size_t(bytes.size()));
}

QString FindBookFile(qint32 bookId)
{
    QString found;
    forEachBookFile(GetBooksDir(false), [&](qint32 id, const char *name, size_t len) {
        if (id != bookId)
            return true;
        found = nameFromBytes(name, len);
        return false;
    });
    return found;
}

BookFileIndex BookFileIndex::scan()
{
    BookFileIndex index;
    forEachBookFile(GetBooksDir(false), [&](qint32 id, const char *name, size_t len) {
        index.m_first.push_back({id, quint32(index.m_names.size()), quint32(len)});
        index.m_names.append(name, qsizetype(len));
        return true;
    });
    // Sorted by ID; of several files of one book the first listed stays.
    std::stable_sort(index.m_first.begin(), index.m_first.end(),
                     [](const Entry &a, const Entry &b) { return a.id < b.id; });
    index.m_first.erase(std::unique(index.m_first.begin(), index.m_first.end(),
                                    [](const Entry &a, const Entry &b) { return a.id == b.id; }),
                        index.m_first.end());
    return index;
}

QString BookFileIndex::find(qint32 bookId) const
{
    const auto it = std::lower_bound(m_first.begin(), m_first.end(), bookId,
                                     [](const Entry &e, qint32 id) { return e.id < id; });
    if (it == m_first.end() || it->id != bookId)
        return QString();
    return nameFromBytes(m_names.constData() + it->offset, it->length);
}

} // namespace modTools
