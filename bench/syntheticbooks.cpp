#include "syntheticbooks.h"
#include "splitmix.h"
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QStringList words(const char *utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Endings: a leading space stands for the empty one.
QStringList endings(const char *utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char(' '));
}

template<typename List>
const QString &any(Rng &rng, const List &list)
{
    return list.at(rng.below(int(list.size())));
}

QString capitalized(QString s)
{
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// Words ranked by frequency, drawn by the Zipf-Mandelbrot law p(k) ~ 1/(k + q)^s.
class RankedWords {
public:
    void set(QStringList ranked, double s, double q)
    {
        m_words = std::move(ranked);
        m_cdf.resize(size_t(m_words.size()));
        double sum = 0;
        for (qsizetype k = 0; k < m_words.size(); ++k)
            m_cdf[size_t(k)] = sum += 1.0 / std::pow(double(k) + 1 + q, s);
        for (double &c : m_cdf)
            c /= sum;
    }
    const QString &draw(Rng &rng) const
    {
        const auto it = std::lower_bound(m_cdf.begin(), m_cdf.end(), rng.uniform());
        return m_words.at(qMin(qsizetype(it - m_cdf.begin()), m_words.size() - 1));
    }
    qsizetype size() const { return m_words.size(); }

private:
    QStringList m_words;
    std::vector<double> m_cdf;
};

// Word forms made from roots: every root with every ending of its kind, a share of them with a
// prefix, the set cut to `limit` and ranked so that short, unprefixed forms tend to come first.
QStringList derive(const QStringList &roots, const QStringList &endings, const QStringList &prefixes,
                   int limit, quint64 seed)
{
    Rng rng(seed);
    struct Scored {
        double score;
        QString word;
    };
    std::vector<Scored> all;
    QSet<QString> seen;
    for (const QString &root : roots)
        for (const QString &ending : endings) {
            const QString plain = root + ending;
            if (!seen.contains(plain)) {
                seen.insert(plain);
                all.push_back({rng.uniform() * (1 + plain.size() / 6.0), plain});
            }
            for (int k = 0; k < 3; ++k) {
                const QString prefixed = any(rng, prefixes) + plain;
                if (!seen.contains(prefixed)) {
                    seen.insert(prefixed);
                    all.push_back({rng.uniform() * (2.5 + prefixed.size() / 6.0), prefixed});
                }
            }
        }
    std::sort(all.begin(), all.end(), [](const Scored &x, const Scored &y) { return x.score < y.score; });
    QStringList out;
    for (size_t i = 0; i < all.size() && out.size() < limit; ++i)
        out << all[i].word;
    return out;
}

// Ё is written as е in part of the records, as catalogs do.
QString spelled(const QString &word, bool keepYo)
{
    if (keepYo || (!word.contains(QChar(0x451)) && !word.contains(QChar(0x401))))
        return word;
    QString s = word;
    s.replace(QChar(0x451), QChar(0x435)).replace(QChar(0x401), QChar(0x415));
    return s;
}

const char RussianFunction[] = "и в на с о за по из к у от до для под над без про через не как что или а но "
                               "все мой наш его её их это тот где когда";
// Words of real titles, the front of the ranking after the function words.
const char RussianCommon[] =
        "любовь смерть жизнь тайна время война мир ночь день дорога город дом тень свет огонь вода "
        "ветер звезда небо море лес река путь последний первый черный чёрный белый красный золотой "
        "старый новый тёмный тихий долгий большой маленький странный забытый потерянный вечный дикий "
        "холодный капитан король королева принц ведьма маг дракон волк охотник солдат генерал доктор "
        "сыщик убийца вор шпион игрок гость друг враг брат сестра отец мать сын дочь братья невеста "
        "наследник хозяин рыцарь пират странник пленник беглец остров замок крепость храм башня мост "
        "берег граница империя планета галактика станция корабль поезд письмо книга карта ключ кольцо "
        "меч корона трон зеркало маска сердце душа кровь память мечта надежда судьба правда ложь честь "
        "месть заговор охота побег возвращение начало конец утро вечер зима весна лето осень снег дождь "
        "гроза буря туман луна солнце песня сказка легенда история хроника записки дневник повесть "
        "роман рассказ сон сонный сонет сезон соната братство звёзды звёздный полёт самолёт ёж ёлка мёд "
        "лёд всё ещё шёпот чёрт клён тётя ребёнок";
const char RussianRoots[] =
        "дом лес город звезд ноч вод огн ветр свет тен мир пут сад мост берег камен гор пол пол дорог "
        "войн кров серд душ слов жизн смерт тайн прав лож чест мест охот побег кон нач утр вечер зим "
        "весн лет осен снег дожд гроз бур туман лун солнц песн сказ легенд истори хроник запис дневник "
        "повест роман рассказ сон сын дочер брат сестр отц матер друг враг гост игр вор шпион солдат "
        "генерал доктор капитан корол принц ведьм маг дракон волк медвед лис кот пес птиц рыб конь "
        "зме орл ворон сокол лебед остров замк крепост храм башн стран земл неб мор рек озер пол "
        "степ пустын тайг болот ключ кольц меч щит корон трон зеркал маск портрет письм книг карт "
        "корабл поезд машин станци планет галактик импери республик границ крал бег лет плыв ход вод "
        "нос вез вед мет пис чит говор дум люб жд ищ бор спас хран стро лом рез бит жг греш свят "
        "тих тёмн чёрн жёлт зелён лёгк мёртв пёстр берёз звёзд зам стар нов бел красн золот сереб "
        "желез медн стекл бумаж камн древ молод глуб высок широк дальн ближн ранн поздн быстр медлен "
        "горьк сладк остр слеп глух нем умн глуп добр зл храбр трус бедн богат вольн плен царств "
        "княж бояр казак купц мастер учител ученик студент лекар знахар колдун чарод бес черт ангел "
        "демон призрак тролл гном эльф орк вампир оборотн робот киборг пилот навигатор штурман десант "
        "агент сыщик следовател прокурор адвокат судь палач наемник убийц жертв свидетел";
const char RussianEndings[] =
        " а ы у ом е и ов ам ах ами ник ница ники ость ости ство ства ка ки ок ец ища ушка ение ения ье "
        "ный ная ное ные ного ной ским ский ская ское ские овый овая ий яя ать ить ал ила ет ают";
const char RussianPrefixes[] = "вы за на по пере при про рас с у от об под без со до из пред во не сверх меж";

const char UkrainianFunction[] = "і та в у на з до про це як що його її їх є не";
const char UkrainianRoots[] =
        "ліс світ ніч річ пісн дівч кохан зор міст сонц вітр їжак земл вод сил дол серц мрі віч шлях "
        "кін хліб сад дім батьк мат син друг ворог вогн кров душ правд слав вол бур гроз сніг дощ "
        "ранк вечор осен весн літ зим ґанк ґрунт ґудзик європ єдн щаст кобзар козак гетьман степ";
const char UkrainianEndings[] = " а і ів ом ою ий е ої ого ям ами ах ці ку ка ство ість ння ник ниця";
const char UkrainianPrefixes[] = "за на по при про роз ви від над";

const char LatinFunction[] = "the of and a in to for on at with from";
const char LatinRoots[] =
        "star night dark light shadow king queen dream blood fire ice stone storm wind sea moon sun "
        "dragon wolf raven iron gold silver glass steel bone ghost heart soul mind time world land "
        "river road city house garden forest mountain island tower castle bridge gate door key ring "
        "sword crown throne mirror mask secret truth lie war peace death life love hope fear rain "
        "snow winter summer autumn spring morning evening day black white red green blue silent "
        "lost last first old new long deep high wild cold hidden broken burning falling rising";
const char LatinEndings[] = " s ing er ers ed ness less land light fall born man ward keeper song";
const char LatinPrefixes[] = "over under out up down fore after";

const char GreekWords[] = "Οδύσσεια Ιλιάδα ποίηση θάλασσα ήλιος φως νύχτα ουρανός άστρα ψυχή καρδιά "
                          "ζωή θάνατος έρωτας πόλη δρόμος ιστορία μύθος ήρωας θεός θεοί φίλος "
                          "πατρίδα ελευθερία σιωπή χρόνος ταξίδι Ιθάκη Κρήτη Αθήνα";
// Books in other scripts: a handful of titles each, written as their readers do.
const char OtherTitles[] = "Märchen aus Grimms Welt|Die Straße der Größe|Les Misérables|Château de "
                           "l'étoile|Garçon à la fenêtre|Wiedźmin: Ostatnie życzenie|Łódź nocą|Žaliasis "
                           "miškas|Ўсё пра Беларусь|Дзе ты, мой край|Տաղեր|Հայաստանի պատմություն|"
                           "ვეფხისტყაოსანი|ქართული ზღაპრები|שלום עליכם|ספר הזוהר|红楼梦|三国演义|"
                           "ノルウェイの森|雪国|ألف ليلة وليلة|Kalevala|Cien años de soledad|Dom Casmurro";
const char OtherAuthors[] = "Гримм Якоб|Müller Hans|Hugo Victor|Dumas Alexandre|Sapkowski Andrzej|"
                            "Čapek Karel|Sienkiewicz Henryk|Короткевич Уладзімір|Быкаў Васіль|"
                            "Թումանյան Հովհաննես|რუსთაველი შოთა|עליכם שלום|曹雪芹|村上春樹|"
                            "García Márquez Gabriel|Lönnrot Elias";

const char MaleNames[] = "Александр Сергей Андрей Алексей Дмитрий Михаил Иван Николай Владимир Юрий "
                         "Олег Игорь Евгений Виктор Павел Константин Борис Василий Георгий Максим "
                         "Артём Роман Вадим Глеб Леонид Аркадий Святослав Ярослав Тимур Фёдор Лев "
                         "Антон Кирилл Степан Илья Григорий Пётр Семён Матвей Денис Всеволод Руслан "
                         "Эдуард Валерий Геннадий Анатолий Вячеслав Станислав Тихон Савелий";
const char Patronymics[] = "Александров Сергеев Андреев Алексеев Дмитриев Михайлов Иванов Николаев "
                           "Владимиров Юрьев Олегов Игорев Евгеньев Викторов Павлов Борисов Васильев "
                           "Георгиев Петров Фёдоров Семёнов Артёмов Львов Степанов Григорьев";
const char FemaleNames[] = "Анна Мария Елена Ольга Татьяна Наталья Ирина Екатерина Светлана Юлия Дарья "
                           "Людмила Марина Галина Вера Надежда Любовь Ксения Алиса Полина Виктория "
                           "Евгения Софья Зоя Алёна Лидия Нина Валентина Тамара Оксана Яна Варвара";
const char SurnameStems[] =
        "Иван Петр Смирн Кузнец Попов Васил Соколов Михайл Новик Федор Морозов Волк Алексе Лебед "
        "Семён Егор Павл Козл Степан Никол Орл Андре Макар Никит Захар Зайц Соловь Борис Яковл "
        "Григорь Роман Воробь Серге Кузьмин Фролов Александр Дмитри Корол Гусев Киселев Ильин Максим "
        "Поляк Сорокин Виноград Ковал Белов Медвед Антон Тарас Жук Баран Филипп Комар Давыд Беляк "
        "Герасим Богдан Осип Сидор Матве Тит Марк Абрам Блин Колесник Голуб Карп Афанась Власов Маслов "
        "Исак Тихон Аксён Гаврил Родион Котов Горбун Лукин Кудрявц Быков Зуев Третьяк Савельев Панов "
        "Рыб Суворов Абрамов Воронц Мухин Архип Трофим Мартын Емельян Горшк Чернов Овчинник Селезн "
        "Щукин Брагин Крюк Гущин Шубин Калинин Лаптев Рожк Игнат Клим Ефим Прохор Дорофе Лазар Кондрат "
        "Субботин Шилов Устин Гриш Ермак Лыков Ананьев Щербак Бобр Журавл Стрелк Ветр Гром Снегир Берез "
        "Дуб Липк Клен Ясен Кедр Королёв Соловьёв Ковалёв Горбачёв Пугачёв Хрущёв Лёвкин Сёмин Шмел "
        "Тимофе Ермол Гуля Чайк Лис Сов Ёлкин Рудн Полев Озер Полян Дубров Ракит Заруб Каменск Белогор "
        "Черномор Тополь Вишн Малин Калин Смородин Орех Буков Грабов";
const char SurnameEndings[] = "ов ев ин ский цкий енко ук ич ых ин ов ов ев ин ов";
const char UkrainianFirst[] = "Олександр Іван Тарас Леся Оксана Євген Ігор Юрій Наталія Ольга Василь Богдан "
                              "Остап Микола Ірина Марія Дмитро Андрій Катерина Галина";
const char UkrainianSurnames[] = "Шевченк Коваленк Бондаренк Ткаченк Кравченк Олійник Лисенк Мельник "
                                 "Шевчук Поліщук Гнатюк Ковальчук Савчук Руденк Мороз Білоус Франк "
                                 "Стус Костенк Забужк Жадан Андрухович";
const char UkrainianSurnameEndings[] = " о ук юк ів ич";
const char GreekAuthors[] = "Καζαντζάκης Νίκος|Ρίτσος Γιάννης|Σεφέρης Γιώργος|Ελύτης Οδυσσέας|"
                            "Καβάφης Κωνσταντίνος|Παπαδιαμάντης Αλέξανδρος";
const char LatinFirst[] = "John Mary James Anna Robert Linda Michael Sarah David Laura Stephen Agatha Isaac "
                          "Arthur Terry Neil Ursula Ray Philip Douglas Roger Margaret Ernest George Jack "
                          "Peter Susan Thomas Emily Charles Jane William Patricia Richard Elizabeth Daniel";
const char LatinLastRoots[] = "Smith John Will Brown Jon Mill Dav Wil Moor Tay Ander Thom Jack White Harr "
                              "Mart Clark Lew Walk Hall All Young King Wright Scott Green Bak Ad Nel Hill "
                              "Camp Mitch Cart Robert Ash Brad Hein Sim Herb Tolk Orw Hux Gib Steph Haw "
                              "Ford Wood Stone Black Lang Fisher Cook Hunt Rich Ward Grant Fox Bell";
const char LatinLastEndings[] = " son s er man ford ley ton well wood ins ham";

const char SeriesCommon[] = "Мастера детектива|Фантастический боевик|Русская классика|Звездный лабиринт|"
                            "Женский роман|Иронический детектив|Мир приключений|Библиотека фантастики|"
                            "Черная кошка|Военные приключения|Историческая библиотека|Наш современник|"
                            "Сказки народов мира|Мастера мистики|Шпионский роман|Золотая серия|Новая волна|"
                            "Абсолютное оружие|Русский бестселлер|Военная проза|Сага о героях|"
                            "Хроники Эмбера|Дозоры|Ведьмак|Плоский мир|Дюна|Основание|Космический десант|"
                            "Морской роман";
const char SeriesHeads[] = "Хроники|Мир|Библиотека|Сага о|Мастера|Легенды|Тайны|Приключения|Истории|"
                           "Летопись|Война|Дети|Путь|Академия|Империя|Наследие|Код|Проект|Архив|Цикл";

const char RomanNumerals[] = "I II III IV V VI VII VIII IX X XI XII XIII XIV XV XVI XIX XX XXI";
const char NumberedParts[] = "Книга Том Часть Глава Выпуск Сборник";
const char RomanHolders[] = "Часть Том Книга Людовик Генрих Карл Пётр Иван Век";

// Rare words a few titles carry, so that a search for one finds a handful of rows.
const char RareWords[] = "штурм Штирлиц шторм штиль Гамлет Лукоморье";

struct Famous {
    const char *author;
    const char *titles; // "|"-separated
    int books;          // per million books
};

const Famous FamousAuthors[] = {
        {"Достоевский Федор Михайлович",
         "Братья Карамазовы|Идиот|Бесы|Преступление и наказание|Бедные люди|Подросток|Игрок|"
         "Униженные и оскорбленные|Записки из подполья|Белые ночи",
         260},
        {"Достоевский Фёдор Михайлович", "Братья Карамазовы|Бесы|Неточка Незванова", 40},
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

enum class Script { Russian, Latin, Ukrainian, Greek, Other };

// How many books each author (or series) has: a power law P(c) ~ c^-a for c in [1, most],
// members drawn until they hold `total` books, the order of all of them shuffled over the
// books. The `leading` largest members come first (the names they are given are the known ones).
std::vector<int> heavyTail(Rng &rng, qint64 total, double a, int most, int leading)
{
    std::vector<double> cdf(static_cast<size_t>(most));
    double sum = 0;
    for (int c = 1; c <= most; ++c)
        cdf[size_t(c - 1)] = sum += std::pow(double(c), -a);
    std::vector<int> counts;
    for (qint64 held = 0; held < total;) {
        const auto it = std::lower_bound(cdf.begin(), cdf.end(), rng.uniform() * sum);
        const int c = int(qMin<qint64>(1 + (it - cdf.begin()), total - held));
        counts.push_back(c);
        held += c;
    }
    const size_t lead = qMin(size_t(leading), counts.size());
    std::partial_sort(counts.begin(), counts.begin() + lead, counts.end(), std::greater<>());
    std::vector<int> order;
    order.reserve(size_t(total));
    for (size_t k = 0; k < counts.size(); ++k)
        order.insert(order.end(), size_t(counts[k]), int(k));
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[size_t(rng.below(int(i)))]);
    return order;
}

} // namespace

