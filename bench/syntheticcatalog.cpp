#include "syntheticcatalog.h"
#include "catalog/catalogschema.h"
#include "catalog/statement.h"
#include "splitmix.h"
#include "syntheticbooks.h"
#include <QDate>
#include <sqlite3.h>

namespace {

using modTools::Statement;

// The engine's errors are raised as AppError.
bool fill(sqlite3 *db, const SyntheticCatalogOptions &o)
{
    SyntheticBooks books(o.seed, o.books);
    Rng rng(o.seed ^ 0x5DEECE66Dull);
    const qint64 from = QDateTime(QDate(2003, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();

    Statement st(db, "insert into b(n, a, t, s, p, d, z) values (?, ?, ?, ?, ?, ?, ?)", "syntheticCatalog");
    qint64 n = 0;
    for (int i = 0; i < o.books; ++i) {
        n += 1 + (rng.chance(0.1) ? rng.below(5) : 0); // IDs with gaps, as deletions leave
        const SyntheticBook b = books.next();
        // Older IDs tend to have older records; updates scatter them.
        const double age = double(i) / o.books;
        double when = age + (rng.uniform() - 0.5) * 0.3;
        if (when < 0 || when > 1)
            when = age;
        st.bindInt(1, n);
        st.bindText(2, b.author);
        st.bindText(3, b.title);
        st.bindText(4, b.series);
        st.bindInt(5, b.number);
        st.bindInt(6, from + qint64(when * double(to - from)));
        st.bindInt(7, b.size);
        st.run();
    }
    return true;
}

} // namespace

bool generateSyntheticCatalog(const QString &path, const SyntheticCatalogOptions &options, QString *error)
{
    return createCatalogFile(path, error, [&](sqlite3 *db, QString *) { return fill(db, options); });
}
