// The RAR writer's archives as libarchive reads them.
#include "rarwriter.h"

#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>

namespace {

struct ReadEntry {
    QString name;
    int type = 0;
    qint64 declaredSize = -1;
    QByteArray data;
    QString symlink;
    bool encrypted = false;
};

struct ReadResult {
    bool opened = false;
    bool cleanEnd = false; // the reader reached the end block without an error
    QList<ReadEntry> entries;
};

ReadResult readBack(const QByteArray &archiveBytes)
{
    ReadResult result;
    archive *a = archive_read_new();
    archive_read_support_format_rar(a);
    if (archive_read_open_memory(a, archiveBytes.constData(), size_t(archiveBytes.size())) != ARCHIVE_OK) {
        archive_read_free(a);
        return result;
    }
    result.opened = true;
    archive_entry *entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        ReadEntry e;
        e.name = QString::fromWCharArray(archive_entry_pathname_w(entry));
        e.type = int(archive_entry_filetype(entry));
        e.declaredSize = archive_entry_size(entry);
        e.encrypted = archive_entry_is_data_encrypted(entry);
        if (const wchar_t *link = archive_entry_symlink_w(entry))
            e.symlink = QString::fromWCharArray(link);
        if (!e.encrypted) {
            char buffer[4096];
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                e.data.append(buffer, int(n));
        }
        result.entries.append(e);
    }
    result.cleanEnd = r == ARCHIVE_EOF;
    archive_read_free(a);
    return result;
}

RarEntry file(const QString &name, const QByteArray &data)
{
    RarEntry e;
    e.name = name;
    e.data = data;
    return e;
}

} // namespace

class TestRarWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Names outside ASCII decode only under a UTF-8 locale.
        std::setlocale(LC_ALL, "");
    }

    void severalEntries_readBackIdentical()
    {
        QByteArray big;
        for (int i = 0; i < 100000; ++i)
            big.append(char(i * 7 + i / 256));
        const QList<RarEntry> entries = {
                file(QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp"), "first book\r\n"),
                file(QStringLiteral("Толстой Лев - Война и мир.[17].txt"),
                     QStringLiteral("Глава I").toUtf8()),
                file(QStringLiteral("empty.txt"), QByteArray()),
                file(QStringLiteral("binary.bin"), big),
        };
        const ReadResult r = readBack(makeRar(entries));
        QVERIFY(r.opened);
        QVERIFY(r.cleanEnd);
        QCOMPARE(r.entries.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(r.entries.at(i).name, entries.at(i).name);
            QCOMPARE(r.entries.at(i).type, int(AE_IFREG));
            QCOMPARE(r.entries.at(i).declaredSize, qint64(entries.at(i).data.size()));
            QCOMPARE(r.entries.at(i).data, entries.at(i).data);
        }
    }

    // The unicode name form: characters with no high byte, with the shared one, with another one,
    // and surrogate pairs; groups of four codes with and without a partial last group.
    void unicodeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QStringLiteral("plain-name_1.txt");
        QTest::newRow("cyrillic") << QStringLiteral("Достоевский.txt");
        QTest::newRow("latin-1 only") << QStringLiteral("café crème");
        QTest::newRow("mixed high bytes") << QStringLiteral("Ж€ж№ x");
        QTest::newRow("outside the BMP") << QStringLiteral("книга \U0001F4D6.txt");
        QTest::newRow("four characters") << QStringLiteral("Ёлка");
        QTest::newRow("one character") << QStringLiteral("Я");
    }

    void unicodeNames()
    {
        QFETCH(QString, name);
        const ReadResult r = readBack(makeRar({file(name, "x")}));
        QVERIFY(r.cleanEnd);
        QCOMPARE(r.entries.size(), 1);
        QCOMPARE(r.entries.at(0).name, name);
        QCOMPARE(r.entries.at(0).data, QByteArray("x"));
    }

    void entryKinds()
    {
        RarEntry dir;
        dir.name = QStringLiteral("folder");
        dir.kind = RarEntry::Kind::Directory;
        RarEntry link;
        link.name = QStringLiteral("link");
        link.kind = RarEntry::Kind::Symlink;
        link.data = "/etc/passwd";
        RarEntry locked = file(QStringLiteral("locked.txt"), "secret");
        locked.encrypted = true;

        const ReadResult r = readBack(makeRar({dir, link, locked, file(QStringLiteral("after.txt"), "ok")}));
        QCOMPARE(r.entries.size(), 4);
        QCOMPARE(r.entries.at(0).type, int(AE_IFDIR));
        QCOMPARE(r.entries.at(1).type, int(AE_IFLNK));
        QCOMPARE(r.entries.at(1).symlink, QStringLiteral("/etc/passwd"));
        QVERIFY(r.entries.at(2).encrypted);
        QVERIFY(!r.entries.at(3).encrypted);
        QCOMPARE(r.entries.at(3).data, QByteArray("ok"));
    }

    void declaredSizeLarger_readsBackShort()
    {
        RarEntry e = file(QStringLiteral("short.txt"), "0123456789");
        e.declaredSize = 1000;
        const ReadResult r = readBack(makeRar({e}));
        QCOMPARE(r.entries.size(), 1);
        QCOMPARE(r.entries.at(0).declaredSize, qint64(1000));
        QVERIFY(r.entries.at(0).data.size() < 1000);
    }

    // libarchive does not check the data CRC of stored entries, so look at the field itself:
    // marker (7) + main header (13) + the file header's CRC, type, flags, size, packed and
    // unpacked size and host (16).
    void dataCrc_isStoredInTheFileHeader()
    {
        QCOMPARE(rarCrc32("123456789"), 0xcbf43926u);
        const QByteArray rar = makeRar({file(QStringLiteral("c.txt"), "123456789")});
        const auto *p = reinterpret_cast<const uchar *>(rar.constData()) + 36;
        QCOMPARE(quint32(p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24), 0xcbf43926u);
    }

    // The reader checks header CRCs: a changed header byte is refused, so the unchanged archive
    // being read at all shows the writer's header CRCs are right.
    void corruptHeader_isRefused()
    {
        QByteArray rar = makeRar({file(QStringLiteral("c.txt"), "data")});
        rar[20 + 7 + 5] = char(rar[20 + 7 + 5] ^ 0x01); // unpacked size of the file header
        const ReadResult r = readBack(rar);
        QVERIFY(r.entries.isEmpty());
        QVERIFY(!r.cleanEnd);
    }
};

QTEST_GUILESS_MAIN(TestRarWriter)
#include "tst_rarwriter.moc"
