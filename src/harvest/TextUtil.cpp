/*
 * Splits text at a separator and converts between QString and GBK bytes. The byte counts and cuts
 * measure a character as ToGbk writes it: one byte for ASCII, two inside GBK, one for the "?" that
 * replaces anything else. Each conversion makes its own encoder or decoder, so no state passes
 * between calls.
 */
#include "harvest/TextUtil.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace torvane {

// Empty pieces are kept at the start and in the middle but not at the end: with ",", "a,,b," gives
// "a", "" and "b". Empty text gives no pieces at all, and an empty separator gives the whole text
// as one.
QStringList SplitStr(const QString& text, const QString& separator)
{
    QStringList pieces;
    if (text.isEmpty())
        return pieces;
    if (separator.isEmpty())
        return {text};
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0) {
            if (from < text.size())
                pieces << text.mid(from);
            break;
        }
        pieces << text.mid(from, at - from);
        from = at + separator.size();
    }
    return pieces;
}

QString SplitStrPart(const QString& text, const QString& separator, int k)
{
    const QStringList pieces = SplitStr(text, separator);
    return k >= 0 && k < pieces.size() ? pieces.at(k) : QString();
}

QByteArray ToGbk(const QString& text)
{
    // GB18030 encodes every character; characters beyond the two-byte GBK range become "?".
    QByteArray out;
    out.reserve(text.size() * 2);
    QStringEncoder enc("GB18030");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            out.append(char(c.unicode()));
            continue;
        }
        // A surrogate pair is encoded as one character, so it becomes a single "?" and not two.
        qsizetype len = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            len = 2;
        const QByteArray b = enc.encode(QStringView(text).mid(i, len));
        if (b.size() == 2)
            out.append(b);
        else
            out.append('?');
        i += len - 1;
    }
    return out;
}

QString FromGbk(const QByteArray& bytes)
{
    QStringDecoder dec("GB18030");
    return dec.decode(bytes);
}

int GbkLength(const QString& text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            ++n;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++n; // outside GBK: written as "?"
            ++i;
        } else {
            n += ToGbk(QString(c)).size();
        }
    }
    return n;
}

// Cuts between characters, so the result can be a byte short of maxBytes: a one-byte letter
// followed by a two-byte character, cut at 2, leaves just the letter.
QString GbkLeft(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    int n = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        int bytes;
        qsizetype len = 1;
        if (c.unicode() < 0x80) {
            bytes = 1;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes = 1;
            len = 2;
        } else {
            bytes = int(ToGbk(QString(c)).size());
        }
        if (n + bytes > maxBytes)
            break;
        n += bytes;
        i += len;
    }
    return text.left(i);
}

QString DecodePage(const QByteArray& bytes, bool utf8)
{
    if (utf8) {
        QStringDecoder dec(QStringDecoder::Utf8);
        return dec.decode(bytes);
    }
    return FromGbk(bytes);
}

} // namespace torvane
