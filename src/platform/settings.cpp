#include "platform/settings.h"
#include "platform/context.h"
#include <QSettings>
#include <memory>

namespace {

std::unique_ptr<QSettings> openStore()
{
    const QString &ini = platform::context().settingsFile;
    if (!ini.isEmpty())
        return std::make_unique<QSettings>(ini, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("DoradoZuduzoApp"));
}

} // namespace

QString GetSetting(const QString &section, const QString &key, const QString &defaultValue)
{
    const auto store = openStore();
    store->beginGroup(section);
    // The group needs no endGroup() here, as the store is destroyed on return; a missing key
    // yields defaultValue.
    return store->value(key, defaultValue).toString();
}

void SaveSetting(const QString &section, const QString &key, const QString &value)
{
    const auto store = openStore();
    store->beginGroup(section);
    store->setValue(key, value);
    store->endGroup();
    store->sync();
}
