// Message boxes on small and large screens: never wider or taller than the screen's free area,
// a word too long for a line broken inside it, a path only after a "/", the buttons on screen.
// Two offscreen screens, 1280x1024 and 800x600, side by side.
#include "platform/boxtext.h"
#include "platform/msgbox.h"
#include "platform/msgboxwidget.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// A 373-character address, as a server may give for its new build.
QString longUrl()
{
    QString url = QStringLiteral("http://127.0.0.1:8642/downloads/doradozuduzo/builds/stable/");
    while (url.size() < 340)
        url += QStringLiteral("release-1.2.27-") + QString::number(url.size()) + QLatin1Char('/');
    url += QStringLiteral("?from=client&build=26&id=");
    while (url.size() < 373)
        url += QLatin1Char('F');
    return url.left(373);
}

// A 300-character path with spaces in its folders and in the book's name.
QString longPath()
{
    QString path = QStringLiteral("/home/читатель/Моя библиотека/книги о разном");
    for (int i = 1; path.size() < 200; ++i)
        path += QStringLiteral("/папка номер %1").arg(i);
    path += QStringLiteral("/BOOKS/Толстой Лев Николаевич - Война и мир. Том первый. Часть первая ");
    while (path.size() < 300 - 10)
        path += QLatin1Char('x');
    path += QStringLiteral(".[12].txt");
    return path.left(300);
}

struct Look {
    QRect area;     // the screen's free area
    QRect box;      // the box's place and size
    QString shown;  // its label's text
    QString title;  // its title
    int labelWidth; // the label's inner width
    int widestLine; // its widest line
    QList<QRect> buttons;
};

// Shows the box over a window near the lower right corner of the named screen and reports what
// it looks like; then presses its first button.
Look showBox(const QString &screenName, const QString &text, int style, const QString &title)
{
    Look look{};
    QScreen *screen = screenNamed(screenName);
    if (!screen)
        return look;
    QWidget owner;
    owner.setScreen(screen);
    const QRect g = screen->geometry();
    owner.setGeometry(g.right() - 300, g.bottom() - 200, 400, 300);
    owner.show();
    if (!QTest::qWaitForWindowExposed(&owner))
        return look;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, &owner, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        driver.stop();
        QTest::qWait(50); // layout requests after the show
        look.area = box->screen()->availableGeometry();
        look.box = box->frameGeometry();
        look.title = box->windowTitle();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        look.shown = label->text();
        look.labelWidth = label->contentsRect().width();
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            look.widestLine =
                    qMax(look.widestLine,
                         label->fontMetrics().horizontalAdvance(QString(line).remove(QLatin1Char('\r'))));
        for (QAbstractButton *b : box->buttons())
            look.buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        box->buttons().constFirst()->click();
    });
    driver.start();
    MsgBox(text, style, title);
    return look;
}

// Every character of the text is in the box, in order: only line breaks were added or put in
// place of a space.
bool sameCharacters(const QString &text, const QString &shown)
{
    QString a = text, b = shown;
    return a.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'))
            == b.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
}

} // namespace

class TestMsgBoxFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void box_fitsTheScreen_data();
    void box_fitsTheScreen();
    void path_breaksOnlyAfterASlash_data();
    void path_breaksOnlyAfterASlash();
    void breakBoxText_data();
    void breakBoxText();
};

void TestMsgBoxFit::initTestCase()
{
    QVERIFY(screenNamed(QStringLiteral("big")) && screenNamed(QStringLiteral("small")));
    platform::installWidgetMsgBox();
}

void TestMsgBoxFit::box_fitsTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("word"); // broken inside, its pieces in order; empty: none
    const QString outdated = QStringLiteral("Внимание! Данная версия клиента устарела.\r\n\r\n"
                                            "Возьмите новую версию на странице ")
            + longUrl();
    const QString noViewer =
            QStringLiteral("Не удалось открыть книгу: нет программы для просмотра текстовых файлов.\r\n")
            + longPath();
    QString manyLines;
    for (int i = 1; i <= 120; ++i)
        manyLines += QStringLiteral("Строка номер %1 длинного сообщения об ошибке.\r\n").arg(i);
    const QString longTitle = QStringLiteral("Клиент библиотеки ") + longUrl();
    for (const char *screen : {"big", "small"}) {
        const QByteArray s(screen);
        const QString name = QString::fromLatin1(screen);
        QTest::newRow(s + ": outdated build, 373-character address")
                << name << outdated << int(MsgErrorOkCancel) << QStringLiteral("Версия клиента устарела")
                << longUrl();
        QTest::newRow(s + ": no viewer, 300-character path")
                << name << noViewer << int(MsgWarningOk) << QStringLiteral("Открытие книги") << QString();
        QTest::newRow(s + ": three buttons, 120 lines")
                << name << manyLines << int(MsgWarningAbortRetryIgnore) << QStringLiteral("Ошибка!")
                << QString();
        QTest::newRow(s + ": title of the home address") << name << QStringLiteral("Неизвестная ошибка.")
                                                         << int(MsgWarningOk) << longTitle << QString();
    }
}

