#pragma once
#include <QString>

// Per-user settings under the application "DoradoZuduzoApp": section, key, text value.
QString GetSetting(const QString &section, const QString &key, const QString &defaultValue = QString());
void SaveSetting(const QString &section, const QString &key, const QString &value);

// Tests point the store at a file of their own so a user's real settings are never touched.
void setSettingsFileForTesting(const QString &iniPath);
