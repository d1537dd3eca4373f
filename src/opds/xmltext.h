#pragma once
#include <QByteArray>
#include <QStringView>

// Texts from the catalog and from book files written into XML: the five special characters as
// references, and the characters XML 1.0 cannot carry at all (controls but tab and line breaks,
// lone surrogates, U+FFFE and U+FFFF) left out, so every document we write is well-formed.
namespace opds {

// Appends the text as UTF-8, escaped for an element's content or an attribute's value.
void appendXmlText(QByteArray &out, QStringView text);
QByteArray xmlText(QStringView text);

} // namespace opds
