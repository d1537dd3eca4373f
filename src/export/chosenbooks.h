#pragma once
#include <QString>
#include <QVector>

// The chosen books as the export list shows them.
namespace modTools {

struct ChosenBook {
    qint32 id = 0;
    QString author;
    QString title;
    QString number; // "" for 0, "07" for 7, "12" for 12
    QString series;
    QString size;
};

// The catalog rows of the books in a selection list (decimal IDs separated by spaces), in the
// engine's order, at most MaxSearchRows of them. IDs the catalog does not hold give no row.
// Errors of the catalog rise as AppError.
QVector<ChosenBook> QueryChosenBooks(const QString &selection);

} // namespace modTools
