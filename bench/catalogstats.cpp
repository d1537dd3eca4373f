#include "catalogstats.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>
#include <vector>

namespace {

using modTools::Statement;

const char kSource[] = "describeCatalog";

// The value below which the share q of the sorted counts lies.
qint64 quantile(const std::vector<qint64> &sorted, double q)
{
    return sorted.empty() ? 0 : sorted[qMin(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

QString percent(qint64 part, qint64 whole)
{
    return QString::number(whole ? 100.0 * double(part) / double(whole) : 0, 'f', 2) + QStringLiteral(" %");
}

// Counts per group (author, series): how many groups, and how the counts spread.
QString groups(sqlite3 *db, const char *column, qint64 books)
{
    const QByteArray sql = QByteArray("select count(*) from b where ") + column + " is not null and " + column
            + " <> '' group by " + column;
    Statement st(db, sql.constData(), kSource);
    std::vector<qint64> counts;
    while (st.step())
        counts.push_back(sqlite3_column_int64(st.handle(), 0));
    std::sort(counts.begin(), counts.end());
    qint64 with = 0, ones = 0;
    for (const qint64 c : counts) {
        with += c;
        ones += c == 1;
    }
    qint64 top = 0; // books of the largest 1 % of groups
    for (size_t i = counts.size() - qMax<size_t>(1, counts.size() / 100); i < counts.size(); ++i)
        top += counts[i];
    return QStringLiteral("%1: on %2 of the books, %3 distinct (%4 of the books); books each: median %5, "
                          "90th %6, 99th %7, max %8; %9 of them with one book; the largest 1 % hold %10 "
                          "of their books")
            .arg(QLatin1String(column == QByteArray("a") ? "authors" : "series"), percent(with, books))
            .arg(counts.size())
            .arg(percent(qint64(counts.size()), books))
            .arg(quantile(counts, 0.5))
            .arg(quantile(counts, 0.9))
            .arg(quantile(counts, 0.99))
            .arg(counts.empty() ? 0 : counts.back())
            .arg(percent(ones, qint64(counts.size())), percent(top, with));
}

enum Scripts { Latin = 1, Greek = 2, Ukrainian = 4, Other = 8, Cyrillic = 16 };

int scriptsOf(const QString &s)
{
    int found = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (!c.isLetter())
            continue;
        if (u < 0x80)
            found |= Latin;
        else if (u >= 0x370 && u < 0x400)
            found |= Greek;
        else if (u == 0x456 || u == 0x406 || u == 0x457 || u == 0x407 || u == 0x454 || u == 0x404
                 || u == 0x491 || u == 0x490)
            found |= Ukrainian | Cyrillic;
        else if (u >= 0x400 && u < 0x530)
            found |= Cyrillic;
        else if (u >= 0xC0 && u < 0x250)
            found |= Latin;
        else
            found |= Other;
    }
    return found;
}

bool hasYo(const QString &s)
{
    return s.contains(QChar(0x451)) || s.contains(QChar(0x401));
}

} // namespace

QString describeCatalog(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(modTools::EngineFileName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        throw AppError(SQLITE_CANTOPEN, QString::fromLatin1(kSource), why);
    }
    struct Closer {
        sqlite3 *db;
        ~Closer() { sqlite3_close(db); }
    } closer{db};

    QStringList out;
    qint64 books = 0;
    {
        Statement st(db,
                     "select count(*), sum(length(cast(a as blob))), sum(length(cast(t as blob))),"
                     " sum(length(cast(s as blob))) from b",
                     kSource);
        st.step();
        books = sqlite3_column_int64(st.handle(), 0);
        out << QStringLiteral("books: %1; text bytes (UTF-8): authors %2 MB, titles %3 MB, series %4 MB")
                        .arg(books)
                        .arg(double(sqlite3_column_int64(st.handle(), 1)) / 1e6, 0, 'f', 1)
                        .arg(double(sqlite3_column_int64(st.handle(), 2)) / 1e6, 0, 'f', 1)
                        .arg(double(sqlite3_column_int64(st.handle(), 3)) / 1e6, 0, 'f', 1);
    }
    out << groups(db, "a", books) << groups(db, "s", books);

    // Title words, folded to lower case; the scripts, ё, digits and Roman numerals of each title.
    const QRegularExpression roman(QStringLiteral("^(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$"));
    const QRegularExpression separator(QStringLiteral("[^\\w]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, qint64> frequency;
    qint64 tokens = 0, early = 0, yo = 0, digits = 0, romans = 0, titleWords = 0;
    qint64 scripts[5] = {};
    const int scriptBits[5] = {Latin, Greek, Ukrainian, Other, Cyrillic};
    {
        Statement st(db, "select t from b order by n", kSource);
        qint64 row = 0;
        while (st.step()) {
            const QString t = st.columnText(0);
            const int found = scriptsOf(t);
            for (int k = 0; k < 5; ++k)
                scripts[k] += (found & scriptBits[k]) != 0;
            yo += hasYo(t);
            bool digit = false, isRoman = false;
            const QStringList parts = t.split(separator, Qt::SkipEmptyParts);
            titleWords += parts.size();
            for (const QString &w : parts) {
                digit = digit || w.at(0).isDigit();
                isRoman = isRoman || ((found & Cyrillic) && roman.match(w).hasMatch());
                if (w.at(0).isDigit())
                    continue;
                ++tokens;
                ++frequency[w.toLower()];
            }
            digits += digit;
            romans += isRoman;
            if (++row == 200000)
                early = frequency.size();
        }
    }
    std::vector<qint64> f;
    f.reserve(size_t(frequency.size()));
    for (auto it = frequency.cbegin(); it != frequency.cend(); ++it)
        f.push_back(it.value());
    std::sort(f.begin(), f.end(), std::greater<>());
    const auto topShare = [&](size_t k) {
        qint64 sum = 0;
        for (size_t i = 0; i < qMin(k, f.size()); ++i)
            sum += f[i];
        return percent(sum, tokens);
    };
    // The slope of log frequency over log rank, ranks 10 to 10,000.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int points = 0;
    for (size_t r = 10; r < qMin<size_t>(10000, f.size()); ++r, ++points) {
        const double x = std::log(double(r + 1)), y = std::log(double(f[r]));
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = points > 1 ? (points * sxy - sx * sy) / (points * sxx - sx * sx) : 0;
    out << QStringLiteral("title words: %1 a title on average; %2 word tokens (numbers aside), %3 distinct "
                          "(%4 in the first 200,000 titles); the most common word %5, the 10 most common "
                          "%6, 100: %7, 1,000: %8; Zipf exponent (ranks 10-10,000) %9")
                    .arg(double(titleWords) / double(qMax<qint64>(1, books)), 0, 'f', 2)
                    .arg(tokens)
                    .arg(frequency.size())
                    .arg(early ? early : frequency.size())
                    .arg(topShare(1), topShare(10), topShare(100), topShare(1000))
                    .arg(-slope, 0, 'f', 2);
    out << QStringLiteral("titles: with ё %1, with digits %2, with Roman numerals %3; letters of scripts: "
                          "Cyrillic %4, Latin %5, Ukrainian і ї є ґ %6, Greek %7, other %8")
                    .arg(percent(yo, books), percent(digits, books), percent(romans, books),
                         percent(scripts[4], books), percent(scripts[0], books), percent(scripts[2], books),
                         percent(scripts[1], books), percent(scripts[3], books));

    // Authors as distinct names.
    {
        Statement st(db, "select distinct a from b where a is not null", kSource);
        qint64 names = 0, yoNames = 0, s[5] = {};
        while (st.step()) {
            const QString a = st.columnText(0);
            ++names;
            yoNames += hasYo(a);
            const int found = scriptsOf(a);
            for (int k = 0; k < 5; ++k)
                s[k] += (found & scriptBits[k]) != 0;
        }
        out << QStringLiteral(
                       "author names: with ё %1; letters of scripts: Cyrillic %2, Latin %3, Ukrainian %4, "
                       "Greek %5, other %6")
                        .arg(percent(yoNames, names), percent(s[4], names), percent(s[0], names),
                             percent(s[2], names), percent(s[1], names), percent(s[3], names));
    }
    return out.join(QLatin1Char('\n'));
}
