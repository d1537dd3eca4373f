#pragma once
#include <QString>

// Per-user settings under the application "DoradoZuduzoApp": section, key, text value.
QString GetSetting(const QString &section, const QString &key, const QString &defaultValue = QString());
void SaveSetting(const QString &section, const QString &key, const QString &value);
