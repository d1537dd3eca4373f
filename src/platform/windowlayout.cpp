#include "platform/windowlayout.h"
#include "platform/context.h"
#include "platform/settings.h"
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace platform {

namespace {

const QString kLayout = QStringLiteral("Layout");

QString key(const QString &name, const char *what)
{
    return name + QLatin1String(what);
}

QList<int> numbers(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok)
            return {};
        out << n;
    }
    return out;
}

QString text(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

} // namespace

bool rememberLayout()
{
    return context().rememberLayout;
}

void saveWindowLayout(const QString &name, const QWidget *window, const QHeaderView *header,
                      const ColumnSort &sort)
{
    if (!rememberLayout())
        return;
    const QRect r =
            window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    SaveSetting(kLayout, key(name, "Place"), text({r.x(), r.y(), r.width(), r.height()}));
    SaveSetting(kLayout, key(name, "Maximized"),
                window->isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!header)
        return;
    QList<int> widths;
    for (int c = 0; c < header->count(); ++c)
        widths << header->sectionSize(c);
    SaveSetting(kLayout, key(name, "Columns"), text(widths));
    SaveSetting(kLayout, key(name, "Sort"),
                sort.isSorted() ? text({sort.column(), sort.order() == Qt::AscendingOrder ? 0 : 1})
                                : QString());
}

QRect keptOnScreen(const QRect &wanted)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(wanted);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return wanted;
    const QRect room = best->availableGeometry();
    QRect r(wanted.topLeft(), wanted.size().boundedTo(room.size()));
    r.moveLeft(qBound(room.left(), r.left(), room.right() - r.width() + 1));
    r.moveTop(qBound(room.top(), r.top(), room.bottom() - r.height() + 1));
    return r;
}

bool restoreWindowPlace(const QString &name, QWidget *window)
{
    if (!rememberLayout())
        return false;
    const QList<int> place = numbers(GetSetting(kLayout, key(name, "Place")));
    if (place.size() != 4 || place[2] <= 0 || place[3] <= 0)
        return false;
    window->setGeometry(keptOnScreen(QRect(place[0], place[1], place[2], place[3])));
    if (GetSetting(kLayout, key(name, "Maximized")) == QLatin1String("1"))
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void restoreListLayout(const QString &name, QHeaderView *header, ColumnSort &sort,
                       const ColumnSort::Sorter &sorter)
{
    if (!rememberLayout())
        return;
    const QList<int> widths = numbers(GetSetting(kLayout, key(name, "Columns")));
    if (widths.size() == header->count())
        for (int c = 0; c < widths.size(); ++c)
            if (widths[c] > 0 && widths[c] < 100000)
                header->resizeSection(c, widths[c]);
    restoreListSort(name, header, sort, sorter);
}

void restoreListSort(const QString &name, QHeaderView *header, ColumnSort &sort,
                     const ColumnSort::Sorter &sorter)
{
    if (!rememberLayout())
        return;
    const QList<int> saved = numbers(GetSetting(kLayout, key(name, "Sort")));
    if (saved.size() == 2 && saved[0] >= 0 && saved[0] < header->count() && (saved[1] == 0 || saved[1] == 1))
        sort.restore(header, saved[0], saved[1] == 0 ? Qt::AscendingOrder : Qt::DescendingOrder, sorter);
}

} // namespace platform
