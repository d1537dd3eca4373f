#include "platform/filephrases.h"
#include <cstring>
#include <iterator>

namespace platform {

// QFile's own reasons (rename, copy, open) and the C library's texts of the errno values that
// reading, writing, renaming and creating files can meet.
const FilePhrase FilePhrases[] = {
        {"Source file does not exist.", "Исходный файл не существует."},
        {"Destination file exists", "Файл с таким именем уже существует"},
        {"Destination file is the same file.", "Файл назначения совпадает с исходным."},
        {"Cannot remove source file", "Не удалось удалить исходный файл"},
        {"Cannot open %1 for input", "Не удалось открыть для чтения %1"},
        {"Cannot open for output: %1", "Не удалось открыть для записи: %1"},
        {"Failure to write block: %1", "Ошибка записи блока: %1"},
        {"Cannot open destination file: %1", "Не удалось открыть файл назначения: %1"},
        {"Cannot create %1 for output: %2", "Не удалось создать %1 для записи: %2"},
        {"Will not rename sequential file using block copy",
         "Последовательный файл нельзя переименовать копированием"},
        {"No file engine available", "Файловая система недоступна"},
        {"Unknown error", "Неизвестная ошибка"},
        {"No such file or directory", "Нет такого файла или папки"},
        {"Permission denied", "Доступ запрещён"},
        {"Operation not permitted", "Операция не разрешена"},
        {"File name too long", "Слишком длинное имя файла"},
        {"No space left on device", "На диске не осталось места"},
        {"Disk quota exceeded", "Превышена дисковая квота"},
        {"Read-only file system", "Файловая система доступна только для чтения"},
        {"File exists", "Файл уже существует"},
        {"Is a directory", "Это папка"},
        {"Not a directory", "Это не папка"},
        {"Directory not empty", "Папка не пуста"},
        {"Too many levels of symbolic links", "Слишком много уровней символьных ссылок"},
        {"Invalid cross-device link", "Перемещение между разными дисками невозможно"},
        {"Input/output error", "Ошибка ввода-вывода"},
        {"Invalid argument", "Недопустимый аргумент"},
        {"Too many open files", "Слишком много открытых файлов"},
        {"Too many open files in system", "В системе слишком много открытых файлов"},
        {"Device or resource busy", "Устройство или ресурс заняты"},
        {"Text file busy", "Файл занят"},
        {"File too large", "Файл слишком велик"},
        {"Bad file descriptor", "Неверный дескриптор файла"},
        {"Resource temporarily unavailable", "Ресурс временно недоступен"},
        {"Cannot allocate memory", "Недостаточно памяти"},
};

const size_t FilePhraseCount = std::size(FilePhrases);

std::string systemErrorText(int error)
{
    const char *english = std::strerror(error);
    for (const FilePhrase &p : FilePhrases)
        if (std::strcmp(p.english, english) == 0)
            return p.russian;
    // The C library of a Russian system speaks Russian already.
    for (const char *c = english; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80)
            return english;
    return GeneralFileError;
}

} // namespace platform
