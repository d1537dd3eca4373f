// Book file names: the input is a book ID (four bytes) and the author and title (UTF-8, split at
// the first zero byte). SafeFileName and BookFileName must give one name inside the BOOKS
// folder: no path separator, none of the other characters the old file systems refuse, never
// "." or ".."; BookFileName ends ".[ID].txt", and a file made under that name is the one
// FindBookFile finds for the ID.
#include "bookfiles/bookfiles.h"
#include "fuzzharness.h"
#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

QString booksDir()
{
    static const QString dir = [] {
        const QString d = fuzz::workDir() + QStringLiteral("/BOOKS");
        QDir().mkpath(d);
        modTools::SetBooksDirOverride(d);
        return d;
    }();
    return dir;
}

// What is wrong with a name, or nothing.
QString fault(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("a folder's own name");
    for (const QChar c : name) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("character '%1'").arg(c);
    }
    return QString();
}

bool hasControlCharacter(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QByteArray encode(qint32 id, const QByteArray &author, const QByteArray &title)
{
    QByteArray out(4, '\0');
    qToLittleEndian(id, out.data());
    return out + author + '\0' + title;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    return {
            encode(17, "Пушкин Александр Сергеевич", "Капитанская дочка"),
            encode(-5, "  A/B\\C  ", " <?> \"*\" : | "),
            encode(0, "..", ""),
            encode(2147483647, "", ".."),
            encode(3, "a\nb\x1b", "\t\r\x7f"),
            encode(-2147483647 - 1, "Ёж+Ёлка", "\xf0\x9f\x93\x96 книга"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString dir = booksDir();
    if (size < 4 || size > 4096)
        return 0;
    const qint32 id = qFromLittleEndian<qint32>(data);
    const QByteArray rest(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4));
    const qsizetype zero = rest.indexOf('\0');
    const QString author = QString::fromUtf8(zero < 0 ? rest : rest.left(zero));
    const QString title = zero < 0 ? QString() : QString::fromUtf8(rest.mid(zero + 1));

    for (const QString &raw : {author, title}) {
        const QString safe = modTools::SafeFileName(raw);
        FUZZ_CHECK(fault(safe).isEmpty(),
                   QStringLiteral("SafeFileName(\"%1\") = \"%2\": %3").arg(raw, safe, fault(safe)));
    }
    const QString name = modTools::BookFileName(id, author, title);
    FUZZ_CHECK(fault(name).isEmpty(), QStringLiteral("BookFileName = \"%1\": %2").arg(name, fault(name)));
    const QString ending = QStringLiteral(".[%1].txt").arg(id);
    FUZZ_CHECK(name.endsWith(ending),
               QStringLiteral("BookFileName = \"%1\" without \"%2\"").arg(name, ending));

    FUZZ_CHECK(!hasControlCharacter(name),
               QStringLiteral("BookFileName = \"%1\" has a control character").arg(name));
    FUZZ_CHECK(QFile::encodeName(name).size() <= modTools::MaxFileNameBytes,
               QStringLiteral("BookFileName = \"%1\" is longer than one name may be").arg(name));

    // Every name is stored and found again by its ID.
    {
        QFile file(dir + QLatin1Char('/') + name);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly),
                   QStringLiteral("\"%1\": %2").arg(name, file.errorString()));
        file.close();
        const QString found = modTools::FindBookFile(id);
        file.remove();
        FUZZ_CHECK(found == name,
                   QStringLiteral("stored \"%1\", found \"%2\" for %3").arg(name, found).arg(id));
        FUZZ_CHECK(QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                   QStringLiteral("\"%1\" left something else in the folder").arg(name));
    }
    return 0;
}
