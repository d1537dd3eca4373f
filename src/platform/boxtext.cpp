#include "platform/boxtext.h"
#include <QList>
#include <QStringList>
#include <algorithm>

namespace platform {

namespace {

// A word, or a path with the spaces inside it.
struct Unit {
    QString text;
    bool path = false;
};

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool startsPath(QStringView word)
{
    if (word.startsWith(QLatin1Char('"')))
        word = word.mid(1);
    if (word.startsWith(QLatin1Char('/')) || word.startsWith(QLatin1String("\\\\")))
        return true;
    return word.size() >= 3 && word[0].isLetter() && word[1] == QLatin1Char(':') && isSeparator(word[2]);
}

// One paragraph (without its CR) split at single spaces; a path is one unit up to its closing
// quote, or the paragraph's end when it has no opening one.
QList<Unit> unitsOf(const QString &paragraph)
{
    const QStringList words = paragraph.split(QLatin1Char(' '));
    QList<Unit> units;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!startsPath(words.at(i))) {
            units.push_back({words.at(i), false});
            continue;
        }
        QString path = words.at(i);
        const bool quoted = path.startsWith(QLatin1Char('"'));
        bool closed = quoted && path.indexOf(QLatin1Char('"'), 1) > 0;
        while (!closed && i + 1 < words.size()) {
            path += QLatin1Char(' ') + words.at(++i);
            closed = quoted && words.at(i).contains(QLatin1Char('"'));
        }
        units.push_back({path, true});
    }
    return units;
}

// How many characters from the start of `text` fit into `width`: at least one character (a
// surrogate pair counts as one), never half of a pair.
qsizetype longestFit(const QString &text, const TextWidth &widthOf, int width)
{
    qsizetype low = 1, high = text.size(); // widthOf(left(low)) <= width is not known: low is the floor
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (widthOf(text.left(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    if (low < text.size() && text.at(low - 1).isHighSurrogate())
        low += low == 1 ? 1 : -1;
    return low;
}

// A unit wider than a line in pieces that each fit: a path after its last separator that fits,
// another word after a "/" in the second half of what fits (an address), else where the line
// is full.
QStringList piecesOf(const Unit &unit, const TextWidth &widthOf, int width)
{
    QStringList pieces;
    QString rest = unit.text;
    while (rest.size() > 1 && widthOf(rest) > width) {
        const qsizetype fit = longestFit(rest, widthOf, width);
        qsizetype cut = fit;
        for (qsizetype i = fit - 1; i > 0; --i) {
            if (isSeparator(rest.at(i)) && i + 1 < rest.size()) {
                if (unit.path || i + 1 >= fit / 2)
                    cut = i + 1;
                break;
            }
        }
        pieces << rest.left(cut);
        rest = rest.mid(cut);
    }
    pieces << rest;
    return pieces;
}

template<typename Visit>
void forEachParagraph(const QString &text, Visit visit)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const bool cr = line.endsWith(QLatin1Char('\r'));
        visit(cr ? line.chopped(1) : line, cr);
    }
}

} // namespace

QString breakBoxText(const QString &text, const TextWidth &widthOf, int width)
{
    QStringList out;
    forEachParagraph(text, [&](const QString &paragraph, bool cr) {
        QStringList lines;
        QString line;
        bool started = false;
        for (const Unit &unit : unitsOf(paragraph)) {
            if (started) {
                const QString longer = line + QLatin1Char(' ') + unit.text;
                if (widthOf(longer) <= width) {
                    line = longer;
                    continue;
                }
                lines << line; // the space before the unit becomes the line break
            }
            started = true;
            QStringList pieces = piecesOf(unit, widthOf, width);
            line = pieces.takeLast();
            lines << pieces;
        }
        lines << line;
        out << lines.join(QLatin1Char('\n')) + (cr ? QStringLiteral("\r") : QString());
    });
    return out.join(QLatin1Char('\n'));
}

int widestUnit(const QString &text, const TextWidth &widthOf)
{
    int widest = 0;
    forEachParagraph(text, [&](const QString &paragraph, bool) {
        for (const Unit &unit : unitsOf(paragraph))
            widest = std::max(widest, widthOf(unit.text));
    });
    return widest;
}

} // namespace platform
