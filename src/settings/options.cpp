#include "settings/options.h"
#include "catalog/searchbooks.h"
#include "platform/context.h"
#include "platform/settings.h"

namespace settings {

namespace {

const QString kMisc = QStringLiteral("Misc");

bool isOn(const QString &value)
{
    return value == QLatin1String("1");
}

} // namespace

const std::vector<Option> &Options()
{
    static const std::vector<Option> table = {
            {"SearchYoAsYe", QStringLiteral("Искать «ё» и «е» как одну букву"), Kind::Flag,
             QStringLiteral("0"), [](const QString &v) { modTools::SetSearchYoAsYe(isOn(v)); }},
            {"SearchAsYouType", QStringLiteral("Искать во время ввода"), Kind::Flag, QStringLiteral("0"),
             [](const QString &v) { platform::context().searchAsYouType = isOn(v); }},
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
