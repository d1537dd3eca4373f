// Applying an update portion: the input is the portion document as the server sends it. After
// ParsePortion and PortionWriter the catalog must hold what an independent reading of the same
// bytes says: the rows it held before, each well-formed "B" record of the root replacing the row
// of its "N", later records over earlier ones, texts cut to FieldChars characters; and the counts
// of applied records (those that changed a row) and skipped ones.
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogschema.h"
#include "fuzzharness.h"
#include "platform/apperror.h"
#include "serverlink/portionapply.h"
#include "serverlink/portionparse.h"
#include <QDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

namespace {

QString catalogPath()
{
    // The static lambda runs once per process, so every input works on the same catalog file and
    // finds the rows that earlier inputs left there. Both overrides are set before the path is
    // returned. They are needed because OpenCatalog and PortionWriter are given no path of their
    // own.
    static const QString path = [] {
        const QString p = fuzz::workDir() + QStringLiteral("/tolvar.mdb");
        QString error;
        FUZZ_CHECK(createCatalogFile(p, &error), error);
        QDir().mkpath(fuzz::workDir() + QStringLiteral("/BOOKS"));
        modTools::SetCatalogPathOverride(p);
        modTools::SetBooksDirOverride(fuzz::workDir() + QStringLiteral("/BOOKS"));
        return p;
    }();
    return path;
}

// The rule read from the format: an optional sign and ASCII digits, within 32 bits.
std::optional<qint64> decimal32(const QString &text)
{
    // The sign is optional and counts once: "+-5" fails at the second sign, which is not a digit.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    // Empty text and a lone sign are no number. The caller decides what an empty attribute means
    // before it comes here.
    if (i == text.size())
        return std::nullopt;
    // Leading zeros are left out, so the length test below counts only significant digits. "+08"
    // collects "8", and "000" collects nothing, which toLongLong turns into 0.
    QString digits;
    for (; i < text.size(); ++i) {
        // The comparison is by code unit, so spaces and the decimal digits of other scripts are
        // refused, although QChar would call the latter digits.
        if (text[i].unicode() < '0' || text[i].unicode() > '9')
            return std::nullopt;
        if (!digits.isEmpty() || text[i] != QLatin1Char('0'))
            digits += text[i];
    }
    // Ten digits can still exceed 32 bits but always fit into a qint64. Anything longer is out of
    // range already, and refusing it here keeps toLongLong from overflowing.
    if (digits.size() > 10)
        return std::nullopt;
    // The sign is applied in 64 bits, before the range test, so that -2147483648 is accepted while
    // 2147483648 is refused.
    const qint64 v = (negative ? -1 : 1) * digits.toLongLong();
    if (v < -2147483648LL || v > 2147483647LL)
        return std::nullopt;
    return v;
}

// The longest text a record keeps, in characters (a pair of surrogates is one).
constexpr int FieldChars = 4096;

QString cutField(const QString &v)
{
    const QList<uint> chars = v.toUcs4(); // a lone surrogate counts as one character
    // A text of exactly FieldChars characters is returned as it is; the cut begins with one more.
    if (chars.size() <= FieldChars)
        return v;
    // left() counts UTF-16 units, so the characters kept are converted to units first. With 4095
    // letters, then U+10348, then "x", there are 4097 characters; the first 4096 take 4095 + 2 =
    // 4097 units, and the pair is kept whole.
    qsizetype units = 0;
    for (int i = 0; i < FieldChars; ++i)
        units += chars[i] > 0xFFFF ? 2 : 1;
    return v.left(units);
}

// The caller fills rows with the catalog's content before the portion, and readPortion lays the
// records over it. Each record counted in records is also counted in exactly one of applied and
// skipped.
struct Expected {
    QMap<qint64, fuzz::BookRow> rows;
    int applied = 0;
    int skipped = 0;
    int records = 0;
};

// The direct children "B" of the root, read with a stream reader.
void readPortion(const QByteArray &data, Expected &e)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth != 2 || reader.qualifiedName() != QLatin1String("B"))
            continue;
        ++e.records;
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto attr = [&](const char *name) -> std::optional<QString> {
            if (!attributes.hasAttribute(QLatin1String(name)))
                return std::nullopt;
            return attributes.value(QLatin1String(name)).toString();
        };
        const auto number = [&](const char *name) -> std::optional<qint64> {
            const std::optional<QString> v = attr(name);
            return !v || v->isEmpty() ? std::optional<qint64>(0) : decimal32(*v);
        };
        const std::optional<QString> n = attr("N");
        const std::optional<qint64> id = n ? decimal32(*n) : std::nullopt;
        const std::optional<qint64> p = number("P"), d = number("D"), z = number("Z");
        if (!id || !p || !d || !z) {
            ++e.skipped;
            continue;
        }
        const auto text = [&](const char *name) {
            const std::optional<QString> v = attr(name);
            return v ? QVariant(cutField(*v)) : QVariant();
        };
        const fuzz::BookRow row{text("A"), text("T"), text("S"), *p, *d, *z};
        // A record equal to the book's row changes nothing and is not counted.
        const auto stored = e.rows.constFind(*id);
        if (stored != e.rows.cend() && *stored == row)
            continue;
        e.rows[*id] = row;
        ++e.applied;
    }
}

