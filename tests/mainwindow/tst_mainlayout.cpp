/*
 * Checks the calculations behind the main window: where its controls go for a given inner size,
 * how small the outer window may get, and the wording of the help text. The layout tests fill a
 * LayoutInput, pass it to ComputeLayout and compare the LayoutResult. Members that a test leaves
 * alone keep their defaults, and the expected numbers depend on these. The tests share no state
 * and need no application object.
 */
#include "mainwindow/helptext.h"
#include "mainwindow/mainlayout.h"
#include <QtTest>

using namespace mainwindow;

class tst_MainLayout : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void labelCentredOverList_data();
    void labelCentredOverList();
    void clampOuterSize_data();
    void clampOuterSize();
    void helpText();
};

// In the first row cmdSync ends 8 short of the right edge, 8745 - 915 - 8 = 7822, and each further
// button starts 979 to the left of the one before, down to 4885 for cmdRefresh. The filter runs
// from 1200 to 32 before cmdRefresh: 4885 - 1200 - 32 = 3653.
void tst_MainLayout::layout_data()
{
    QTest::addColumn<double>("innerWidth");
    QTest::addColumn<double>("innerHeight");
    QTest::addColumn<double>("statusHeight");
    QTest::addColumn<QList<double>>("buttonLefts"); // cmdSync, cmdBooks, cmdClear, cmdRefresh
    QTest::addColumn<double>("filterWidth");
    QTest::addColumn<double>("listWidth");
    QTest::addColumn<double>("listHeight");

    QTest::newRow("as designed") << 8745.0 << 6570.0 << 315.0 << QList<double>{7822, 6843, 5864, 4885}
                                 << 3653.0 << 8737.0 << 5036.0;
    // The extra 3255 of width moves the buttons right and widens both the filter and the list by
    // that amount; the extra 2430 of height all goes to the list.
    QTest::newRow("wider and taller") << 12000.0 << 9000.0 << 315.0 << QList<double>{11077, 10098, 9119, 8140}
                                      << 6908.0 << 11992.0 << 7466.0;
    // A status bar 85 higher takes its space from the list height alone: 6570 - 1219 - 400 = 4951.
    QTest::newRow("higher status bar") << 8745.0 << 6570.0 << 400.0 << QList<double>{7822, 6843, 5864, 4885}
                                       << 3653.0 << 8737.0 << 4951.0;
}

void tst_MainLayout::layout()
{
    QFETCH(double, innerWidth);
    QFETCH(double, innerHeight);
    QFETCH(double, statusHeight);
    QFETCH(QList<double>, buttonLefts);
    QFETCH(double, filterWidth);
    QFETCH(double, listWidth);
    QFETCH(double, listHeight);

    LayoutInput in; // picker at 900, 315 high; buttons 915 wide; txtA at 1200
    in.innerWidth = innerWidth;
    in.innerHeight = innerHeight;
    in.statusHeight = statusHeight;
    const LayoutResult r = ComputeLayout(in);

    QCOMPARE(QList<double>({r.syncLeft, r.booksLeft, r.clearLeft, r.refreshLeft}), buttonLefts);
    QCOMPARE(r.filterWidth, filterWidth);
    QCOMPARE(r.list.x, 4.0);
    // The picker's top and height plus a gap of 4: 900 + 315 + 4. Neither the window size nor the
    // status bar moves it.
    QCOMPARE(r.list.y, 1219.0);
    QCOMPARE(r.list.width, listWidth);
    QCOMPARE(r.list.height, listHeight);
}

void tst_MainLayout::labelCentredOverList_data()
{
    QTest::addColumn<double>("labelWidth");
    QTest::addColumn<double>("labelHeight");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");

    // The default list is 8737 by 5036 at (4, 1219). Its centre is at 4372.5 across, less half of
    // 3000 gives 2872.5; the top is 1219 + (5036 - 2000) / 2 = 2737.
    QTest::newRow("smaller than the list") << 3000.0 << 2000.0 << 2872.5 << 2737.0;
    // Wider than the list: it hangs over both edges by the same amount.
    QTest::newRow("wider than the list") << 9737.0 << 1036.0 << -496.0 << 3219.0;
}

