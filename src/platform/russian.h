#pragma once
#include <QLocale>
#include <QString>

// Russian conventions for what the windows show, whatever language the system runs in.
namespace platform {

// The system's locale when its language is Russian, otherwise Russian (Russia): dates as
// 01.01.1970, times as 00:00:00, month names in Russian.
QLocale displayLocale();

// The one order of both book lists: Russian alphabetical order with letter case ignored and Ё
// taken as Е ("Егоров", "Ёжиков", "Жуков"); Latin letters, digits and signs before Cyrillic, by
// their code. Texts equal in that order are told apart by Ё after Е, then not at all.
// Negative, zero or positive, as for a sort.
int compareForLists(const QString &a, const QString &b);

} // namespace platform
