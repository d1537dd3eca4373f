/*
 * Fills a new catalog file with invented book rows that follow from the book count and the seed.
 * generateSyntheticCatalog() passes fill() to createCatalogFile() as the step that writes the
 * rows, and fill() builds one row per pass from words and names supplied by Generator. Both take
 * their random numbers from one shared stream, so the order of draws is part of the result: a draw
 * added, dropped or moved changes the rows after it. Author names are the exception, since they
 * are derived from the author's index and leave the stream alone.
 */
#include "syntheticcatalog.h"
#include "catalog/statement.h"
#include "catalogschema.h"
#include <QDate>
#include <QStringList>
#include <cmath>
#include <sqlite3.h>

namespace {

using modTools::Statement;

// splitmix64: small, fast, and the same on every platform.
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The increment is odd, so the state passes through all 2^64 values before it repeats, and
        // a seed of 0 works like any other.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits, as many as a double holds exactly, times 2^-53: the result lies in [0, 1)
    // and never reaches 1.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // n has to be positive, since 0 would divide by zero. The remainder favours low values
    // slightly, which is negligible for the small n used here.
    int below(int n) { return int(next() % quint64(n)); }
    // Takes one draw whatever p is, so changing a probability does not itself shift the stream;
    // what the outcome leads to may.
    bool chance(double p) { return uniform() < p; }

private:
    quint64 m_state;
};

