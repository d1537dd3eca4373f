#pragma once
#include <QString>
#include <QVariant>
#include <QVector>

// One row of table b for a test catalog; a null QVariant writes null.
struct FixtureBook {
    qint32 n = 0;
    QVariant a;
    QVariant t;
    QVariant s;
    qint64 p = 0;
    qint64 d = 0;
    qint64 z = 0;
};

// Makes a real catalog file at path (the project's own schema) and inserts the rows. False
// with *error on failure.
bool makeCatalog(const QString &path, const QVector<FixtureBook> &books, QString *error = nullptr);

// Two books whose titles sort in another order than their IDs (2 "Капитанская дочка",
// 5 "Бесы"), for window tests that need rows and no more.
QVector<FixtureBook> sortedApartBooks();

// Appends rows to an existing catalog file.
bool insertBooks(const QString &path, const QVector<FixtureBook> &books, QString *error = nullptr);

// Changes the catalog as another program does (the engine's own shell, a script): sql through a
// plain connection of the engine, not through the program's writer. With throughACopy the change
// goes to a copy of the file that then takes its place, with the original's size and
// modification time (an older copy put back, another tool's result moved in). False with *error.
bool changeAsAnotherProgram(const QString &path, const QString &sql, bool throughACopy = false,
                            QString *error = nullptr);
