#include "settings/options.h"
#include "bookfiles/bookfiles.h"
#include "opds/windowserver.h"
#include "platform/context.h"
#include "platform/settings.h"
#include "searchstore/searchbooks.h"

namespace settings {

namespace {

const QString kMisc = QStringLiteral("Misc");

bool isOn(const QString &value)
{
    return value == QLatin1String("1");
}

bool g_searchAsYouType = false;

} // namespace

bool SearchAsYouType()
{
    return g_searchAsYouType;
}

void SetSearchAsYouType(bool on)
{
    g_searchAsYouType = on;
}

const std::vector<Option> &Options()
{
    static const std::vector<Option> table = {
            {"SearchYoAsYe", QStringLiteral("Искать «ё» и «е» как одну букву"), Kind::Flag,
             QStringLiteral("0"), [](const QString &v) { modTools::SetSearchYoAsYe(isOn(v)); }},
            {"SearchAsYouType", QStringLiteral("Искать во время ввода"), Kind::Flag, QStringLiteral("0"),
             [](const QString &v) { SetSearchAsYouType(isOn(v)); }},
            {"RememberLayout", QStringLiteral("Запоминать размер и место окон, ширину и порядок столбцов"),
             Kind::Flag, QStringLiteral("0"),
             [](const QString &v) { platform::context().rememberLayout = isOn(v); }},
            {"BooksFolder", QStringLiteral("Папка книг (пусто: BOOKS в папке каталога)"), Kind::Folder,
             QString(), [](const QString &v) { modTools::SetBooksFolderSetting(v); }},
            // The catalog for reading devices, on this computer only unless the address says otherwise.
            {"OpdsServer", QStringLiteral("Раздавать книги по сети (OPDS)"), Kind::Flag, QStringLiteral("0"),
             [](const QString &) { opds::ApplyWindowServer(); }, &opds::WindowServerNote},
            {"OpdsPort", QStringLiteral("Порт:"), Kind::Port, QStringLiteral("8643"),
             [](const QString &) { opds::ApplyWindowServer(); }},
            {"OpdsAddress", QStringLiteral("Адрес (127.0.0.1 - только этот компьютер, 0.0.0.0 - вся сеть):"),
             Kind::Text, QStringLiteral("127.0.0.1"), [](const QString &) { opds::ApplyWindowServer(); }},
            // Read at every transfer: nothing to apply.
            {"ConfigDeadlineSeconds",
             QStringLiteral(
                     "Предел загрузки конфигурации сервера, с (пусто: по размеру и наименьшей скорости)"),
             Kind::Seconds, QString(), [](const QString &) {}},
            {"PortionDeadlineSeconds",
             QStringLiteral("Предел загрузки порции обновления, с (пусто: по размеру и наименьшей скорости)"),
             Kind::Seconds, QString(), [](const QString &) {}},
            {"BookDeadlineSeconds",
             QStringLiteral("Предел загрузки книги, с (пусто: по размеру и наименьшей скорости)"),
             Kind::Seconds, QString(), [](const QString &) {}},
    };
    return table;
}

const Option *FindOption(const QString &key)
{
    for (const Option &o : Options())
        if (key == QLatin1String(o.key))
            return &o;
    return nullptr;
}

QString OptionValue(const Option &option)
{
    const QString value = GetSetting(kMisc, QLatin1String(option.key), option.defaultValue).trimmed();
    switch (option.kind) {
    case Kind::Flag:
        return value == QLatin1String("0") || value == QLatin1String("1") ? value : option.defaultValue;
    case Kind::Folder:
        return value;
    case Kind::Port: {
        bool ok = false;
        const int port = value.toInt(&ok);
        return ok && port > 0 && port < 65536 ? QString::number(port) : option.defaultValue;
    }
    case Kind::Text:
        return value.isEmpty() ? option.defaultValue : value;
    case Kind::Seconds: {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        return ok && n >= 1 && n <= MaxSeconds && value == QString::number(n) ? value : option.defaultValue;
    }
    }
    return option.defaultValue;
}

void SaveOption(const Option &option, const QString &value)
{
    SaveSetting(kMisc, QLatin1String(option.key), value);
    option.apply(value);
}

void ApplyOptions()
{
    for (const Option &o : Options())
        o.apply(OptionValue(o));
}

} // namespace settings
