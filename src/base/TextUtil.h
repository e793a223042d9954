#pragma once
// Text helpers shared by the harvester, the engine library and the exports.
//
// Inside the program every text is Unicode. Byte limits count the bytes a text has in GBK (a
// Chinese character is two bytes), and cutting never splits a character.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace torvane {

// Cuts the text repeatedly at the first occurrence of the separator. A final empty piece is not
// added ("a^b^" gives a, b; "^b" gives "", b); an empty text gives no piece; an empty separator
// is never found, so the whole text is the one piece.
QStringList SplitStr(const QString& text, const QString& separator);
// Piece k (from 0) of SplitStr, or an empty text when there are fewer pieces.
QString SplitStrPart(const QString& text, const QString& separator, int k);

// Bytes the text has in GBK (GB18030); a character GBK cannot hold counts as its "?" byte.
int GbkLength(const QString& text);
// The longest start of the text that has at most maxBytes bytes in GBK, never cutting a character.
QString GbkLeft(const QString& text, int maxBytes);
// GBK bytes of a text (characters outside GBK become "?"), and back.
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);

// Decodes a fetched page: UTF-8 when the engine declares it, else GB18030 (a superset of GBK).
QString DecodePage(const QByteArray& bytes, bool utf8);

// The text on one line: a backslash written twice, a tab, carriage return and line feed as
// "\t", "\r" and "\n".
QString BackslashEscaped(const QString& text);

// The value of one hexadecimal digit, or -1 for any other character.
int HexDigit(QChar c);

} // namespace torvane
