// dz_bench_tolzhadt: the bundled converter's packing speed and its archive's size against
// "gzip -6" of the same members, on the demo library's texts and on a 1 MB Russian text.
//
//     dz_bench_tolzhadt [--demo-books N] [--text FILE] [--runs K]
//
// Without --text the Russian text is generated (the same on every machine). Goals: at least
// 20 MB/s, and LHA.ADT at most 1.15 times the sum of the members' gzip -6 sizes.
#include "benchtiming.h"
#include "collection.h"
#include "export/listfile.h"
#include "lh5encoder.h"
#include "library.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

using bench::die;

namespace {

// Compared with the converter's own speed in print(), not with the speed of the coder alone. A
// megabyte is 1e6 bytes here.
constexpr double SpeedGoal = 20.0; // MB/s
constexpr double RatioGoal = 1.15; // LHA.ADT / sum of gzip -6

// One file to pack: measure() writes bytes under name in its BOOKS folder, while coderMBps() reads
// them straight from memory.
struct Member {
    QString name;
    QByteArray bytes;
};

// Prose from a vocabulary of Russian word forms drawn with Zipf's law, as in natural text: a few
// words make up much of it, most appear rarely. Sentences of 3 to 20 words, commas, dialogue
// lines and paragraphs ended by CR LF.
QByteArray russianText(int size)
{
    // Each stem gets random endings below, so many forms are no real words. What matters is letter
    // statistics and repetition, not grammar.
    static const char *const stems[] = {
            "дом",      "город",   "лес",    "стол",    "голос",   "берег",   "сад",     "вечер",
            "день",     "год",     "путь",   "час",     "друг",    "брат",    "отец",    "сын",
            "народ",    "край",    "свет",   "ветер",   "снег",    "дождь",   "мост",    "полк",
            "разговор", "взгляд",  "шаг",    "звук",    "огонь",   "хлеб",    "край",    "мир",
            "царь",     "князь",   "купец",  "солдат",  "офицер",  "доктор",  "учитель", "мужик",
            "барин",    "конь",    "двор",   "порог",   "угол",    "план",    "вопрос",  "ответ",
            "случай",   "рассказ", "письм",  "слов",    "окн",     "мест",    "дел",     "врем",
            "небо",     "сердц",   "лиц",    "утр",     "мор",     "пол",     "сел",     "озер",
            "дерев",    "облак",   "плать",  "кресл",   "зеркал",  "рук",     "ног",     "голов",
            "жизн",     "душ",     "мысл",   "ночь",    "дорог",   "земл",    "вод",     "рек",
            "гор",      "улиц",    "комнат", "книг",    "бумаг",   "девушк",  "женщин",  "матер",
            "сестр",    "минут",   "недел",  "весн",    "зим",     "говорил", "думал",   "смотрел",
            "знал",     "видел",   "сказал", "ответил", "спросил", "пошёл",   "пришёл",  "стоял",
            "сидел",    "лежал",   "ждал",   "любил",   "хотел",   "мог",     "понимал", "чувствовал",
            "помнил",   "красив",  "стар",   "молод",   "нов",     "больш",   "маленьк", "тёмн",
            "светл",    "тих",     "громк",  "холодн",  "тёпл",    "долг",    "коротк",  "добр",
            "зл",       "весёл",   "грустн", "последн", "перв"};
    static const char *const endings[] = {"",   "а",  "у",  "ом", "е",   "ы",   "ов", "ами", "ах", "ой",
                                          "ую", "ая", "ое", "ые", "ого", "ему", "и",  "ей",  "ям", "ь"};
    // These come first in the vocabulary and so take the lowest ranks. With weights of 1 / rank,
    // the 40 of them receive more than half of all draws.
    static const char *const small[] = {"и",  "в",   "не",   "на",     "что",   "он",   "с",   "как",
                                        "а",  "то",  "она",  "так",    "его",   "но",   "да",  "ты",
                                        "к",  "у",   "же",   "вы",     "за",    "бы",   "по",  "только",
                                        "её", "мне", "было", "вот",    "от",    "меня", "ещё", "нет",
                                        "о",  "из",  "ему",  "теперь", "когда", "даже", "ну",  "вдруг"};
    QStringList vocabulary;
    for (const char *s : small)
        vocabulary << QString::fromUtf8(s);
    // The fixed seed makes the text repeatable. Every later draw comes from this one generator, so
    // adding, removing or reordering a draw changes the whole text and the figures measured on it.
    QRandomGenerator rng(19121869u);
    // Endings are drawn with replacement, so a stem can yield the same form twice. Such a form
    // simply holds two ranks and is drawn more often.
    for (const char *stem : stems)
        for (int k = 0; k < 7; ++k)
            vocabulary << QString::fromUtf8(stem)
                            + QString::fromUtf8(endings[rng.bounded(int(std::size(endings)))]);
    // Cumulative Zipf weights, 1 / rank.
    QVector<double> cumulative;
    // Running totals of the weights: 1, 1.5, 1.833 and so on. sum ends as the total weight, which
    // word() uses to scale its draw.
    double sum = 0;
    for (int r = 0; r < vocabulary.size(); ++r)
        cumulative << (sum += 1.0 / (r + 1));
    // Picks a word by its weight: x falls in [0, sum), and the first running total not below it
    // gives the index. For example, x = 1.2 passes 1 and stops at 1.5, so the second word is
    // returned. The min() keeps the index in range should rounding push it past the end. The
    // reference points into vocabulary, which must not change from here on.
    auto word = [&]() -> const QString & {
        const double x = rng.generateDouble() * sum;
        const int i = int(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
        return vocabulary.at(std::min(i, int(vocabulary.size()) - 1));
    };
    QByteArray out;
    // Leaves room for the last sentence to run past size before the cut at the end.
    out.reserve(size + 256);
    bool paragraphStart = true;
    while (out.size() < size) {
        QString sentence;
        // The draw happens only at a paragraph start, because && stops early elsewhere. About one
        // paragraph in four opens as dialogue.
        if (paragraphStart && rng.bounded(4) == 0)
            sentence += QStringLiteral("— ");
        // bounded(18) gives 0 to 17, hence 3 to 20 words.
        const int n = 3 + int(rng.bounded(18));
        for (int i = 0; i < n; ++i) {
            // A copy, since capitalising the first letter must leave the vocabulary entry as it
            // is.
            QString w = word();
            if (i == 0)
                w[0] = w[0].toUpper();
            sentence += w;
            if (i + 1 < n)
                sentence += rng.bounded(8) == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
        }
        // Repeated entries set the odds: four sentences in seven end with a full stop.
        static const char *const ends[] = {".", ".", ".", ".", "!", "?", "..."};
        sentence += QString::fromUtf8(ends[rng.bounded(int(std::size(ends)))]);
        paragraphStart = rng.bounded(5) == 0;
        out += (sentence + (paragraphStart ? QStringLiteral("\r\n") : QStringLiteral(" "))).toUtf8();
    }
    // size counts UTF-8 bytes, not characters. The loop stops only after a whole sentence, so the
    // surplus is cut to give exactly size bytes.
    out.truncate(size);
    return out;
}

// Runs the external gzip and counts what it writes. -c sends the result to standard output and
// leaves the member in place for the converter; -n keeps the file name and time out of the header,
// so the size depends on the contents alone. A gzip that cannot start, takes over two minutes or
// reports an error ends the benchmark.
qint64 gzipSize(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-n"), QStringLiteral("-c"), path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        die(QStringLiteral("gzip -6 failed on %1").arg(path));
    return p.readAllStandardOutput().size();
}

// The coder alone, in memory: bytes per second over the members.
double coderMBps(const QVector<Member> &members, int runs)
{
    // Uncompressed bytes of one pass over all members; the speed is based on input, not output.
    qint64 total = 0;
    for (const Member &m : members)
        total += m.bytes.size();
    QVector<double> samples;
    for (int r = 0; r < runs; ++r) {
        samples << bench::timeMs([&] {
            for (const Member &m : members) {
                Lh5Encoder e;
                const uint8_t *p = reinterpret_cast<const uint8_t *>(m.bytes.constData());
                // Feeds 64 KB at a time: 150000 bytes go in as 65536, 65536 and 18928. Output is
                // dropped after each piece so that it doesn't pile up in memory. An empty member
                // skips the loop and goes straight to finish().
                for (qint64 at = 0; at < m.bytes.size(); at += 65536) {
                    e.feed(p + at, size_t(std::min<qint64>(65536, m.bytes.size() - at)));
                    e.output().clear();
                }
                e.finish();
            }
        });
    }
    // The median is in milliseconds. A total of 1048576 bytes at a median of 50 ms gives about 21
    // MB/s. runs must be at least 1, as the median of no samples is 0; main() sees to that.
    return double(total) / 1e6 / (bench::median(samples) / 1000.0);
}

struct Figures {
    qint64 in = 0, archive = 0, gzip = 0;
    double converterMBps = 0, coderMBps = 0;
};

// Writes the members to disk, then times the converter on them and the coder in memory. The folder
// is emptied first, so files of an earlier call cannot mix with this set.
Figures measure(const QString &work, const QVector<Member> &members, int runs)
{
    const QString books = work + QStringLiteral("/BOOKS");
    QDir(books).removeRecursively();
    if (!QDir().mkpath(books))
        die(QStringLiteral("cannot create %1").arg(books));
    Figures f;
    QStringList lines;
    for (const Member &m : members) {
        const QString path = books + QLatin1Char('/') + m.name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m.bytes) != m.bytes.size())
            die(QStringLiteral("cannot write %1").arg(path));
        // Closing flushes the data, which gzipSize() then reads through the path.
        file.close();
        lines << path;
        f.in += m.bytes.size();
        f.gzip += gzipSize(path);
    }
    const QString list = books + QStringLiteral("/list.tmp");
    QFile listFile(list);
    const QByteArray listBytes = modTools::EncodeListLines(lines);
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(listBytes) != listBytes.size())
        die(QStringLiteral("cannot write %1").arg(list));
    listFile.close();

    // Opened once, outside the timed part. If it cannot be opened, the converter's messages go to
    // stderr instead.
    std::FILE *quiet = std::fopen("/dev/null", "w");
    QVector<double> samples;
    for (int r = 0; r < runs; ++r)
        samples << bench::timeMs([&] {
            if (tolzhadt::RunConverter(list, quiet ? quiet : stderr) != tolzhadt::Packed)
                die(QStringLiteral("the converter failed"));
        });
    if (quiet)
        std::fclose(quiet);
    // Read after the last run, so this is the size of the archive that run left behind.
    f.archive = QFileInfo(books + QStringLiteral("/LHA.ADT")).size();
    f.converterMBps = double(f.in) / 1e6 / (bench::median(samples) / 1000.0);
    f.coderMBps = coderMBps(members, runs);
    return f;
}

