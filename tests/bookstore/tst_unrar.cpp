// ExtractArchive on archives made by the tests' RAR writer.
#include "bookstore/unrar.h"
#include "rarwriter.h"
#include "testfiles.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Fields not set here keep RarEntry's defaults. Rows that need a special entry change the returned
// value, as with encrypted or declaredSize.
RarEntry file(const QString &name, const QByteArray &data)
{
    RarEntry e;
    e.name = name;
    e.data = data;
    return e;
}

RarEntry directory(const QString &name)
{
    RarEntry e;
    e.name = name;
    e.kind = RarEntry::Kind::Directory;
    return e;
}

using Files = QMap<QString, QByteArray>;

// Every file under dir (relative path -> content), sub-folders included.
Files filesUnder(const QString &dir)
{
    Files out;
    // Hidden and System widen the listing to dot files and broken symlinks, so leftovers of an
    // extraction do not escape the comparison.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A symlink is read through to its target's content. A broken one cannot be opened and is
        // left out of the map.
        if (f.open(QIODevice::ReadOnly))
            out.insert(QDir(dir).relativeFilePath(path), f.readAll());
    }
    return out;
}

constexpr qint32 kBookId = 1; // the book the archives under test belong to
const QString kTempName = QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp");
// The book's own names: the one the download asks for and the one its file is installed under.
const QStringList kOwnNames{kTempName, QStringLiteral("Mine.[1].txt")};

} // namespace

class TestUnrar : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole class, so init() has to empty the destination before each data
    // row. Other files put beside it stay until the class is done.
    QTemporaryDir m_work; // holds the archive; the destination is a folder of its own inside
    QString m_dest;

    QString archivePath() const { return m_work.filePath(QStringLiteral("book.rar")); }

    qint16 extract(const QByteArray &archive, const QString &password = {}, QString *writeError = nullptr)
    {
        if (!writeFile(archivePath(), archive))
            return -100;
        return unrar::ExtractArchive(archivePath(), m_dest + QLatin1Char('/'), password, kBookId, kOwnNames,
                                     writeError);
    }

