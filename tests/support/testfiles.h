#pragma once
#include <QByteArray>
#include <QString>

// Whole files as bytes, for the tests' own fixtures and checks.

// The file's bytes; a file that cannot be read gives "<unreadable PATH>", so that it never
// passes for an empty file, nor for another file that cannot be read either.
QByteArray readFile(const QString &path);

// Writes the bytes over the file (made if missing); false when it could not be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);
