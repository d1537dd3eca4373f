#pragma once
#include <QString>

// Qt's own texts in Russian, whatever language the system runs in.
namespace platform {

// The command-line parser's texts ("Неизвестный параметр «x».", "Параметры:"), built in: Russian
// also where Qt's translation files are not installed. Needs the application object.
void installParserTexts();

// Qt's translation of its own texts (standard buttons, the text boxes' context menu) from
// qtbase_ru.qm in `folder`, by default Qt's translations folder. False when the file is not
// there or not readable: those texts then stay in English and the program runs on.
bool installQtTranslation(const QString &folder = QString());

} // namespace platform