struct SyntheticBooks::Impl {
    Impl(quint64 seed, int books) : rng(seed)
    {
        // Nine books in ten per author on average, more than half of them with one book; series
        // on 30 % of the books, five books each on average.
        authorSlots = heavyTail(rng, qMax(1, books), 1.8, 5000, 0);
        const int inSeries = qMax(1, int(books * 0.3));
        seriesSlots = heavyTail(rng, inSeries, 2.0, 3000,
                                int(QString::fromUtf8(SeriesCommon).count(QLatin1Char('|'))) + 1);
        seriesSlots.resize(size_t(qMax(1, books)), -1);
        for (size_t i = seriesSlots.size(); i > 1; --i)
            std::swap(seriesSlots[i - 1], seriesSlots[size_t(rng.below(int(i)))]);
        // The vocabulary is the same for every seed: the language does not change with the catalog.
        QStringList ru = words(RussianFunction) + words(RussianCommon);
        ru += derive(words(RussianRoots), endings(RussianEndings), words(RussianPrefixes), 60000, 11);
        russian.set(dedupe(ru), 1.0, 2.7);
        QStringList uk = words(UkrainianFunction);
        uk += derive(words(UkrainianRoots), endings(UkrainianEndings), words(UkrainianPrefixes), 4000, 12);
        ukrainian.set(dedupe(uk), 1.0, 2.7);
        QStringList la = words(LatinFunction);
        la += derive(words(LatinRoots), endings(LatinEndings), words(LatinPrefixes), 5000, 13);
        latin.set(dedupe(la), 1.0, 2.7);
        greek.set(words(GreekWords), 0.8, 1);
        otherTitles = QString::fromUtf8(OtherTitles).split(QLatin1Char('|'));
        otherAuthors = QString::fromUtf8(OtherAuthors).split(QLatin1Char('|'));
        greekAuthors = QString::fromUtf8(GreekAuthors).split(QLatin1Char('|'));
        seriesCommon = QString::fromUtf8(SeriesCommon).split(QLatin1Char('|'));
        seriesHeads = QString::fromUtf8(SeriesHeads).split(QLatin1Char('|'));
        for (const Famous &f : FamousAuthors)
            famousTotal += f.books;
    }