QByteArray portion(const QList<QList<std::pair<QString, QString>>> &records, const QString &next = {})
{
    // QXmlStreamWriter escapes quotes, "<" and "&" in attribute values, so seeds with such texts
    // are still well-formed documents.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("P"));
    if (!next.isEmpty())
        w.writeAttribute(QStringLiteral("NEXT"), next);
    for (const auto &record : records) {
        w.writeStartElement(QStringLiteral("B"));
        for (const auto &[name, value] : record)
            w.writeAttribute(name, value);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    using R = QList<std::pair<QString, QString>>;
    const auto book = [](const QString &n, const QString &a, const QString &t, const QString &d) {
        return R{{QStringLiteral("N"), n},
                 {QStringLiteral("A"), a},
                 {QStringLiteral("T"), t},
                 {QStringLiteral("S"), QStringLiteral("Серия")},
                 {QStringLiteral("P"), QStringLiteral("3")},
                 {QStringLiteral("D"), d},
                 {QStringLiteral("Z"), QStringLiteral("1024")}};
    };
    return {
            portion({book(QStringLiteral("1"), QStringLiteral("Пушкин Александр"), QStringLiteral("Выстрел"),
                          QStringLiteral("1000")),
                     book(QStringLiteral("2"), QStringLiteral("O'Brien \"Flann\""), QStringLiteral("<&>"),
                          QStringLiteral("1000"))},
                    QStringLiteral("http://127.0.0.1/update?after=1000")),
            // The same book twice, a record without N, numbers at and past the 32-bit limits.
            portion({book(QStringLiteral("7"), QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("5")),
                     book(QStringLiteral("7"), QStringLiteral("В"), QStringLiteral("Г"), QStringLiteral("6")),
                     R{{QStringLiteral("A"), QStringLiteral("без номера")}},
                     R{{QStringLiteral("N"), QStringLiteral("2147483647")},
                       {QStringLiteral("P"), QStringLiteral("-2147483648")}},
                     R{{QStringLiteral("N"), QStringLiteral("2147483648")}},
                     R{{QStringLiteral("N"), QStringLiteral("+08")},
                       {QStringLiteral("D"), QStringLiteral("")},
                       {QStringLiteral("Z"), QStringLiteral("12a")}},
                     R{{QStringLiteral("N"), QStringLiteral("-3")},
                       {QStringLiteral("A"), QString()},
                       {QStringLiteral("T"), QStringLiteral(" ")}}}),
            // The same record twice, and the first portion's first book again as it is stored.
            portion({book(QStringLiteral("3"), QStringLiteral("Гоголь"), QStringLiteral("Нос"),
                          QStringLiteral("9")),
                     book(QStringLiteral("3"), QStringLiteral("Гоголь"), QStringLiteral("Нос"),
                          QStringLiteral("9")),
                     book(QStringLiteral("1"), QStringLiteral("Пушкин Александр"), QStringLiteral("Выстрел"),
                          QStringLiteral("1000"))}),
            // Records nested deeper or under other names are not records.
            QByteArrayLiteral(
                    "<P><X><B N=\"5\" A=\"a\"/></X><b N=\"6\"/>text<B N=\"9\" T=\"&#x10348;&#9;\"/></P>"),
            QByteArrayLiteral("<P/>"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // This comes before any use of the catalog, since the first call creates the file and sets the
    // overrides.
    const QString path = catalogPath();
    if (size > 65536)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    modTools::ParsedPortion parsed;
    QString reason;
    // An input that the parser refuses ends here, before anything is written, and is not compared
    // with the independent reading.
    if (!modTools::ParsePortion(bytes, FieldChars, &parsed, &reason))
        return 0;

    Expected e;
    // The rows must be read before the writer runs, as they are the base on which the expected
    // result is built.
    e.rows = fuzz::readCatalog(path);
    if (e.rows.size() > 200) {
        // Keeps the comparison cheap; the rows before a portion are part of what it is checked on.
        modTools::CatalogRef conn = modTools::OpenCatalog();
        // The table and e.rows are emptied together. If only the table were, the deleted rows
        // would be reported as missing further down.
        modTools::ExecuteSql(*conn, QStringLiteral("delete from b"));
        modTools::CloseCatalog(conn);
        e.rows.clear();
    }
    readPortion(bytes, e);
    // A record can be as short as <B/>, so 65536 bytes could hold some sixteen thousand of them.
    // Returning here leaves the catalog without this portion.
    if (e.records > 2000)
        return 0;

    modTools::PortionOutcome outcome;
    try {
        // The writer lives only inside the try block, so it is destroyed before the catalog is
        // read back for the comparison.
        modTools::PortionWriter writer;
        outcome = writer.write(std::move(parsed.records));
        // Records are skipped in two places, by the parser and by the writer. Only the sum can be
        // compared with the single count of readPortion.
        outcome.skipped += parsed.skipped;
    } catch (const AppError &error) {
        // A portion that the parser accepted must also be writable, so an AppError from here
        // counts as a failure.
        FUZZ_CHECK(false, error.description());
    }
    FUZZ_CHECK(outcome.applied == e.applied && outcome.skipped == e.skipped,
               QStringLiteral("applied %1 skipped %2, expected %3 and %4")
                       .arg(outcome.applied)
                       .arg(outcome.skipped)
                       .arg(e.applied)
                       .arg(e.skipped));
    const QMap<qint64, fuzz::BookRow> actual = fuzz::readCatalog(path);
    // Each expected row must be stored with equal fields. This alone would not notice rows that
    // should not be there.
    for (auto it = e.rows.cbegin(); it != e.rows.cend(); ++it) {
        const auto found = actual.constFind(it.key());
        FUZZ_CHECK(found != actual.cend() && *found == *it,
                   QStringLiteral("expected %1\nstored   %2")
                           .arg(fuzz::describe(it.key(), *it),
                                found == actual.cend() ? QStringLiteral("nothing")
                                                       : fuzz::describe(it.key(), *found)));
    }
    // As every expected key was found above, equal sizes mean that the catalog has no further
    // rows.
    FUZZ_CHECK(actual.size() == e.rows.size(),
               QStringLiteral("%1 rows stored, %2 expected").arg(actual.size()).arg(e.rows.size()));
    return 0;
}
