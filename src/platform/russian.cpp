#include "platform/russian.h"
#include "platform/casefold.h"

namespace platform {

QLocale displayLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Russian ? system : QLocale(QLocale::Russian, QLocale::Russia);
}

namespace {

// Case folded as every comparison of the program folds; with yoAsE, ё counts as е. Cyrillic
// а..я stand in alphabetical order in Unicode apart from ё, so the code decides the rest.
char32_t folded(QChar c, bool yoAsE)
{
    return foldCase(c.unicode(), yoAsE);
}

int compareFolded(const QString &a, const QString &b, bool yoAsE)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t x = folded(a.at(i), yoAsE);
        const char32_t y = folded(b.at(i), yoAsE);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

int compareForLists(const QString &a, const QString &b)
{
    const int primary = compareFolded(a, b, true);
    return primary != 0 ? primary : compareFolded(a, b, false);
}

} // namespace platform