    static QStringList dedupe(const QStringList &ranked)
    {
        QStringList out;
        QSet<QString> seen;
        for (const QString &w : ranked)
            if (!seen.contains(w)) {
                seen.insert(w);
                out << w;
            }
        return out;
    }

    // An author's name and script depend on its index only, so all its books agree.
    QString author(int k, Script *script)
    {
        Rng own(quint64(k) * 2654435761ull + 17);
        const double u = own.uniform();
        if (u < 0.04) {
            *script = Script::Latin;
            return any(own, latinLastRoots) + any(own, latinLastEndings) + QLatin1Char(' ')
                    + any(own, latinFirst);
        }
        if (u < 0.06) {
            *script = Script::Ukrainian;
            return any(own, ukrainianSurnames) + any(own, ukrainianSurnameEndings) + QLatin1Char(' ')
                    + any(own, ukrainianFirst);
        }
        if (u < 0.062) {
            *script = Script::Greek;
            return any(own, greekAuthors);
        }
        if (u < 0.065) {
            *script = Script::Other;
            return any(own, otherAuthors);
        }
        *script = Script::Russian;
        const bool keepYo = own.chance(0.8);
        const double form = own.uniform();
        if (form < 0.03) // a pen name: one word
            return spelled(capitalized(russian.draw(own)), keepYo);
        const bool woman = own.chance(0.35);
        QString last = any(own, surnameStems);
        // A stem that is a surname already (Попов, Кузьмин) mostly stays one.
        static const char16_t *const full[] = {u"ов", u"ев", u"ёв", u"ин"};
        if (std::none_of(std::begin(full), std::end(full),
                         [&](const char16_t *e) { return last.endsWith(QStringView(e)); })
            || own.chance(0.1))
            last += any(own, surnameEndings);
        if (woman) {
            if (last.endsWith(QStringLiteral("ов")) || last.endsWith(QStringLiteral("ев"))
                || last.endsWith(QStringLiteral("ин")))
                last += QStringLiteral("а");
            else if (last.endsWith(QStringLiteral("ий")))
                last = last.left(last.size() - 2) + QStringLiteral("ая");
        }
        const QString first = woman ? any(own, femaleNames) : any(own, maleNames);
        const QString father = any(own, patronymics) + (woman ? QStringLiteral("на") : QStringLiteral("ич"));
        QString name;
        if (form < 0.13)
            name = last + QLatin1Char(' ') + first.left(1) + QStringLiteral(". ") + father.left(1)
                    + QLatin1Char('.');
        else if (form < 0.40)
            name = last + QLatin1Char(' ') + first;
        else
            name = last + QLatin1Char(' ') + first + QLatin1Char(' ') + father;
        return spelled(name, keepYo);
    }

