#include "session/selectionlist.h"
#include "platform/text.h"

QString g_sSelectedBooks;

namespace selection {

namespace {
// One space around the ID keeps 2 from matching inside 12.
QString padded(qint32 id)
{
    return QLatin1Char(' ') + QString::number(id) + QLatin1Char(' ');
}
} // namespace

bool contains(const QString &list, qint32 id)
{
    return (QLatin1Char(' ') + list + QLatin1Char(' ')).contains(padded(id));
}

void add(QString &list, qint32 id)
{
    if (!list.isEmpty())
        list += QLatin1Char(' ');
    list += QString::number(id);
}

void remove(QString &list, qint32 id)
{
    QString text = QLatin1Char(' ') + list + QLatin1Char(' ');
    text.replace(padded(id), QStringLiteral(" "));
    // Only spaces are trimmed, as the list holds nothing else between the IDs.
    list = platform::trimSpaces(text);
}

int count(const QString &list)
{
    if (list.isEmpty())
        return 0;
    return list.count(QLatin1Char(' ')) + 1;
}

} // namespace selection