QStringList words(const char *utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Index in [0, n) with small indices far more likely (log-uniform with an offset): the leading
// author has about a thousand books, most have a handful.
int skewed(Rng &rng, int n, double offset)
{
    // A draw of 0 gives 0 and a draw near 1 comes close to n. With n = 40 and offset 3, a draw of
    // 0.5 gives 3 * sqrt(43 / 3) - 3 = 8.4, so half of the results are 8 or less. A smaller offset
    // crowds more of them at the front.
    const double k = offset * std::pow((n + offset) / offset, rng.uniform()) - offset;
    return qBound(0, int(k), n - 1);
}

// The raw material for names and titles. The order of a list matters where skewed() picks from it
// (title, series); elsewhere the pick is even, and a repeated entry weighs more.
struct Vocabulary {
    QStringList stems =
            words("Иван Петр Смирн Кузнец Попов Васил Соколов Михайл Новик Федор Морозов Волк Алексе "
                  "Лебед Семен Егор Павл Козл Степан Никол Орл Андре Макар Никит Захар Зайц Соловь Борис "
                  "Яковл Григорь Роман Воробь Серге Кузьмин Фролов Александр Дмитри Корол Гусев Киселев "
                  "Ильин Максим Поляк Сорокин Виноград Ковал Белов Медвед Антон Тарас Жук Баран Филипп "
                  "Комар Давыд Беляк Герасим Богдан Осип Сидор Матве Тит Марк Абрам Блин Колесник Голуб "
                  "Карп Афанась Власов Маслов Исак Тихон Аксен Гаврил Родион Котов Горбун Лукин Кудрявц "
                  "Быков Зуев Третьяк Савельев Панов Рыб Суворов Абрамов Воронц Мухин Архип Трофим Мартын "
                  "Емельян Горшк Чернов Овчинник Селезн Пан Щукин Брагин Крюк Гущин Шубин Калинин Лаптев "
                  "Рожк Игнат Клим Ефим Прохор Дорофе Лазар Кондрат Субботин Шилов Устин Гриш Ермак Лыков "
                  "Ананьев Щербак Бобр Журавл Стрелк Ветр Гром Снегир Берез Дуб Липк Клен Ясен Кедр");
    // Repeats are weights: "ов" fills 3 of the 13 places, "ев" and "ин" 2 each.
    QStringList endings = words("ов ев ин ский цкий ович енко ко ых ин ов ов ев");
    QStringList male =
            words("Александр Сергей Андрей Алексей Дмитрий Михаил Иван Николай Владимир Юрий Олег Игорь "
                  "Евгений Виктор Павел Константин Борис Василий Георгий Максим Артем Роман Вадим Глеб "
                  "Леонид Аркадий Святослав Ярослав Тимур Федор Лев Антон Кирилл Степан Илья Григорий");
    QStringList female =
            words("Анна Мария Елена Ольга Татьяна Наталья Ирина Екатерина Светлана Юлия Дарья Людмила "
                  "Марина Галина Вера Надежда Любовь Ксения Алиса Полина Виктория Евгения Софья Зоя");
    // Kept without the ending, which author() adds by sex: "Иванов" becomes "Иванович" or
    // "Ивановна".
    QStringList patronymic =
            words("Александров Сергеев Андреев Алексеев Дмитриев Михайлов Иванов Николаев Владимиров "
                  "Юрьев Олегов Игорев Викторов Павлов Борисов Васильев Георгиев Петров Федоров Львов");
    QStringList latinFirst =
            words("John Mary James Anna Robert Linda Michael Sarah David Laura Stephen Agatha Isaac "
                  "Arthur Terry Neil Ursula Ray Philip Douglas Roger Margaret Ernest George Jack");
    QStringList latinLast =
            words("Smith Johnson Williams Brown Jones Miller Davis Wilson Moore Taylor Anderson Thomas "
                  "Jackson White Harris Martin Thompson Clarke Lewis Walker Hall Allen Young King Wright "
                  "Scott Green Baker Adams Nelson Hill Campbell Mitchell Carter Roberts Asimov Pratchett "
                  "Gaiman Bradbury Heinlein Zelazny Sheckley Simak Herbert Tolkien Orwell Huxley");
    // Common words first: the draw favours the front of the list.
    QStringList title =
            words("и в на с о за по из под над без для любовь смерть жизнь тайна время война мир ночь "
                  "день дорога город дом тень свет огонь вода ветер звезда небо море лес река путь "
                  "последний первый черный белый красный золотой старый новый темный тихий долгий "
                  "большой маленький странный забытый потерянный вечный дикий холодный горячий "
                  "капитан король королева принц ведьма маг дракон волк охотник солдат генерал доктор "
                  "сыщик убийца вор шпион игрок гость друг враг брат сестра отец мать сын дочь братья "
                  "невеста жених наследник хозяин рыцарь пират странник пленник беглец изгнанник "
                  "остров замок крепость храм башня мост берег граница империя республика планета "
                  "галактика станция корабль поезд машина письмо книга карта ключ кольцо меч щит "
                  "корона трон зеркало портрет маска сердце душа кровь слеза память мечта надежда "
                  "судьба правда ложь честь долг месть измена заговор охота погоня побег возвращение "
                  "начало конец утро вечер зима весна лето осень снег дождь гроза буря туман луна "
                  "солнце песня сказка легенда история хроника записки дневник повесть роман рассказ "
                  "сон сонный сонет персона сонм бессонница сезон сорока соната "
                  "братство побратим брать "
                  "Карамазовы идиот бесы преступление наказание игрок униженные оскорбленные "
                  "подросток бедные люди онегин капитанская дочка дубровский медный всадник руслан "
                  "людмила");
    // These names contain spaces, so they are split at "|" and not by words().
    QStringList series =
            QString::fromUtf8(
                    "Мастера детектива|Фантастический боевик|Русская классика|Звездный лабиринт|"
                    "Женский роман|Иронический детектив|Мир приключений|Библиотека фантастики|"
                    "Черная кошка|Военные приключения|Историческая библиотека|Наш современник|"
                    "Сказки народов мира|Мастера мистики|Шпионский роман|Золотая серия|Новая волна|"
                    "Абсолютное оружие|Русский бестселлер|Военная проза|Сага о героях|Хроники Эмбера|"
                    "Дозоры|Ведьмак|Плоский мир|Дюна|Основание|Космический десант|Морской роман")
                    .split(QLatin1Char('|'));
    // Words that only a few titles carry.
    QStringList rare = words("штурм Штирлиц шторм штиль Гамлет Лукоморье");
};

// books is a weight among the entries and also the expected number of rows in a catalog of a
// million.
struct Famous {
    const char *author;
    const char *titles; // "|"-separated
    int books;
};

// A writer may appear under two spellings, full name and initials; these are separate entries with
// their own titles and weights.
const Famous FamousAuthors[] = {
        {"Достоевский Федор Михайлович",
         "Братья Карамазовы|Идиот|Бесы|Преступление и наказание|Бедные люди|Подросток|Игрок|"
         "Униженные и оскорбленные|Записки из подполья|Белые ночи",
         260},
        {"Достоевский Ф. М.", "Братья Карамазовы|Неточка Незванова|Двойник|Брат и сестра", 60},
        {"Пушкин Александр Сергеевич",
         "Евгений Онегин|Капитанская дочка|Дубровский|Медный всадник|Руслан и Людмила|"
         "Пиковая дама|Повести Белкина|Сказка о рыбаке и рыбке",
         320},
        {"Пушкин А. С.", "Стихотворения|Сказки|Борис Годунов", 40},
        {"Роулинг Джоан",
         "Гарри Поттер и философский камень|Гарри Поттер и тайная комната|"
         "Гарри Поттер и узник Азкабана|Гарри Поттер и кубок огня|Гарри Поттер и орден феникса|"
         "Гарри Поттер и принц-полукровка|Гарри Поттер и дары смерти",
         140},
        {"Rowling Joanne", "Harry Potter and the Philosopher's Stone|Гарри Поттер (сборник)", 20},
};

// Owns the vocabulary and the random stream. title() draws from that stream, as does fill()
// through rng(), while author() seeds a generator of its own.
class Generator {
public:
    explicit Generator(quint64 seed) : m_rng(seed) {}

    QString author(int k)
    {
        // The author's name depends on its index only, so every book of one author agrees.
        Rng own(quint64(k) * 2654435761ull + 17);
        // Indices 7, 26, 45 and so on. The test uses the index and no draw, so the share is exact
        // over a long run of indices.
        if (k % 19 == 7) // about one author in twenty writes in Latin script
            return m_v.latinLast.at(own.below(int(m_v.latinLast.size()))) + QLatin1Char(' ')
                    + m_v.latinFirst.at(own.below(int(m_v.latinFirst.size())));
        const bool woman = own.chance(0.35);
        QString last = m_v.stems.at(own.below(int(m_v.stems.size())))
                + m_v.endings.at(own.below(int(m_v.endings.size())));
        // Feminine surnames: "ов", "ев" and "ин" take an "а", and "ий" turns into "ая", so "ский"
        // gives "ская". Endings such as "енко", "ович" and "ых" stay as they are.
        if (woman
            && (last.endsWith(QStringLiteral("ов")) || last.endsWith(QStringLiteral("ев"))
                || last.endsWith(QStringLiteral("ин"))))
            last += QStringLiteral("а");
        else if (woman && last.endsWith(QStringLiteral("ий")))
            last = last.left(last.size() - 2) + QStringLiteral("ая");
        const QStringList &first = woman ? m_v.female : m_v.male;
        QString name = last + QLatin1Char(' ') + first.at(own.below(int(first.size())));
        if (own.chance(0.7))
            name += QLatin1Char(' ') + m_v.patronymic.at(own.below(int(m_v.patronymic.size())))
                    + (woman ? QStringLiteral("на") : QStringLiteral("ич"));
        return name;
    }

    QString title()
    {
        // below(5) gives 0 to 4, hence 2 to 6 words. There is always a first word, which the
        // capital letter below relies on.
        const int n = 2 + m_rng.below(5);
        QStringList parts;
        // Each word has a chance of 1 in 2000 to be a rare one. At four words on average, that
        // makes about one title in 500, or some 2000 in a million books.
        for (int i = 0; i < n; ++i)
            parts << (m_rng.chance(0.0005) ? m_v.rare.at(m_rng.below(int(m_v.rare.size())))
                                           : m_v.title.at(skewed(m_rng, int(m_v.title.size()), 25)));
        QString t = parts.join(QLatin1Char(' '));
        t[0] = t.at(0).toUpper();
        return t;
    }

    // Returned by reference so that the caller advances the same stream; a copy would repeat the
    // numbers title() draws.
    Rng &rng() { return m_rng; }
    const Vocabulary &vocabulary() const { return m_v; }

private:
    Rng m_rng;
    Vocabulary m_v;
};

// The engine's errors are raised as AppError.
bool fill(sqlite3 *db, const SyntheticCatalogOptions &o)
{
    Generator g(o.seed);
    Rng &rng = g.rng();
    // The floor of 10 keeps a choice of authors in a tiny catalog: 30 books would otherwise share
    // 3.
    const int authors = qMax(10, o.books / 10);
    const QStringList &series = g.vocabulary().series;
    // Both limits are fixed in UTC, so the time zone of the machine does not change the dates.
    const qint64 from = QDateTime(QDate(2003, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();

    // The well-known authors keep their counts per million books, spread over the whole table.
    int famousTotal = 0;
    for (const Famous &f : FamousAuthors)
        famousTotal += f.books;
    // The weights add up to 840, a share of 0.00084: about 840 such rows in a million books, but
    // only 8 or so in 10,000.
    const double famousShare = famousTotal / 1e6;

    // Prepared once for the whole loop. Each pass binds all seven parameters anew, in the order of
    // this column list, so no value carries over from the row before.
    Statement st(db, "insert into b(n, a, t, s, p, d, z) values (?, ?, ?, ?, ?, ?, ?)", "syntheticCatalog");
    qint64 n = 0;
    for (int i = 0; i < o.books; ++i) {
        // IDs strictly increase, by 1 to 5. The average step is 1.2, so a million books end near
        // ID 1,200,000.
        n += 1 + (rng.chance(0.1) ? rng.below(5) : 0); // IDs with gaps, as deletions leave
        QString a;
        QString t;
        QString s;
        int p = 0;
        if (rng.chance(famousShare)) {
            // Picks an entry by weight. With k = 300 the first entry takes off 260, and the
            // remaining 40 is below the second entry's 60, so the walk stops there. k starts below
            // the sum of the weights, which keeps f inside the table.
            int k = rng.below(famousTotal);
            const Famous *f = FamousAuthors;
            while (k >= f->books) {
                k -= f->books;
                ++f;
            }
            a = QString::fromUtf8(f->author);
            const QStringList titles = QString::fromUtf8(f->titles).split(QLatin1Char('|'));
            // The remainder of k now picks the title: values below the number of titles give each
            // title once as it stands, larger ones repeat it with extra words. So k = 40 with four
            // titles gives the first title, extended.
            t = titles.at(k % titles.size());
            if (k >= titles.size())
                t += QStringLiteral(". ") + g.title(); // editions, collections
        } else {
            a = g.author(skewed(rng, authors, 100));
            t = g.title();
        }
        if (rng.chance(0.02))
            a += QStringLiteral(", ") + g.author(skewed(rng, authors, 100)); // co-authors
        if (rng.chance(0.4)) {
            s = series.at(skewed(rng, int(series.size()), 5));
            // Numbers run from 1 to 40, low ones more often; 0 stands for a series book without a
            // number, as it does for a book outside any series.
            p = rng.chance(0.85) ? 1 + skewed(rng, 40, 3) : 0;
        }
        // Comes after the co-author step, so it clears the whole field.
        if (rng.chance(0.003))
            a = QString(); // a few records without an author
        // Older IDs tend to have older records; updates scatter them.
        const double age = double(i) / o.books;
        // Moves the record by up to 0.15 of the date range either way, about three and a half
        // years.
        double when = age + (rng.uniform() - 0.5) * 0.3;
        // A date outside the range goes back to its unshifted place. Clamping would pile such
        // records up on the first and last day.
        if (when < 0 || when > 1)
            when = age;
        const qint64 d = from + qint64(when * double(to - from));
        // Sizes spread evenly by order of magnitude from 20,000 to just under 2,000,000: a draw of
        // 0.5 gives 200,000, so half of the books are smaller than that.
        const qint64 z = qint64(20000 * std::pow(100.0, rng.uniform()));

        st.bindInt(1, n);
        st.bindText(2, a);
        st.bindText(3, t);
        st.bindText(4, s);
        st.bindInt(5, p);
        st.bindInt(6, d);
        st.bindInt(7, z);
        st.run();
    }
    // Failures leave as exceptions, so reaching this point means that all rows were written.
    return true;
}

} // namespace

bool generateSyntheticCatalog(const QString &path, const SyntheticCatalogOptions &options, QString *error)
{
    return createCatalogFile(path, error, [&](sqlite3 *db, QString *) { return fill(db, options); });
}