    const RankedWords &wordsOf(Script s) const
    {
        switch (s) {
        case Script::Latin:
            return latin;
        case Script::Ukrainian:
            return ukrainian;
        case Script::Greek:
            return greek;
        default:
            return russian;
        }
    }

    // 1 to 9 words, most often 2 to 4.
    int titleLength()
    {
        static const double cdf[] = {0.10, 0.30, 0.52, 0.70, 0.82, 0.90, 0.95, 0.98, 1.0};
        const double u = rng.uniform();
        int n = 0;
        while (n < 8 && u > cdf[n])
            ++n;
        return n + 1;
    }

    QString title(Script script)
    {
        if (script == Script::Other)
            return any(rng, otherTitles);
        const bool keepYo = rng.chance(0.7);
        const RankedWords &vocabulary = wordsOf(script);
        QStringList parts;
        const int n = script == Script::Greek ? 1 + rng.below(3) : titleLength();
        for (int i = 0; i < n; ++i) {
            if (rng.chance(0.0005)) {
                parts << any(rng, rareWords);
                continue;
            }
            QString w = vocabulary.draw(rng);
            // A Russian title now and then names something in Latin script.
            if (script == Script::Russian && rng.chance(0.003))
                w = capitalized(latin.draw(rng));
            parts << spelled(w, keepYo);
        }
        // A number inside: a year, a count.
        if (script != Script::Greek && rng.chance(0.025)) {
            const int at = rng.below(int(parts.size()) + 1);
            parts.insert(at,
                         rng.chance(0.5) ? QString::number(1800 + rng.below(231))
                                         : QString::number(2 + rng.below(rng.chance(0.8) ? 20 : 1000)));
        }
        if (script == Script::Russian && rng.chance(0.02)) // Людовик XIV, Часть II
            parts << any(rng, romanHolders) << any(rng, romanNumerals);
        QString t = capitalized(parts.join(QLatin1Char(' ')));
        const double u = rng.uniform();
        if (script == Script::Russian && u < 0.045)
            t += QStringLiteral(". ") + any(rng, numberedParts) + QLatin1Char(' ')
                    + QString::number(1 + qMin(int(-std::log(rng.uniform() + 1e-12) * 3), 60));
        else if (u < 0.06)
            t += QLatin1Char('!');
        else if (u < 0.075)
            t += QLatin1Char('?');
        else if (u < 0.085 && parts.size() > 2)
            t.insert(t.indexOf(QLatin1Char(' ')), QLatin1Char(','));
        return t;
    }

