/*
 * Reads a tab-separated catalog into memory, finds books in it by ID and supplies their text, from
 * a file or made up on the spot. load comes first, as it sets both the list that find searches and
 * the folder that text reads from. Pointers from find lead into that list and hold only until the
 * next successful load. The two field coders keep a null string apart from an empty one.
 */
#include "library.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>

// Only a field that is exactly \N becomes null. Unknown escapes and a lone backslash at the end
// stay as they are.
QString unescapeField(const QByteArray &field)
{
    if (field == "\\N")
        return QString();
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 1 < field.size()) {
            const char n = field.at(i + 1);
            const char decoded = n == '\\' ? '\\' : n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : 0;
            if (decoded) {
                out.append(decoded);
                // Skips the escaped character, so \\t gives a backslash and a t, not a tab.
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out); // never null, even when empty
}

// Doubling backslashes turns a literal \N into \\N, which cannot be mistaken for the null mark.
QByteArray escapeField(const std::optional<QString> &field)
{
    if (!field)
        return "\\N";
    QByteArray out;
    for (const char c : field->toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray escapeField(const QString &field)
{
    return escapeField(field.isNull() ? std::nullopt : std::optional<QString>(field));
}

// Books are gathered in a local list, so one bad line fails the whole load and leaves the earlier
// catalog in place.
bool Library::load(const QString &dir, QString *error)
{
    QFile file(QDir(dir).filePath(QStringLiteral("catalog.tsv")));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QList<LibraryBook> books;
    int lineNo = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        ++lineNo;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Splitting comes before unescaping, as a tab inside a field is written \t.
        const QList<QByteArray> f = line.split('\t');
        bool ok = false;
        const int id = f.at(0).toInt(&ok);
        if (!ok || id <= 0 || f.size() > 7) {
            *error = QStringLiteral("%1:%2: expected a positive book ID and at most 7 fields")
                             .arg(file.fileName())
                             .arg(lineNo);
            return false;
        }
        // Fields missing at the end of a line read as null, just like \N.
        auto field = [&](int i) { return i < f.size() ? unescapeField(f.at(i)) : QString(); };
        LibraryBook b;
        b.id = id;
        b.author = field(1);
        b.title = field(2);
        b.series = field(3);
        b.number = field(4);
        b.time = field(5);
        b.size = field(6);
        b.timeValue = b.time.toLongLong();
        books.append(b);
    }
    // A time that is not a number counts as 0. Records equal in time and ID keep their file order,
    // so find can take the last match.
    std::stable_sort(books.begin(), books.end(), [](const LibraryBook &a, const LibraryBook &b) {
        return a.timeValue != b.timeValue ? a.timeValue < b.timeValue : a.id < b.id;
    });
    m_dir = dir;
    m_books = books;
    return true;
}

const LibraryBook *Library::find(qint32 id) const
{
    // The newest record of an ID wins, as it would in the client's catalog.
    const LibraryBook *found = nullptr;
    for (const LibraryBook &b : m_books) {
        if (b.id == id)
            found = &b;
    }
    return found;
}

QByteArray Library::text(const LibraryBook &book) const
{
    QFile file(QDir(m_dir).filePath(QStringLiteral("books/%1.txt").arg(book.id)));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();

    static const char *const kParagraphs[] = {
            "Был тихий летний вечер, и над рекой стоял туман.",
            "Он долго смотрел в окно, не решаясь заговорить.",
            "В доме пахло свежим хлебом и яблоками из сада.",
            "Дорога шла через лес, и колеса скрипели на корнях.",
            "Никто не знал, чем кончится этот разговор.",
            "Утром пришло письмо, которого ждали уже давно.",
    };
    QByteArray out =
            (book.author + QStringLiteral("\r\n") + book.title + QStringLiteral("\r\n\r\n")).toUtf8();
    const qint64 wanted = book.size.toLongLong();
    // A missing, invalid or non-positive size, or one above 8 MiB, gives 2048 bytes.
    const qint64 length = wanted > 0 && wanted <= 8 * 1024 * 1024 ? wanted : 2048;
    // Seeding from the ID gives a book the same text every time; the unsigned arithmetic wraps
    // around.
    quint32 seed = quint32(book.id) * 2654435761u;
    // Whole paragraphs are added, so the text may run past the length a little.
    while (out.size() < length) {
        seed = seed * 1103515245u + 12345u;
        out.append(kParagraphs[(seed >> 16) % (sizeof kParagraphs / sizeof *kParagraphs)]);
        out.append(' ');
        if ((seed >> 8) % 5 == 0)
            out.append("\r\n");
    }
    return out;
}
