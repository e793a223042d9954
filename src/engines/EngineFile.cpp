#include "engines/EngineFile.h"

#include "base/DES.h"
#include "base/Database.h"
#include "base/PublicSys.h"
#include "base/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>
#include <QXmlStreamWriter>

namespace torvane {

namespace {

const QChar kCaretMark(0x0C);   // "^" inside a field
const QChar kCrLfMark(0x1E);    // CR LF
const QChar kLfMark(0x1F);      // LF
const QChar kSpaceMark(0x14);   // space
const QChar kEscapeMark(0x10);  // followed by four hex digits: one UTF-16 code unit written as is
constexpr int kPageCountField = 14;
constexpr int kEncodingField = 19;
constexpr int kNextPageField = 27;
constexpr int kEngineFileFieldsRead = kNextPageField + 1;

// A line of an engine file is text: valid GB18030 without control bytes other than the four
// marks the format writes (and tab). Anything else is not an engine, whatever it splits into.
bool isEngineText(const QByteArray& bytes, QString* text)
{
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != 0x09 && u != 0x0C && u != 0x10 && u != 0x14 && u != 0x1E && u != 0x1F) || u == 0x7F)
            return false;
    }
    QStringDecoder gb("GB18030");
    if (!gb.isValid()) {
        *text = FromGbk(bytes);
        return true;
    }
    *text = gb.decode(bytes);
    return !gb.hasError();
}

QByteArray toGb18030(const QString& text)
{
    QStringEncoder gb("GB18030");
    if (!gb.isValid())
        return ToGbk(text);
    return gb.encode(text);
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// One pass over the field, so a character a mark stands for is never read as a mark again. An
// escape mark without four hex digits after it stays as it is.
QString decodeField(const QString& f)
{
    QString out;
    out.reserve(f.size());
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c == kCrLfMark) {
            out += QStringLiteral("\r\n");
        } else if (c == kLfMark) {
            out += QChar(u'\n');
        } else if (c == kSpaceMark) {
            out += QChar(u' ');
        } else if (c == kCaretMark) {
            out += QChar(u'^');
        } else if (c == kEscapeMark && i + 4 < f.size()) {
            int unit = 0;
            for (qsizetype k = 1; k <= 4 && unit >= 0; ++k) {
                const int d = hexDigit(f.at(i + k));
                unit = d < 0 ? -1 : unit * 16 + d;
            }
            if (unit < 0) {
                out += c;
                continue;
            }
            out += QChar(char16_t(unit));
            i += 4;
        } else {
            out += c;
        }
    }
    return out;
}