    QString seriesName(int k)
    {
        if (k < seriesCommon.size())
            return seriesCommon.at(k);
        Rng own(quint64(k) * 0x9E3779B97F4A7C15ull + 5);
        const double u = own.uniform();
        if (u < 0.05)
            return capitalized(latin.draw(own)) + QLatin1Char(' ') + capitalized(latin.draw(own));
        if (u < 0.45)
            return any(own, seriesHeads) + QLatin1Char(' ') + spelled(russian.draw(own), true);
        if (u < 0.55)
            return spelled(capitalized(russian.draw(own)), own.chance(0.7)) + QLatin1Char('-')
                    + QString::number(1 + own.below(5));
        return spelled(capitalized(russian.draw(own)) + QLatin1Char(' ') + russian.draw(own),
                       own.chance(0.7));
    }

    SyntheticBook next()
    {
        SyntheticBook b;
        const size_t slot = size_t(made++) % authorSlots.size();
        if (rng.chance(famousTotal / 1e6)) {
            int k = rng.below(famousTotal);
            const Famous *f = FamousAuthors;
            while (k >= f->books) {
                k -= f->books;
                ++f;
            }
            b.author = QString::fromUtf8(f->author);
            const QStringList titles = QString::fromUtf8(f->titles).split(QLatin1Char('|'));
            b.title = titles.at(k % titles.size());
            if (k >= titles.size())
                b.title += QStringLiteral(". ") + title(Script::Russian); // editions, collections
        } else {
            Script script = Script::Russian;
            b.author = author(authorSlots[slot], &script);
            // Translations: most books of a foreign author carry a Russian title.
            Script titleScript = script;
            if (script == Script::Russian)
                titleScript = rng.chance(0.012) ? Script::Latin
                        : rng.chance(0.005)     ? Script::Ukrainian
                                                : script;
            else if (script != Script::Other && rng.chance(script == Script::Latin ? 0.4 : 0.3))
                titleScript = Script::Russian;
            b.title = title(titleScript);
            if (rng.chance(0.02)) { // co-authors
                Script other = Script::Russian;
                b.author += QStringLiteral(", ")
                        + author(authorSlots[size_t(rng.below(int(authorSlots.size())))], &other);
            }
        }
        if (const int k = seriesSlots[slot]; k >= 0) {
            if (size_t(k) >= seriesCount.size())
                seriesCount.resize(size_t(k) + 1);
            b.series = seriesName(k);
            const int number = ++seriesCount[size_t(k)];
            b.number = rng.chance(0.85) ? number : 0;
        }
        if (rng.chance(0.003))
            b.author = QString(); // a few records without an author
        b.size = qint64(20000 * std::pow(100.0, rng.uniform()));
        return b;
    }

