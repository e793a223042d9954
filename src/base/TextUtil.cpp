#include "base/TextUtil.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace torvane {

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

namespace {

// Bytes one character (a code unit, or a surrogate pair) has in GBK: ASCII one, the common
// ideographs two without asking the codec, anything else as GB18030 writes it, where a sequence
// other than two bytes lies outside GBK and becomes one "?".
int gbkBytes(QStringView ch)
{
    const char16_t u = ch.at(0).unicode();
    if (u < 0x80)
        return 1;
    if (ch.size() == 2)
        return 1;
    if (u >= 0x4E00 && u <= 0x9FA5)
        return 2;
    thread_local QStringEncoder enc("GB18030", QStringConverter::Flag::Stateless);
    const QByteArray b = enc.encode(ch);
    return b.size() == 2 ? 2 : 1;
}

qsizetype charLength(const QString& text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    // GB18030 encodes every character: one byte for ASCII, two for the GBK range, four beyond
    // it. The whole text is encoded at once (exports call this once per cell) and each four-byte
    // sequence becomes "?", which leaves exactly the GBK bytes.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toLatin1();
    // Stateless: an unpaired surrogate at the end of one text must not be carried into the next.
    thread_local QStringEncoder enc("GB18030", QStringConverter::Flag::Stateless);
    const QByteArray all = enc.encode(text);
    QByteArray out;
    out.reserve(all.size());
    const auto* b = reinterpret_cast<const unsigned char*>(all.constData());
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            out.append(char(b[i]));
            i += 1;
        } else if (i + 1 < n && b[i + 1] >= 0x30 && b[i + 1] <= 0x39) {
            out.append('?');
            i += 4;
        } else if (i + 1 < n) {
            out.append(char(b[i])).append(char(b[i + 1]));
            i += 2;
        } else {
            out.append('?');
            i += 1;
        }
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
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = charLength(text, i);
        n += gbkBytes(QStringView(text).mid(i, len));
        i += len;
    }
    return n;
}

QString GbkLeft(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    // Every character has at most two bytes, so a short text needs no counting.
    if (text.size() * 2 <= qsizetype(maxBytes))
        return text;
    int n = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = charLength(text, i);
        const int bytes = gbkBytes(QStringView(text).mid(i, len));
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

QString BackslashEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace torvane
