#include "platform/russian.h"
#include "text/casefold.h"

namespace platform {

QLocale displayLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Russian ? system : QLocale(QLocale::Russian, QLocale::Russia);
}

namespace {

// The character at i (a surrogate pair as one), moving i past it; case folded as every
// comparison of the program folds; with yoAsE, ё counts as е. Cyrillic а..я stand in
// alphabetical order in Unicode apart from ё, so the code decides the rest.
char32_t nextFolded(const QString &s, qsizetype &i, bool yoAsE)
{
    char32_t c = s.at(i++).unicode();
    if (QChar::isHighSurrogate(c) && i < s.size() && s.at(i).isLowSurrogate())
        c = QChar::surrogateToUcs4(char16_t(c), s.at(i++).unicode());
    return foldCase(c, yoAsE);
}

int compareFolded(const QString &a, const QString &b, bool yoAsE)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextFolded(a, i, yoAsE);
        const char32_t y = nextFolded(b, j, yoAsE);
        if (x != y)
            return x < y ? -1 : 1;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    return aLeft == bLeft ? 0 : (bLeft ? -1 : 1);
}

} // namespace

int compareForLists(const QString &a, const QString &b)
{
    const int primary = compareFolded(a, b, true);
    return primary != 0 ? primary : compareFolded(a, b, false);
}

} // namespace platform