    Rng rng;
    RankedWords russian, ukrainian, latin, greek;
    QStringList otherTitles, otherAuthors, greekAuthors, seriesCommon, seriesHeads;
    const QStringList surnameStems = words(SurnameStems), surnameEndings = words(SurnameEndings);
    const QStringList maleNames = words(MaleNames), femaleNames = words(FemaleNames),
                      patronymics = words(Patronymics);
    const QStringList romanNumerals = words(RomanNumerals), romanHolders = words(RomanHolders),
                      numberedParts = words(NumberedParts), rareWords = words(RareWords);
    const QStringList latinLastRoots = words(LatinLastRoots), latinFirst = words(LatinFirst);
    const QStringList ukrainianSurnames = words(UkrainianSurnames), ukrainianFirst = words(UkrainianFirst);
    const QStringList latinLastEndings = endings(LatinLastEndings);
    const QStringList ukrainianSurnameEndings = endings(UkrainianSurnameEndings);
    std::vector<int> authorSlots, seriesSlots;
    qint64 made = 0;
    std::vector<int> seriesCount;
    int famousTotal = 0;
};

SyntheticBooks::SyntheticBooks(quint64 seed, int books) : d(std::make_unique<Impl>(seed, books)) {}

SyntheticBooks::~SyntheticBooks() = default;

SyntheticBook SyntheticBooks::next()
{
    return d->next();
}

int SyntheticBooks::vocabularySize() const
{
    return int(d->russian.size() + d->ukrainian.size() + d->latin.size() + d->greek.size());
}