// Returns true only when both goals hold: a ratio of 1.10 at 19 MB/s still fails. The coder's
// speed is printed for comparison and doesn't affect the result.
bool print(const QString &what, const Figures &f)
{
    const double ratio = double(f.archive) / double(f.gzip);
    std::printf("%-34s %10lld in, LHA.ADT %9lld, gzip -6 %9lld, ratio %.3f (goal <= %.2f)\n",
                qPrintable(what), qlonglong(f.in), qlonglong(f.archive), qlonglong(f.gzip), ratio, RatioGoal);
    std::printf("%-34s converter %.1f MB/s, coder alone %.1f MB/s (goal >= %.0f)\n", "", f.converterMBps,
                f.coderMBps, SpeedGoal);
    return ratio <= RatioGoal && f.converterMBps >= SpeedGoal;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption demoBooks(QStringLiteral("demo-books"),
                                       QStringLiteral("Demo books packed (first by ID)."),
                                       QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption text(QStringLiteral("text"),
                                  QStringLiteral("A Russian text to pack instead of the generated one."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Timed runs per figure."),
                                        QStringLiteral("K"), QStringLiteral("5"));
    parser.addOptions({demoBooks, text, runsOption});
    parser.process(app);
    // toInt() yields 0 for text that is no number, so such a value means one run.
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTemporaryDir work;
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    QString error;
    const QString demoDir = work.path() + QStringLiteral("/demo");
    Library library;
    // A fixed end moment: the same texts, so the same figures, on every run.
    if (!makeDemoLibrary(demoDir, 3000, 1798761600, &error) || !library.load(demoDir, &error))
        die(error);
    QList<LibraryBook> byId = library.books();
    // Sorting by ID makes the choice of the first N books independent of the library's own order.
    std::sort(byId.begin(), byId.end(),
              [](const LibraryBook &a, const LibraryBook &b) { return a.id < b.id; });
    QVector<Member> demo;
    for (int i = 0; i < byId.size() && i < parser.value(demoBooks).toInt(); ++i)
        demo << Member{QStringLiteral("%1.txt").arg(byId.at(i).id), library.text(byId.at(i))};

    QVector<Member> russian;
    QString russianWhat = QStringLiteral("generated Russian text, 1 MB");
    if (parser.isSet(text)) {
        QFile f(parser.value(text));
        if (!f.open(QIODevice::ReadOnly))
            die(QStringLiteral("cannot read %1").arg(f.fileName()));
        russian << Member{QStringLiteral("text.txt"), f.readAll()};
        russianWhat = QFileInfo(f.fileName()).fileName();
    } else {
        russian << Member{QStringLiteral("text.txt"), russianText(1 << 20)};
    }

    bool met =
            print(QStringLiteral("demo texts, %1 books").arg(demo.size()), measure(work.path(), demo, runs));
    // measure() stands to the left of && so that the second set is measured and printed even when
    // the first missed its goals. The exit status is 0 only if both sets met them.
    met = print(russianWhat, measure(work.path(), russian, runs)) && met;
    return met ? 0 : 1;
}
