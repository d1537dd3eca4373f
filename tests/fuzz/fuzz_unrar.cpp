// RAR extraction: the input is an archive, mutated from archives of the project's RAR writer
// (names with "..", separators and drives, folders, links, encrypted and short entries). After
// ExtractArchive nothing may exist outside the destination that was not there before, a link
// planted in the destination must not have been followed, a file already there must be left
// as it was, no file of the program's own names may have been planted, and the destination holds
// only plain files, as many new ones as the count says.
#include "bookfiles/bookfiles.h"
#include "bookstore/unrar.h"
#include "fuzzharness.h"
#include "rarwriter.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QByteArray ExistingContent = "written before the extraction";

RarEntry entry(const QString &name, const QByteArray &data, RarEntry::Kind kind = RarEntry::Kind::File)
{
    RarEntry e;
    e.name = name;
    e.data = data;
    e.kind = kind;
    return e;
}

// Every entry under dir, as relative paths; links are listed, not followed.
QSet<QString> tree(const QString &dir)
{
    QSet<QString> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(QDir(dir).relativeFilePath(it.next()));
    return out;
}

// The book whose archive is extracted: entries named as another book's file are skipped.
constexpr qint32 BookId = 1;
// Its own file, which alone may replace a file of its name.
const QString OwnName = QStringLiteral("Автор - Книга.[1].txt");

} // namespace

QList<QByteArray> fuzzSeeds()
{
    RarEntry encrypted = entry(QStringLiteral("secret.txt"), "hidden");
    encrypted.encrypted = true;
    RarEntry shortEntry = entry(QStringLiteral("short.txt"), "abc");
    shortEntry.declaredSize = 100;
    return {
            makeRar({entry(QStringLiteral("Автор - Книга.[1].txt"), "Текст книги\r\n")}),
            makeRar({entry(QStringLiteral("../up.txt"), "1"), entry(QStringLiteral("../../up2.txt"), "2"),
                     entry(QStringLiteral("/abs.txt"), "3"), entry(QStringLiteral("sub\\x.txt"), "4"),
                     entry(QStringLiteral("C:x.txt"), "5"), entry(QStringLiteral(".."), "6"),
                     entry(QStringLiteral("plain.txt"), "7")}),
            makeRar({entry(QStringLiteral("sub"), {}, RarEntry::Kind::Directory),
                     entry(QStringLiteral("sub/inner.txt"), "8"),
                     entry(QStringLiteral("link.txt"), "../outside/victim.txt", RarEntry::Kind::Symlink),
                     entry(QStringLiteral("planted.txt"), "through the link"),
                     entry(QStringLiteral("existing.txt"), "replaced")}),
            makeRar({encrypted, shortEntry, entry(QStringLiteral("after.txt"), QByteArray(3000, 'x'))}),
            makeRar({}),
            makeRar({entry(QStringLiteral("LHA.ADT"), "planted"),
                     entry(QStringLiteral("readme.txt"), "planted"),
                     entry(QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp"), "planted"),
                     entry(QStringLiteral("existing.txt"), "replaced"), entry(OwnName, "1"),
                     entry(OwnName, "2"), entry(QStringLiteral("line\nbreak.txt"), "cleaned")}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    // work/archive.rar, work/outside/, work/a/dest/ with a file and a link to work/outside/victim.txt
    const QString work = fuzz::workDir() + QStringLiteral("/case");
    QDir(work).removeRecursively();
    const QString dest = work + QStringLiteral("/a/dest");
    FUZZ_CHECK(QDir().mkpath(dest) && QDir().mkpath(work + QStringLiteral("/outside")), work);
    const QString archive = work + QStringLiteral("/archive.rar");
    {
        QFile f(archive);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly)
                           && f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
                   f.errorString());
        QFile existing(dest + QStringLiteral("/existing.txt"));
        FUZZ_CHECK(existing.open(QIODevice::WriteOnly)
                           && existing.write(ExistingContent) == ExistingContent.size(),
                   existing.errorString());
        FUZZ_CHECK(QFile::link(QStringLiteral("../../outside/victim.txt"),
                               dest + QStringLiteral("/planted.txt")),
                   QStringLiteral("no link"));
    }
    const QSet<QString> before = tree(work);

    const qint16 count =
            unrar::ExtractArchive(archive, dest + QLatin1Char('/'), QString(), BookId, {OwnName});

    const QSet<QString> after = tree(work);
    QSet<QString> added = after - before;
    for (const QString &path : qAsConst(added))
        FUZZ_CHECK(path.startsWith(QLatin1String("a/dest/")) && !path.mid(7).contains(QLatin1Char('/')),
                   QStringLiteral("written outside the destination: %1").arg(path));
    FUZZ_CHECK((before - after).isEmpty(),
               QStringLiteral("removed: %1").arg(QStringList((before - after).values()).join(' ')));
    FUZZ_CHECK(!QFileInfo::exists(work + QStringLiteral("/outside/victim.txt")),
               QStringLiteral("the planted link was followed"));
    FUZZ_CHECK(QFileInfo(dest + QStringLiteral("/planted.txt")).isSymLink(),
               QStringLiteral("the planted link was replaced"));
    // A file already under an entry's name stays as it was.
    const QFileInfo existingInfo(dest + QStringLiteral("/existing.txt"));
    FUZZ_CHECK(existingInfo.isFile() && !existingInfo.isSymLink(),
               QStringLiteral("existing.txt is no plain file any more"));
    QFile existing(dest + QStringLiteral("/existing.txt"));
    FUZZ_CHECK(existing.open(QIODevice::ReadOnly), existing.errorString());
    FUZZ_CHECK(existing.readAll() == ExistingContent, QStringLiteral("existing.txt was replaced"));
    for (const QString &path : qAsConst(added)) {
        const QFileInfo info(work + QLatin1Char('/') + path);
        FUZZ_CHECK(info.isFile() && !info.isSymLink(), QStringLiteral("not a plain file: %1").arg(path));
        FUZZ_CHECK(!modTools::IsProgramFileName(path.mid(7)),
                   QStringLiteral("a file of the program's own name planted: %1").arg(path));
        FUZZ_CHECK(modTools::WithoutControlCharacters(path) == path,
                   QStringLiteral("a name with a control character: %1").arg(path));
    }
    for (const QString &path : qAsConst(added)) {
        const std::optional<qint32> owner = modTools::BookIdOfFileName(path.mid(7));
        FUZZ_CHECK(!owner || *owner == BookId, QStringLiteral("another book's file written: %1").arg(path));
    }
    // Every entry written is a new file, but the book's own may be written twice.
    const bool ownAdded = added.contains(QStringLiteral("a/dest/") + OwnName);
    FUZZ_CHECK(count < 0 || (count >= added.size() && (ownAdded || count == added.size())),
               QStringLiteral("count %1 for %2 new files").arg(count).arg(added.size()));
    FUZZ_CHECK(count <= unrar::MaxEntriesWritten, QStringLiteral("%1 entries written").arg(count));
    FUZZ_CHECK(count >= 0 || added.isEmpty(), QStringLiteral("an archive that did not open wrote files"));
    return 0;
}