// A field as it stands in a line. Line breaks, spaces and carets get the marks every reader of
// the format decodes; what those marks could not carry (a lone CR, the mark characters and other
// control characters themselves, a surrogate without its pair, which GB18030 cannot hold) gets
// the escape mark and its code unit in hex. A reader that predates the escape skips such a line
// instead of reading it wrongly.
QString encodeField(const QString& f)
{
    QString out;
    out.reserve(f.size());
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        const ushort u = c.unicode();
        if (u == '\r' && i + 1 < f.size() && f.at(i + 1) == QChar(u'\n')) {
            out += kCrLfMark;
            ++i;
        } else if (u == '\n') {
            out += kLfMark;
        } else if (u == ' ') {
            out += kSpaceMark;
        } else if (u == '^') {
            out += kCaretMark;
        } else if ((u < 0x20 && u != 0x09) || u == 0x7F) {
            out += kEscapeMark + QStringLiteral("%1").arg(u, 4, 16, QChar(u'0')).toUpper();
        } else if (c.isHighSurrogate() && i + 1 < f.size() && f.at(i + 1).isLowSurrogate()) {
            out += c;
            out += f.at(++i);
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            out += kEscapeMark + QStringLiteral("%1").arg(u, 4, 16, QChar(u'0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The site encoding of field 19. Digits give their value; a negative number (no encoding chosen,
// pages read as GBK) stays "none chosen" instead of turning into UTF-8 through the digit rule.
int decodeEncoding(const QString& field)
{
    static const QRegularExpression negative(QStringLiteral("^\\s*-\\d+\\s*$"));
    if (negative.match(field).hasMatch())
        return -1;
    return DigitsToInt(field);
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// XML 1.0 cannot carry most control characters, and readers turn CR LF into LF; such values are
// written as base64.
bool xmlSafe(const QString& s)
{
    for (QChar c : s) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace

QString EncodeEngineLine(const TEngine& e)
{
    // A negative encoding means "none chosen" (GBK pages); it is written as 0, which every reader
    // takes as GBK, where "-1" would read back as UTF-8 through the digit rule.
    const int encoding = e.Encoding < 0 ? 0 : e.Encoding;
    const QStringList fields{
        e.Name, e.TableTemplate, e.TableUrl, e.ComName, e.ComLxr, e.ComZW, e.ComJYFW, e.ComTel, e.ComFax,
        e.ComAddress, e.ComPostCode, e.ComEmail, e.ComUrl, e.Jj, QString::number(e.PageCount),
        e.ComMobile, e.Cookie, e.PageParams, flag(e.Referer), QString::number(encoding),
        e.Cs1, e.Cs2, e.Cs3, e.Cs4, e.Cs5, e.Cs6, flag(e.PageNoReferer)};
    QStringList encoded;
    encoded.reserve(fields.size() + 1);
    for (const QString& f : fields)
        encoded << encodeField(f);
    // Later fields follow the first 27 only when set: readers that know 27 fields stop there.
    if (!e.NextUrl.isEmpty())
        encoded << encodeField(e.NextUrl);
    return encoded.join(QChar(u'^'));
}

QByteArray EncodeEngineFile(const QList<TEngine>& engines)
{
    QString text;
    for (const TEngine& e : engines)
        text += EncodeEngineLine(e) + QStringLiteral("\r\n");
    return toGb18030(text);
}

bool WriteEngineFile(const QString& path, const QList<TEngine>& engines, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = EncodeEngineFile(engines);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<TEngine> DecodeEngineLine(const QString& line)
{
    // The first fields only: a line of nothing but carets must not become millions of pieces.
    QStringList f;
    for (qsizetype from = 0; f.size() < kEngineFileFieldsRead && from < line.size();) {
        const qsizetype at = line.indexOf(QChar(u'^'), from);
        f << line.mid(from, at < 0 ? -1 : at - from);
        if (at < 0)
            break;
        from = at + 1;
    }
    if (f.size() < 3 || f.at(0).trimmed().isEmpty())
        return std::nullopt;
    auto field = [&f](int i) { return i < f.size() ? decodeField(f.at(i)) : QString(); };
    TEngine e;
    e.Name = field(0);
    e.TableTemplate = field(1);
    e.TableUrl = field(2);
    e.ComName = field(3);
    e.ComLxr = field(4);
    e.ComZW = field(5);
    e.ComJYFW = field(6);
    e.ComTel = field(7);
    e.ComFax = field(8);
    e.ComAddress = field(9);
    e.ComPostCode = field(10);
    e.ComEmail = field(11);
    e.ComUrl = field(12);
    e.Jj = field(13);
    e.PageCount = DigitsToInt(kPageCountField < f.size() ? f.at(kPageCountField) : QString());
    e.ComMobile = field(15);
    e.Cookie = field(16);
    e.PageParams = field(17);
    e.Referer = field(18) == QLatin1String("1");
    e.Encoding = decodeEncoding(field(kEncodingField));
    e.Cs1 = field(20);
    e.Cs2 = field(21);
    e.Cs3 = field(22);
    e.Cs4 = field(23);
    e.Cs5 = field(24);
    e.Cs6 = field(25);
    e.PageNoReferer = field(26) == QLatin1String("1");
    e.NextUrl = field(kNextPageField);
    return e;
}

bool ReadEngineFileLines(const QString& path, QStringList* lines)
{
    lines->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read in pieces and cut lines on bytes: CR and LF never occur inside a GB18030 character, so
    // a line can be decoded on its own, and an overlong line is dropped without holding it.
    QByteArray current;
    bool overlong = false;
    bool pendingCr = false; // the last byte ended a line with CR; a following LF belongs to it
    auto endLine = [&] {
        overlong = overlong || current.size() > kMaxEngineLineBytes;
        QString text;
        lines->append(!overlong && isEngineText(current, &text) ? text : QString());
        current.clear();
        overlong = false;
    };
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                return false;
            break;
        }
        qsizetype start = 0;
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const char c = chunk.at(i);
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    start = i + 1;
                    continue;
                }
            }
            if (c != '\r' && c != '\n')
                continue;
            if (!overlong)
                current.append(chunk.constData() + start, i - start);
            endLine();
            pendingCr = c == '\r';
            start = i + 1;
        }
        if (!overlong) {
            current.append(chunk.constData() + start, chunk.size() - start);
            if (current.size() > kMaxEngineLineBytes) {
                overlong = true;
                current.clear();
            }
        }
    }
    if (!current.isEmpty() || overlong)
        endLine();
    return true;
}

CategoryTarget TargetOfNode(int kind, int id)
{
    CategoryTarget t;
    if (kind == 0)
        t.hy = id;
    else
        t.dq = id;
    return t;
}

bool CategoryTargetExists(Database& main, CategoryTarget target, bool* ok)
{
    bool queried = true;
    bool exists = false;
    if (target.hy != 0) {
        exists = target.dq == 0
            && !main.select(QStringLiteral("select id from hyb where id=?"), {target.hy}, &queried).isEmpty();
    } else if (target.dq > 0) {
        exists = !main.select(QStringLiteral("select id from dqb where id=?"), {target.dq}, &queried).isEmpty();
    } else {
        exists = target.dq == -1 || target.dq == -2;
    }
    if (ok)
        *ok = queried;
    return queried && exists;
}

int InsertImportedEngine(Database& main, const TEngine& e, CategoryTarget target, bool keyword,
                         const QString& templateKey)
{
    const int id = main.newId(QStringLiteral("engine"), QStringLiteral("id")).toInt();
    if (id <= 0)
        return 0;
    // A zero character at the end cannot be enciphered (it reads as padding); it carries nothing.
    QString comName = e.ComName;
    while (comName.endsWith(QChar(0)))
        comName.chop(1);
    const QVariantList values{
        id, e.Name, e.TableTemplate, e.TableUrl, DesEncryptText(comName, templateKey), e.ComLxr, e.ComZW,
        e.ComJYFW, e.ComTel, e.ComFax, e.ComAddress, e.ComPostCode, e.ComEmail, e.ComUrl, e.Jj,
        e.PageCount, e.ComMobile, e.Cookie, e.PageParams, e.Referer ? 1 : 0, e.Encoding,
        e.Cs1, e.Cs2, e.Cs3, e.Cs4, e.Cs5, e.Cs6, e.PageNoReferer ? 1 : 0, e.NextUrl,
        target.hy, target.dq, keyword ? 1 : 0};
    const bool ok = main.exec(QStringLiteral(
        "insert into engine(id, name, tabletemplate, tableurl, comname, comlxr, comzw, comjyfw, comtel, comfax, "
        "comaddress, compostcode, comemail, comurl, jj, pagecount, commobile, cookie, pagecs, refererbz, bm, "
        "cs1, cs2, cs3, cs4, cs5, cs6, PageNorefererbz, nexturl, hy, dq, bz, sort, zdy) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,10,1)"),
        values);
    return ok ? id : 0;
}

ImportResult ImportEngineFile(Database& main, const QString& path, CategoryTarget target, bool keyword,
                              const QString& templateKey)
{
    ImportResult r;
    if (target.isRoot())
        return r;
    bool queried = false;
    if (!CategoryTargetExists(main, target, &queried)) {
        if (queried)
            r.noCategory = true;
        else
            r.error = main.lastError();
        return r;
    }
    QStringList lines;
    if (!ReadEngineFileLines(path, &lines))
        return r;
    r.readable = true;
    QList<TEngine> engines;
    for (const QString& line : lines) {
        std::optional<TEngine> e = DecodeEngineLine(line);
        if (!e) {
            ++r.skipped;
            continue;
        }
        // An engine that would read local files or speak other protocols refuses the whole file.
        const QString refusal = EngineAddressRefusal(*e);
        if (!refusal.isEmpty()) {
            r.refusedEngine = e->Name;
            r.refusal = refusal;
            r.skipped = 0;
            return r;
        }
        engines << std::move(*e);
    }
    // One write transaction: the file is stored whole or, on a database error, not at all.
    if (!main.beginWrite()) {
        r.error = main.lastError();
        return r;
    }
    for (const TEngine& e : std::as_const(engines)) {
        const int id = InsertImportedEngine(main, e, target, keyword, templateKey);
        if (id <= 0) {
            r.error = main.lastError().isEmpty() ? QStringLiteral("insert failed") : main.lastError();
            break;
        }
        r.ids << id;
    }
    if (r.error.isEmpty() && !main.commit())
        r.error = main.lastError();
    if (!r.error.isEmpty()) {
        main.rollback();
        r.ids.clear();
    }
    return r;
}

QString ProposedEngineFileName(const QString& engineName)
{
    QString name = engineName;
    name.replace(QChar(u'/'), QChar(u'_'));
    return name;
}

QString WriteEngineSideFile(Database& main, const QString& engineName, const QString& folder)
{
    Query q(main, QStringLiteral("select * from engine where name=? order by id"), {engineName});
    if (!q.isValid() || !q.next())
        return {};
    const QString path = QDir(folder).filePath(QString::number(q.integer(QStringLiteral("id"))) + QStringLiteral(".xml"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rows"));
    xml.writeAttribute(QStringLiteral("table"), QStringLiteral("engine"));
    do {
        xml.writeStartElement(QStringLiteral("row"));
        for (int i = 0; i < q.columnCount(); ++i) {
            xml.writeStartElement(QStringLiteral("column"));
            xml.writeAttribute(QStringLiteral("name"), q.columnName(i));
            const QVariant v = q.value(i);
            if (q.isNull(i)) {
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("null"));
            } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("integer"));
                xml.writeCharacters(v.toString());
            } else if (v.typeId() == QMetaType::Double) {
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("real"));
                xml.writeCharacters(QString::number(v.toDouble(), 'g', 17));
            } else {
                const QString text = v.toString();
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("text"));
                if (xmlSafe(text)) {
                    xml.writeCharacters(text);
                } else {
                    xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                    xml.writeCharacters(QString::fromLatin1(text.toUtf8().toBase64()));
                }
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    } while (q.next());
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
        return {};
    return path;
}

int PasteEngine(Database& main, int sourceId, CategoryTarget target, bool keyword)
{
    if (sourceId < 0 || target.isRoot())
        return 0;
    if (!main.scalar(QStringLiteral("select id from engine where id=?"), {sourceId}).isValid())
        return 0;
    const int id = main.newId(QStringLiteral("engine"), QStringLiteral("id")).toInt();
    if (id <= 0)
        return 0;
    const QString pageColumns = keyword ? QStringLiteral("pagecs, 0") : QStringLiteral("'', pagecount");
    const bool ok = main.exec(QStringLiteral(
        "insert into engine(id, name, tableurl, tabletemplate, comname, comlxr, comtel, comfax, comaddress, "
        "compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, indexurl, plid, plurl, plvalue, "
        "refererbz, PageNorefererbz, nexturl, hy, dq, bz, pagecs, pagecount, zdy) "
        "select ?, name, tableurl, tabletemplate, comname, comlxr, comtel, comfax, comaddress, "
        "compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, indexurl, plid, plurl, plvalue, "
        "refererbz, PageNorefererbz, nexturl, ?, ?, ?, %1, 1 from engine where id=?").arg(pageColumns),
        {id, target.hy, target.dq, keyword ? 1 : 0, sourceId});
    return ok && main.changes() == 1 ? id : 0;
}

} // namespace torvane
