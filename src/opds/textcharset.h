#pragma once
#include <QByteArray>
#include <QString>

// The character set of a book's text file. The book server sends texts as they were written:
// UTF-8 or UTF-16 with their marks, UTF-8 without one, or one of the Russian single-byte sets.
namespace opds {

enum class Charset { Utf8, Utf16LE, Utf16BE, Windows1251, Koi8R, Ibm866 };

// The set the bytes are most likely written in: a UTF-16 mark, valid UTF-8, else the single-byte
// set whose small letters are the most frequent (Russian text is mostly small letters).
Charset detectCharset(const QByteArray &bytes);
// Its name as HTTP's charset parameter writes it.
QByteArray charsetName(Charset charset);
// The text, without a byte-order mark; a byte that means nothing in the set becomes U+FFFD.
QString decodeText(const QByteArray &bytes, Charset charset);

} // namespace opds