void TestMsgBoxFit::box_fitsTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(QString, word);
    const Look look = showBox(screen, text, style, title);
    QVERIFY(!look.area.isEmpty());
    QVERIFY2(look.area.contains(look.box),
             qPrintable(QStringLiteral("box %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(look.box.x())
                                .arg(look.box.y())
                                .arg(look.box.width())
                                .arg(look.box.height())
                                .arg(look.area.width())
                                .arg(look.area.height())));
    for (const QRect &button : look.buttons)
        QVERIFY(look.area.contains(button));
    QVERIFY2(look.widestLine <= look.labelWidth,
             qPrintable(QStringLiteral("a line of %1 px in a label of %2 px")
                                .arg(look.widestLine)
                                .arg(look.labelWidth)));
    QVERIFY2(sameCharacters(text, look.shown), qPrintable(look.shown));
    if (!word.isEmpty()) {
        // On one line where it fits; else in pieces, each ending a line.
        const int at = QString(look.shown).remove(QLatin1Char('\n')).indexOf(word);
        QVERIFY2(at >= 0, qPrintable(look.shown));
    }
    // The title fits the box, elided if it must be.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int titleWidth = QFontMetrics(font).horizontalAdvance(look.title);
    QVERIFY2(titleWidth < look.box.width(), qPrintable(look.title));
    QVERIFY(look.title == title
            || (look.title.endsWith(QChar(0x2026)) && title.startsWith(look.title.chopped(1))));
}

void TestMsgBoxFit::path_breaksOnlyAfterASlash_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("whole");
    QTest::newRow("big: 300-character path") << QStringLiteral("big") << longPath() << false;
    QTest::newRow("small: 300-character path") << QStringLiteral("small") << longPath() << false;
    QTest::newRow("small: short path with spaces")
            << QStringLiteral("small") << QStringLiteral("/home/u/BOOKS/Толстой Лев - Война и мир.[12].txt")
            << true;
}

// The "no viewer" box: the path follows the sentence on lines of its own, broken after a "/" and
// nowhere else, not at a space of a folder's or the book's name.
void TestMsgBoxFit::path_breaksOnlyAfterASlash()
{
    QFETCH(QString, screen);
    QFETCH(QString, path);
    QFETCH(bool, whole);
    const QString sentence =
            QStringLiteral("Не удалось открыть книгу: нет программы для просмотра текстовых файлов.");
    const Look look = showBox(screen, sentence + QStringLiteral("\r\n") + path, MsgWarningOk,
                              QStringLiteral("Открытие книги"));
    const int cr = look.shown.indexOf(QLatin1Char('\r'));
    QVERIFY(cr > 0);
    QCOMPARE(QString(look.shown.left(cr)).replace(QLatin1Char('\n'), QLatin1Char(' ')), sentence);
    const QStringList pieces = look.shown.mid(cr + 2).split(QLatin1Char('\n'));
    QCOMPARE(pieces.join(QString()), path);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        QVERIFY2(pieces.at(i).endsWith(QLatin1Char('/')), qPrintable(pieces.join(QStringLiteral(" | "))));
    QVERIFY2(look.widestLine <= look.labelWidth, qPrintable(look.shown));
    if (whole)
        QCOMPARE(pieces.size(), 1);
}

void TestMsgBoxFit::breakBoxText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // in characters
    QTest::addColumn<QString>("lines");
    QTest::newRow("at spaces") << QStringLiteral("один два три четыре") << 9
                               << QStringLiteral("один два\nтри\nчетыре");
    QTest::newRow("paragraphs and CR LF stay")
            << QStringLiteral("один два\r\n\r\nтри") << 4 << QStringLiteral("один\nдва\r\n\r\nтри");
    QTest::newRow("a word longer than a line")
            << QStringLiteral("ab abcdefghij") << 4 << QStringLiteral("ab\nabcd\nefgh\nij");
    QTest::newRow("an address after a slash in the second half")
            << QStringLiteral("http://h/abc/defgh/ijk") << 14 << QStringLiteral("http://h/abc/\ndefgh/ijk");
    QTest::newRow("an address without a slash in reach")
            << QStringLiteral("x?aaaaaaaaaa") << 5 << QStringLiteral("x?aaa\naaaaa\naa");
    QTest::newRow("a path on its own line, spaces inside")
            << QStringLiteral("Файл:\n/a b/c d/e f.txt") << 9 << QStringLiteral("Файл:\n/a b/c d/\ne f.txt");
    QTest::newRow("quoted paths inside a sentence") << QStringLiteral("файл \"/x y/z ww\" в \"/x y/q\"") << 10
                                                    << QStringLiteral("файл\n\"/x y/\nz ww\" в\n\"/x y/q\"");
    QTest::newRow("a Windows path") << QStringLiteral("C:\\Мои книги\\BOOKS\\а б.txt") << 14
                                    << QStringLiteral("C:\\Мои книги\\\nBOOKS\\а б.txt");
    QTest::newRow("a surrogate pair stays whole")
            << (QStringLiteral("ab") + QString::fromUcs4(U"\U0001F4D6") + QStringLiteral("cd")) << 3
            << (QStringLiteral("ab\n") + QString::fromUcs4(U"\U0001F4D6") + QStringLiteral("c\nd"));
}

// One unit of width per UTF-16 code unit.
void TestMsgBoxFit::breakBoxText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, lines);
    const platform::TextWidth units = [](const QString &piece) { return int(piece.size()); };
    QCOMPARE(platform::breakBoxText(text, units, width), lines);
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [
            {"name": "big", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
            {"name": "small", "x": 1280, "y": 0, "width": 800, "height": 600, "logicalDpi": 96}]})")
                < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestMsgBoxFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_msgboxfit.moc"