private slots:
    void init()
    {
        QVERIFY(m_work.isValid());
        m_dest = m_work.filePath(QStringLiteral("dest"));
        // Files of the row before would otherwise be found by filesUnder() and spoil the
        // comparison.
        QDir(m_dest).removeRecursively();
        QVERIFY(QDir().mkpath(m_dest));
    }

    void extract_data()
    {
        QTest::addColumn<QList<RarEntry>>("entries");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("count");
        QTest::addColumn<Files>("files");

        QTest::newRow("one entry") << QList<RarEntry>{file(kTempName, "text of the book\r\n")} << QString()
                                   << 1 << Files{{kTempName, "text of the book\r\n"}};
        QTest::newRow("several entries")
                << QList<RarEntry>{file(QStringLiteral("a.txt"), "A"), file(QStringLiteral("b.txt"), "BB"),
                                   file(QStringLiteral("c.txt"), "CCC")}
                << QString() << 3 << Files{{"a.txt", "A"}, {"b.txt", "BB"}, {"c.txt", "CCC"}};
        // An entry without data still counts and leaves an empty file.
        QTest::newRow("empty entry") << QList<RarEntry>{file(QStringLiteral("empty.txt"), QByteArray())}
                                     << QString() << 1 << Files{{"empty.txt", QByteArray()}};
        QTest::newRow("cyrillic name")
                << QList<RarEntry>{file(QStringLiteral("Гоголь Н. - Нос.[1].txt"), "nose")} << QString() << 1
                << Files{{QStringLiteral("Гоголь Н. - Нос.[1].txt"), "nose"}};
        // Neither the folder nor the file inside it is written: extraction is flat, and just
        // top.txt counts.
        QTest::newRow("sub-folder entry skipped")
                << QList<RarEntry>{directory(QStringLiteral("sub")),
                                   file(QStringLiteral("sub/inner.txt"), "in"),
                                   file(QStringLiteral("top.txt"), "top")}
                << QString() << 1 << Files{{"top.txt", "top"}};
        // Names with a slash, backslash or drive colon, and the name of the parent folder, are
        // passed over one by one. The last entry shows that the extraction goes on after them.
        QTest::newRow("unsafe names skipped") << QList<RarEntry>{file(QStringLiteral("../x"), "up"),
                                                                 file(QStringLiteral("a/b"), "slash"),
                                                                 file(QStringLiteral("a\\b"), "backslash"),
                                                                 file(QStringLiteral("C:x"), "drive"),
                                                                 file(QStringLiteral(".."), "dots"),
                                                                 file(QStringLiteral("/abs"), "root"),
                                                                 file(QStringLiteral("ok.txt"), "ok")}
                                              << QString() << 1 << Files{{"ok.txt", "ok"}};
        // No password is given, so the locked entry cannot be read. It must not stop the entry
        // behind it.
        RarEntry locked = file(QStringLiteral("locked.txt"), "secret");
        locked.encrypted = true;
        QTest::newRow("encrypted entry skipped")
                << QList<RarEntry>{locked, file(QStringLiteral("open.txt"), "open")} << QString() << 1
                << Files{{"open.txt", "open"}};
        RarEntry link;
        link.name = QStringLiteral("link.txt");
        link.kind = RarEntry::Kind::Symlink;
        link.data = "/etc/passwd";
        QTest::newRow("symlink entry skipped") << QList<RarEntry>{link} << QString() << 0 << Files{};
        // The entry holds 10 bytes but declares 4000. What was written of it has to be removed, so
        // neither the count nor the folder shows it.
        RarEntry shortEntry = file(QStringLiteral("short.txt"), "only ten b");
        shortEntry.declaredSize = 4000;
        QTest::newRow("entry shorter than declared: removed, not counted")
                << QList<RarEntry>{shortEntry} << QString() << 0 << Files{};
        // A password that is not needed does no harm: the plain entry comes out as usual.
        QTest::newRow("password on a plain archive")
                << QList<RarEntry>{file(QStringLiteral("p.txt"), "plain")} << QStringLiteral("secret") << 1
                << Files{{"p.txt", "plain"}};
        // A valid archive without entries gives 0, unlike the -1 for a file that is no archive.
        QTest::newRow("no entries") << QList<RarEntry>{} << QString() << 0 << Files{};
        // The two [2] entries belong to another book; the second shows that the case of the
        // extension makes no difference. The [1] entry and the name without a number are written,
        // which gives 2.
        QTest::newRow("another book's file skipped, the own one written")
                << QList<RarEntry>{file(QStringLiteral("Other - Planted.[2].txt"), "planted"),
                                   file(QStringLiteral("Other - Planted.[2].TXT"), "planted"),
                                   file(QStringLiteral("Mine.[1].txt"), "mine"), file(kTempName, "book")}
                << QString() << 2 << Files{{"Mine.[1].txt", "mine"}, {kTempName, "book"}};
        QList<RarEntry> flood;
        Files first64;
        for (int i = 1; i <= 100; ++i) {
            // Padded to three digits, so 7 becomes f007.txt and the map's sorted order is also the
            // order in the archive.
            const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            flood.append(file(name, name.toLatin1()));
            // The expected files follow MaxEntriesWritten while the expected count is the literal
            // 64, so a change of the limit has to be made here as well.
            if (i <= unrar::MaxEntriesWritten)
                first64.insert(name, name.toLatin1());
        }
        QTest::newRow("100 entries: the first 64 written") << flood << QString() << 64 << first64;
    }

    void extract()
    {
        QFETCH(QList<RarEntry>, entries);
        QFETCH(QString, password);
        QFETCH(int, count);
        QFETCH(Files, files);

        QCOMPARE(int(extract(makeRar(entries), password)), count);
        QCOMPARE(filesUnder(m_dest), files);
        // Nothing lands beside the destination either.
        QCOMPARE(QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("book.rar"), QStringLiteral("dest")}));
    }

    void notAnArchive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>Not found</body></html>\n");
        QTest::newRow("empty file") << QByteArray();
    }

    void notAnArchive()
    {
        QFETCH(QByteArray, bytes);
        const qint16 r = extract(bytes);
        // An error page saved in place of a book, or an empty download, must be told apart from an
        // archive with nothing to extract.
        QCOMPARE(int(r), -1);
        QVERIFY(filesUnder(m_dest).isEmpty());
    }

    void missingArchive_isMinusOne()
    {
        QCOMPARE(int(unrar::ExtractArchive(m_work.filePath(QStringLiteral("nothing.rar")),
                                           m_dest + QLatin1Char('/'), QString(), kBookId)),
                 -1);
    }

    // An archive cut anywhere gives no false success: only the entries that came through whole
    // are counted and left on disk.
    void truncatedArchive_data()
    {
        QTest::addColumn<int>("keep"); // bytes kept; negative = counted from the end
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("files");
        // Layout: marker 7, main header 13, then "first.txt" (32 + 9 header, 4000 data) and
        // "second.txt" (32 + 10 header, 4000 data), end block 7.
        QTest::newRow("marker only") << 7 << 0 << QStringList{};
        // 15 bytes are the marker's 7 and 8 of the main header's 13.
        QTest::newRow("inside the main header") << 15 << 0 << QStringList{};
        // 40 bytes are the 20 before the first entry and 20 of its 41 header bytes.
        QTest::newRow("inside the first header") << 40 << 0 << QStringList{};
        // 20 + 41 reaches the start of the first entry's data, and 2000 more is half of it. The
        // half-written file must not stay.
        QTest::newRow("inside the first entry's data") << 20 + 41 + 2000 << 0 << QStringList{};
        // Cuts off the end block's 7 bytes and the last 2000 of the second entry's data, so the
        // first entry is whole and the second is not.
        QTest::newRow("inside the second entry's data") << -2007 << 1 << QStringList{"first.txt"};
        // The entries are complete, so a missing end block does not lower the count.
        QTest::newRow("without the end block") << -7 << 2 << QStringList{"first.txt", "second.txt"};
    }

    void truncatedArchive()
    {
        QFETCH(int, keep);
        QFETCH(int, count);
        QFETCH(QStringList, files);
        const QByteArray full = makeRar({file(QStringLiteral("first.txt"), QByteArray(4000, 'a')),
                                         file(QStringLiteral("second.txt"), QByteArray(4000, 'b'))});
        // A negative keep is added to the size: -7 on the 8110 bytes of this archive keeps 8103.
        const qint16 r = extract(full.left(keep >= 0 ? keep : full.size() + keep));
        QCOMPARE(int(r), count);
        // QMap gives its keys in ascending order, so the expected names have to be listed
        // alphabetically.
        QCOMPARE(filesUnder(m_dest).keys(), files);
    }

    // Nothing of the user's is replaced: a plain file, a hard link, a symlink or a folder under an
    // entry's name stays as it was, and no link is followed or written through.
    void existingNames_leftAlone()
    {
        const QString outside = m_work.filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, "outside"));
        QVERIFY(QFile::link(outside, m_dest + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(m_work.filePath(QStringLiteral("nowhere")),
                            m_dest + QStringLiteral("/dangling.txt")));
        QVERIFY(QDir().mkpath(m_dest + QStringLiteral("/folder.txt")));
        QVERIFY(writeFile(m_dest + QStringLiteral("/mine.txt"), "mine, and longer than the entry"));
        const QString hardLinked = m_work.filePath(QStringLiteral("hardlinked.txt"));
        QVERIFY(writeFile(hardLinked, "shared"));
        QVERIFY(::link(QFile::encodeName(hardLinked).constData(),
                       QFile::encodeName(m_dest + QStringLiteral("/shared.txt")).constData())
                == 0);

        const qint16 r = extract(makeRar(
                {file(QStringLiteral("link.txt"), "evil"), file(QStringLiteral("dangling.txt"), "evil"),
                 file(QStringLiteral("folder.txt"), "evil"), file(QStringLiteral("mine.txt"), "theirs"),
                 file(QStringLiteral("shared.txt"), "new shared"), file(QStringLiteral("new.txt"), "new")}));
        QCOMPARE(int(r), 1);
        for (const QString &untouched : {outside, hardLinked}) {
            QFile f(untouched);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), untouched == outside ? QByteArray("outside") : QByteArray("shared"));
        }
        QVERIFY(!QFileInfo::exists(m_work.filePath(QStringLiteral("nowhere"))));
        QCOMPARE(QFileInfo(m_dest + QStringLiteral("/link.txt")).symLinkTarget(), outside);
        QVERIFY(QFileInfo(m_dest + QStringLiteral("/dangling.txt")).isSymLink());
        QVERIFY(QFileInfo(m_dest + QStringLiteral("/folder.txt")).isDir());
        const Files files = filesUnder(m_dest);
        QCOMPARE(files,
                 (Files{{"link.txt", "outside"},
                        {"mine.txt", "mine, and longer than the entry"},
                        {"shared.txt", "shared"},
                        {"new.txt", "new"}}));
    }

    // Which names an archive may write into the folder: new names, and the book's own names even
    // over a file; never a name already taken nor one of the program's own files, whether there
    // or not; control characters become "_".
    void entryNames_data()
    {
        QTest::addColumn<QString>("existing"); // a file of the user's put there first, or empty
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("writtenAs"); // where the entry lands, or empty: not written

        const QString none;
        QTest::newRow("a new name") << none << "new.txt"
                                    << "new.txt";
        QTest::newRow("the user's file of that name") << "notes.txt"
                                                      << "notes.txt" << none;
        QTest::newRow("the export's readme") << "readme.txt"
                                             << "readme.txt" << none;
        QTest::newRow("the collection") << "LHA.ADT"
                                        << "LHA.ADT" << none;
        QTest::newRow("no collection planted") << none << "LHA.ADT" << none;
        QTest::newRow("no collection planted, other case") << none << "lha.adt" << none;
        QTest::newRow("no readme planted") << none << "README.TXT" << none;
        QTest::newRow("no partial collection planted") << none << "LHA.ADT.aB12cd.part" << none;
        QTest::newRow("no list or temporary file planted")
                << none << "doradozuduzo00000000000000000000000000000000.tmp" << none;
        QTest::newRow("the name asked for replaces a file") << kTempName << kTempName << kTempName;
        QTest::newRow("the book's own file replaces a file") << "Mine.[1].txt"
                                                             << "Mine.[1].txt"
                                                             << "Mine.[1].txt";
        QTest::newRow("control characters cleaned") << none
                                                    << "a\x01"
                                                       "b\nc\x1b"
                                                       ".txt"
                                                    << "a_b_c_.txt";
        QTest::newRow("control characters cleaned, name taken") << "a_b.txt"
                                                                << "a\tb.txt" << none;
    }

    void entryNames()
    {
        QFETCH(QString, existing);
        QFETCH(QString, entry);
        QFETCH(QString, writtenAs);
        Files expected;
        if (!existing.isEmpty()) {
            QVERIFY(writeFile(m_dest + QLatin1Char('/') + existing, "the user's"));
            expected.insert(existing, "the user's");
        }
        if (!writtenAs.isEmpty())
            expected.insert(writtenAs, "from the archive");

        QString writeError;
        const qint16 r = extract(makeRar({file(entry, "from the archive")}), QString(), &writeError);

        QCOMPARE(int(r), writtenAs.isEmpty() ? 0 : 1);
        QCOMPARE(filesUnder(m_dest), expected);
        // Nothing written: the user is told why, not that the data were damaged.
        if (writtenAs.isEmpty())
            QVERIFY2(writeError.contains(QStringLiteral("из архива не записан")), qPrintable(writeError));
        else
            QCOMPARE(writeError, QString());
    }
};

QTEST_GUILESS_MAIN(TestUnrar)
#include "tst_unrar.moc"