void tst_MainLayout::labelCentredOverList()
{
    QFETCH(double, labelWidth);
    QFETCH(double, labelHeight);
    LayoutInput in;
    in.labelWidth = labelWidth;
    in.labelHeight = labelHeight;
    const LayoutResult r = ComputeLayout(in);
    QTEST(r.labelLeft, "left");
    QTEST(r.labelTop, "top");
}

// Each side is raised to 6000 independently of the other: 5999 by 7000 becomes 6000 by 7000.
void tst_MainLayout::clampOuterSize_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("clampedWidth");
    QTest::addColumn<double>("clampedHeight");

    QTest::newRow("too narrow") << 5999.0 << 7000.0 << 6000.0 << 7000.0;
    QTest::newRow("too low") << 7000.0 << 100.0 << 7000.0 << 6000.0;
    QTest::newRow("both") << 0.0 << 5000.0 << 6000.0 << 6000.0;
    QTest::newRow("exactly the minimum") << 6000.0 << 6000.0 << 6000.0 << 6000.0;
    QTest::newRow("large") << 20000.0 << 15000.0 << 20000.0 << 15000.0;
}

void tst_MainLayout::clampOuterSize()
{
    QFETCH(double, width);
    QFETCH(double, height);
    const OuterSize s = ClampOuterSize({width, height});
    QTEST(s.width, "clampedWidth");
    QTEST(s.height, "clampedHeight");
}

void tst_MainLayout::helpText()
{
    const QString address = QStringLiteral("книги@example.org");
    const QString text = HelpText(address);
    const QStringList lines = text.split(QStringLiteral("\r\n"));

    // Fifteen lines need 14 breaks. Together with the counts of CR and LF below this rules out a
    // lone CR or LF.
    QCOMPARE(lines.size(), 15);
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    // Every break is a CR LF pair.
    QCOMPARE(text.count(QLatin1Char('\n')), 14);
    QCOMPARE(text.count(QLatin1Char('\r')), 14);
    for (int i : {5, 7, 10, 12})
        QCOMPARE(lines.at(i), QString(128, QLatin1Char('-')));
    QCOMPARE(lines.at(0),
             QStringLiteral("При поиске можно использовать шаблоны с символом \"*\" (звёздочка)."));
    QCOMPARE(lines.at(1), QStringLiteral("Например:"));
    QCOMPARE(lines.at(2),
             QStringLiteral("        \"Достоев*\" - будут найдены все записи, начинающиеся на \"Достоев\""));
    QCOMPARE(lines.at(3),
             QStringLiteral("        \"*сон\" - будут найдены все записи, завершающиеся на \"сон\""));
    QCOMPARE(lines.at(4),
             QStringLiteral("        \"*Поттер*\" - будут найдены все записи, содержащие \"Поттер\""));
    QCOMPARE(lines.at(6),
             QStringLiteral("Кнопка \"Обновить\" служит для получения свежей картотеки из Internet."));
    QCOMPARE(lines.at(8), QStringLiteral("Выбрав несколько книг и нажав кнопку \"В архив\" можно создать"));
    QCOMPARE(lines.at(9), QStringLiteral("специальный LHA.ADT архив для  чтения на CASIO Pocket Viewer."));
    QCOMPARE(lines.at(11), QStringLiteral("ВНИМАНИЕ! Используетются настройки прокси из Internet Explorer."));
    QCOMPARE(lines.at(13), QStringLiteral("Замечания, пожелания и предложения ожидаются по адресу"));
    QCOMPARE(lines.at(14), QStringLiteral("        ") + address);
}

QTEST_APPLESS_MAIN(tst_MainLayout)
#include "tst_mainlayout.moc"
