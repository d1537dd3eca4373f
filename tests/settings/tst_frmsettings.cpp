// The settings window: opened with Ctrl+, from the main window, one control per option of the
// table, OK writes the settings file and applies at once, Отмена and Esc change nothing.
#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "platform/context.h"
#include "platform/settings.h"
#include "searchstore/searchbooks.h"
#include "session/homeaddress.h"
#include "session/serverconfig.h"
#include "settings/frmSettings.h"
#include "settings/options.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// What the settings file holds under Misc/key, read past the program's own functions.
QVariant fileValue(const QString &key)
{
    QSettings file(platform::context().settingsFile, QSettings::IniFormat);
    return file.value(QStringLiteral("Misc/") + key);
}

// Presses Ctrl+, in the main window and hands the settings window that comes up to act; false
// when none came up.
bool withSettingsWindow(frmMain *w, const std::function<void(frmSettings *)> &act)
{
    bool seen = false;
    QTimer::singleShot(0, w, [&] {
        auto *dialog = qobject_cast<frmSettings *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        act(dialog);
    });
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_Comma, Qt::ControlModifier);
    return seen && !QApplication::activeModalWidget();
}

} // namespace

class TestFrmSettings : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
        QVERIFY(makeCatalog(m_env->catalogPath(),
                            {{1, str("Достоевский Фёдор"), str("Бесы"), {}, 0, 1, 1},
                             {2, str("Толстой Лев"), str("Война и мир"), {}, 0, 2, 1}}));
    }
    void cleanup() { m_env.reset(); }

    void window_showsEveryOptionAtItsDefault()
    {
        auto w = openMainWindow();
        const QSize size = w->size();
        QVERIFY(withSettingsWindow(w.get(), [](frmSettings *d) {
            QCOMPARE(d->windowTitle(), str("Настройки"));
            for (const settings::Option &o : settings::Options()) {
                switch (o.kind) {
                case settings::Kind::Folder:
                    break; // a folder's row has its own tests
                case settings::Kind::Flag: {
                    auto *check = d->findChild<QCheckBox *>(QLatin1String(o.key));
                    QVERIFY2(check, o.key);
                    QVERIFY(!check->text().isEmpty());
                    QCOMPARE(check->isChecked(), o.defaultValue == QLatin1String("1"));
                    break;
                }
                case settings::Kind::Port: {
                    auto *number = d->findChild<QSpinBox *>(QLatin1String(o.key));
                    QVERIFY2(number, o.key);
                    QCOMPARE(number->value(), o.defaultValue.toInt());
                    break;
                }
                case settings::Kind::Text:
                case settings::Kind::Seconds: {
                    auto *text = d->findChild<QLineEdit *>(QLatin1String(o.key));
                    QVERIFY2(text, o.key);
                    QCOMPARE(text->text(), o.defaultValue);
                    break;
                }
                }
            }
            auto *buttons = d->findChild<QDialogButtonBox *>();
            QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), str("ОК"));
            QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), str("Отмена"));
            d->reject();
        }));
        QCOMPARE(w->size(), size);
        // The defaults are the standard behaviour, and nothing was written.
        QVERIFY(!modTools::SearchYoAsYe());
        QVERIFY(!settings::SearchAsYouType());
        QVERIFY(!fileValue(QStringLiteral("SearchYoAsYe")).isValid());
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("saved");
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Отмена") << "cancel" << false;
        QTest::newRow("Esc") << "esc" << false;
    }

    // Ticks ё-as-е: OK writes it and the next search of the window follows it at once.
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(bool, saved);
        auto w = openMainWindow();
        QVERIFY(withSettingsWindow(w.get(), [&](frmSettings *d) {
            control<QCheckBox>(d, "SearchYoAsYe")->setChecked(true);
            auto *buttons = d->findChild<QDialogButtonBox *>();
            if (how == QLatin1String("ok"))
                buttons->button(QDialogButtonBox::Ok)->click();
            else if (how == QLatin1String("cancel"))
                buttons->button(QDialogButtonBox::Cancel)->click();
            else
                QTest::keyClick(d, Qt::Key_Escape);
        }));
        QCOMPARE(modTools::SearchYoAsYe(), saved);
        QCOMPARE(fileValue(QStringLiteral("SearchYoAsYe")),
                 saved ? QVariant(QStringLiteral("1")) : QVariant());
        QCOMPARE(fileValue(QStringLiteral("SearchAsYouType")), QVariant());

        control<QLineEdit>(w.get(), "txtA")->setText(str("*Федор*"));
        control<QToolButton>(w.get(), "cmdRefresh")->click();
        QCOMPARE(w->panelText(QStringLiteral("kStatus")),
                 saved ? str("Отображено: 1   Максимум: 4096") : str("Книг не найдено!"));
    }

    // A value in the file is applied when the main window loads and shown in the window;
    // unticked and confirmed, it is off at once. A value the option cannot take is its default.
    void savedValue_appliedAtLoadAndShown()
    {
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchYoAsYe"), QStringLiteral("1"));
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchAsYouType"), QStringLiteral("yes"));
        auto w = openMainWindow();
        QVERIFY(modTools::SearchYoAsYe());
        QVERIFY(!settings::SearchAsYouType());
        QVERIFY(withSettingsWindow(w.get(), [](frmSettings *d) {
            QVERIFY(control<QCheckBox>(d, "SearchYoAsYe")->isChecked());
            QVERIFY(!control<QCheckBox>(d, "SearchAsYouType")->isChecked());
            control<QCheckBox>(d, "SearchYoAsYe")->setChecked(false);
            control<QCheckBox>(d, "SearchAsYouType")->setChecked(true);
            d->accept();
        }));
        QVERIFY(!modTools::SearchYoAsYe());
        QVERIFY(settings::SearchAsYouType());
        QCOMPARE(fileValue(QStringLiteral("SearchYoAsYe")), QVariant(QStringLiteral("0")));
        QCOMPARE(fileValue(QStringLiteral("SearchAsYouType")), QVariant(QStringLiteral("1")));
    }

    void deadline_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("saved"); // in the file after OK; none: nothing written
        QTest::addColumn<qint64>("ms");      // the book's deadline then
        QTest::newRow("seconds") << "600" << QVariant(QStringLiteral("600")) << qint64(600000);
        QTest::newRow("empty: reckoned from the limit")
                << "" << QVariant() << qint64((30 + 1048576) * 1000LL);
        QTest::newRow("letters are not taken") << "soon" << QVariant() << qint64((30 + 1048576) * 1000LL);
        QTest::newRow("past the most: not taken")
                << "9999999" << QVariant() << qint64((30 + 1048576) * 1000LL);
    }

    // A transfer's deadline typed into the window: whole seconds within the bound are written and
    // used by the next transfer; anything else is not taken.
    void deadline()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, saved);
        QFETCH(qint64, ms);
        auto w = openMainWindow();
        QVERIFY(withSettingsWindow(w.get(), [&](frmSettings *d) {
            auto *text = control<QLineEdit>(d, "BookDeadlineSeconds");
            QCOMPARE(text->text(), QString());
            text->setFocus();
            QTest::keyClicks(text, typed);
            d->accept();
        }));
        QCOMPARE(fileValue(QStringLiteral("BookDeadlineSeconds")), saved);
        QCOMPARE(qint64(modTools::TransferDeadlineFor("BookDeadlineSeconds", 1024LL * 1024 * 1024).ms), ms);
    }

private:
    std::unique_ptr<TestEnv> m_env;
};

QTEST_MAIN(TestFrmSettings)
#include "tst_frmsettings.moc"
