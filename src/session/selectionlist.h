#pragma once
#include <QString>

// The books the user has chosen: decimal IDs separated by single spaces, in the order chosen.
extern QString g_sSelectedBooks;

namespace selection {
bool contains(const QString &list, qint32 id);
void add(QString &list, qint32 id);
void remove(QString &list, qint32 id);
int count(const QString &list);
} // namespace selection
