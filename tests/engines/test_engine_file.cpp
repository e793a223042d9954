// Engine files: the line format, reading hostile files, importing, the side file and paste.
#include "engines/Engine.h"
#include "base/DES.h"
#include "engines/EngineFile.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace torvane;
using torvane::test::TempProgramDir;

namespace {

QByteArray gb(const QString& s)
{
    QStringEncoder e("GB18030");
    return e.encode(s);
}

struct EngineFiles : ::testing::Test {
    TempProgramDir dir;
    Connections db;
    QTemporaryDir files;
    QString key;

    void SetUp() override
    {
        ASSERT_TRUE(dir.open(db));
        db.main.exec("delete from engine");
        key = dir.config().templateKey;
    }
    QString path(const QString& name) const { return files.filePath(name); }
    void writeBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readBytes(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A line of 27 fields: name, table template, list address and the given fields.
    static QString line(const QList<QPair<int, QString>>& set)
    {
        QStringList f(kEngineFileFields);
        f[0] = "n";
        f[1] = "t";
        f[2] = "u";
        for (const auto& p : set)
            f[p.first] = p.second;
        return f.join('^');
    }
    int engineCount() { return db.main.scalar("select count(*) from engine").toInt(); }

    // An engine whose texts hold every character the format has to carry.
    static TEngine awkward()
    {
        TEngine e;
        e.Name = "测试 引擎";
        e.TableTemplate = "<a href=\"(.*?)\">^x||detail.asp?id=(ID)";
        e.TableUrl = "http://a.example/list.asp?p=(PAGENUM)^http://b.example/l?p=(PAGENUM)";
        e.ComName = "<td>公司名称：</td>\r\n<td>(.*?)</td>";
        e.ComLxr = "联系人\n(.*?)<";
        e.ComTel = "电话：(:SP:)</td>";
        e.Jj = "  leading and trailing  ";
        e.PageCount = 12;
        e.Cookie = "sid=1; u=2";
        e.Referer = true;
        e.Encoding = 3;
        e.Cs1 = "extra one";
        e.Cs6 = "extra six";
        e.PageNoReferer = true;
        return e;
    }
};

} // namespace

TEST_F(EngineFiles, RoundTripKeepsLineBreaksSpacesAndCarets)
{
    const TEngine e = awkward();
    ASSERT_TRUE(WriteEngineFile(path("a.cpt"), {e}));
    const QByteArray bytes = readBytes("a.cpt");

    // One line, ended by CR LF; inside it no raw space, LF or CR; the space of the name is 0x14.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QByteArray line = bytes.chopped(2);
    EXPECT_FALSE(line.contains(' '));
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_TRUE(line.startsWith(gb("测试") + '\x14' + gb("引擎") + '^'));
    EXPECT_EQ(QString::fromLatin1(line).count('^'), 26); // the carets of the templates are 0x0C
    EXPECT_TRUE(line.contains("\x1e"));                   // CR LF
    EXPECT_TRUE(line.contains("\x1f"));                   // LF alone

    const ImportResult r = ImportEngineFile(db.main, path("a.cpt"), {0, 7}, false, key);
    ASSERT_TRUE(r.readable);
    ASSERT_EQ(r.ids.size(), 1);
    const auto back = LoadEngine(db.main, r.ids.first(), key, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name, e.Name);
    EXPECT_EQ(back->TableTemplate, e.TableTemplate);
    EXPECT_EQ(back->TableUrl, e.TableUrl);
    EXPECT_EQ(back->ComName, e.ComName);
    EXPECT_EQ(back->ComLxr, e.ComLxr);
    EXPECT_EQ(back->ComTel, e.ComTel);
    EXPECT_EQ(back->Jj, e.Jj);
    EXPECT_EQ(back->PageCount, 12);
    EXPECT_EQ(back->Cookie, e.Cookie);
    EXPECT_TRUE(back->Referer);
    EXPECT_TRUE(back->PageNoReferer);
    EXPECT_EQ(back->Encoding, 3);
    EXPECT_EQ(back->Cs1, e.Cs1);
    EXPECT_EQ(back->Cs6, e.Cs6);

    // The company-name template is stored enciphered, never in plain text.
    const QString stored = db.main.scalar("select comname from engine where id=?", {r.ids.first()}).toString();
    EXPECT_NE(stored, e.ComName);
    EXPECT_EQ(DesDecryptText(stored, key).value_or(QString()), e.ComName);
    // Columns the import sets besides the fields.
    const auto row = db.main.select("select hy, dq, bz, sort, zdy, zt from engine where id=?", {r.ids.first()});
    EXPECT_EQ(row.first(), (QVariantList{0, 7, 0, 10, 1, 0}));
}

TEST_F(EngineFiles, EveryCharacterInEveryFieldReadsBackExactly)
{
    using Text = QString TEngine::*;
    const QList<QPair<const char*, Text>> fields{
        {"name", &TEngine::Name}, {"table template", &TEngine::TableTemplate}, {"list address", &TEngine::TableUrl},
        {"comname", &TEngine::ComName}, {"comlxr", &TEngine::ComLxr}, {"comzw", &TEngine::ComZW},
        {"comjyfw", &TEngine::ComJYFW}, {"comtel", &TEngine::ComTel}, {"comfax", &TEngine::ComFax},
        {"comaddress", &TEngine::ComAddress}, {"compostcode", &TEngine::ComPostCode},
        {"comemail", &TEngine::ComEmail}, {"comurl", &TEngine::ComUrl}, {"jj", &TEngine::Jj},
        {"commobile", &TEngine::ComMobile}, {"cookie", &TEngine::Cookie}, {"pagecs", &TEngine::PageParams},
        {"cs1", &TEngine::Cs1}, {"cs2", &TEngine::Cs2}, {"cs3", &TEngine::Cs3}, {"cs4", &TEngine::Cs4},
        {"cs5", &TEngine::Cs5}, {"cs6", &TEngine::Cs6}};
    const QStringList specials{
        "^", "a^^b^", "^(.*?)^comtel", "\r\n", "\n", "x\ry", "\r", "\n\r", "\r\r\n", " ", "\t", "\x0c", "\x14",
        "\x1e", "\x1f", QString(QChar(0x10)), QString(QChar(0x10)) + "0041", QString(QChar(0x10)) + "005E^",
        QString(QChar(0)) + "z", "\x01\x1b\x7f", QString(QChar(0xD800)), QString(QChar(0xDC00)) + "x",
        QString(QChar(0xFFFF)), "\\0041", "€中文😀", "电话：(.*?)</td>"};
    for (const auto& [what, member] : fields) {
        for (const QString& special : specials) {
            TEngine e;
            e.Name = "n";
            e.TableTemplate = "t";
            e.TableUrl = "u";
            e.PageCount = 7;
            e.Encoding = 2;
            e.Referer = true;
            e.PageNoReferer = true;
            e.*member = (e.*member) + special + "^end";
            const QString wanted = e.*member;
            // Through a whole file: bytes, line splitting, text check and decoding.
            ASSERT_TRUE(WriteEngineFile(path("one.cpt"), {e, e}));
            QStringList lines;
            ASSERT_TRUE(ReadEngineFileLines(path("one.cpt"), &lines));
            ASSERT_EQ(lines.size(), 2) << what << " " << special.toStdString();
            const auto back = DecodeEngineLine(lines.first());
            ASSERT_TRUE(back) << what;
            EXPECT_EQ((*back).*member, wanted) << what << " " << special.toStdString();
            // The other fields stay where they were.
            for (const auto& [other, otherMember] : fields) {
                if (otherMember != member) {
                    EXPECT_EQ((*back).*otherMember, e.*otherMember) << what << " shifted " << other;
                }
            }
            EXPECT_EQ(back->PageCount, 7) << what;
            EXPECT_EQ(back->Encoding, 2) << what;
            EXPECT_TRUE(back->Referer && back->PageNoReferer) << what;
        }
    }

    // Every field of one engine at once, through export and import into a library (the specials
    // before the zero character: the team store's text holds no zero character nor lone surrogate).
    TEngine all;
    int n = 0;
    for (const auto& [what, member] : fields) {
        all.*member = QString::number(n) + "\r" + specials.at(n % 18) + "^" + what;
        ++n;
    }
    all.ComName = "<td>名称^</td>\r(.*?)\x1e";
    ASSERT_TRUE(WriteEngineFile(path("all.cpt"), {all}));
    const ImportResult r = ImportEngineFile(db.main, path("all.cpt"), {0, 7}, false, key);
    ASSERT_EQ(r.ids.size(), 1);
    const auto stored = LoadEngine(db.main, r.ids.first(), key, true);
    ASSERT_TRUE(stored);
    for (const auto& [what, member] : fields)
        EXPECT_EQ((*stored).*member, all.*member) << what;
}

TEST_F(EngineFiles, DecodingLinesOfOtherInstallations)
{
    // Only name, table template and list address: empty templates, page count 1, encoding 1,
    // both flags off.
    auto minimal = DecodeEngineLine("名称^tt^http://x/");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->Name, "名称");
    EXPECT_TRUE(minimal->ComName.isEmpty());
    EXPECT_TRUE(minimal->Cs6.isEmpty());
    EXPECT_EQ(minimal->PageCount, 1);
    EXPECT_EQ(minimal->Encoding, 1);
    EXPECT_FALSE(minimal->Referer);
    EXPECT_FALSE(minimal->PageNoReferer);

    EXPECT_FALSE(DecodeEngineLine("only^two"));
    EXPECT_FALSE(DecodeEngineLine(""));
    EXPECT_FALSE(DecodeEngineLine("a^b^")); // a final empty piece does not count

    // Lines written before the escape mark: the marks decode in every field, other text as is.
    const auto old = DecodeEngineLine(line({{1, "<a\x14href=\"(.*?)\">\x0cx"}, {3, "a\x1e" "b\x1f" "c"},
                                            {4, "x\\0041\x0c"}, {26, "1"}}));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->TableTemplate, "<a href=\"(.*?)\">^x");
    EXPECT_EQ(old->ComName, "a\r\nb\nc");
    EXPECT_EQ(old->ComLxr, "x\\0041^");
    EXPECT_TRUE(old->PageNoReferer);
    // An escape mark without four hex digits after it stays as it is.
    EXPECT_EQ(DecodeEngineLine(line({{4, "a\x10" "12G4"}, {5, "b\x10" "12"}}))->ComLxr, "a\x10" "12G4");
    EXPECT_EQ(DecodeEngineLine(line({{4, "a\x10" "12G4"}, {5, "b\x10" "12"}}))->ComZW, "b\x10" "12");

    // The next-page template follows the 27 fields only when set, and reads back exactly.
    TEngine next;
    next.Name = "n";
    EXPECT_EQ(EncodeEngineLine(next).split('^').size(), kEngineFileFields);
    next.NextUrl = "href=\"([^\"]*)\">下一页<$N$x^y";
    EXPECT_EQ(EncodeEngineLine(next).split('^').size(), kEngineFileFields + 1);
    EXPECT_EQ(DecodeEngineLine(EncodeEngineLine(next))->NextUrl, next.NextUrl);

    // The page count field is not decoded; its digits count.
    auto pages = DecodeEngineLine(line({{14, "x4\x14" "2"}, {18, "1"}, {19, "0"}}));
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->PageCount, 42);
    EXPECT_TRUE(pages->Referer);
    EXPECT_EQ(pages->Encoding, 0);
}

TEST_F(EngineFiles, NoEncodingChosenStaysGbkAcrossAFile)
{
    // -1 (none chosen, pages read as GBK) must not come back as 1 (UTF-8) through the digit rule:
    // it is written as 0, and a "-1" written elsewhere reads as none chosen.
    TEngine e = awkward();
    e.Encoding = -1;
    const QStringList fields = EncodeEngineLine(e).split('^');
    ASSERT_EQ(fields.size(), kEngineFileFields);
    EXPECT_EQ(fields.at(19), "0");
    EXPECT_EQ(DecodeEngineLine(EncodeEngineLine(e))->Encoding, 0);
    EXPECT_EQ(DecodeEngineLine(line({{19, "-1"}}))->Encoding, -1);
    EXPECT_EQ(DecodeEngineLine(line({{19, "x-1"}}))->Encoding, 1);
}

TEST_F(EngineFiles, ReadingSplitsAtEveryLineEndAndSkipsWhatCannotBeAnEngine)
{
    // A lone CR inside a template ends the line for the reader; what follows is a short line.
    TEngine lone;
    lone.Name = "lone";
    lone.TableTemplate = "t";
    lone.TableUrl = "u";
    lone.ComLxr = "before\rafter";
    // Written today the CR is escaped; a file of an older writer holds it raw.
    EXPECT_FALSE(gb(EncodeEngineLine(lone)).contains('\r'));
    const QByteArray loneLine = gb(EncodeEngineLine(lone)).replace("\x10" "000D", "\r");
    EXPECT_TRUE(loneLine.contains("before\rafter"));

    writeBytes("mixed.cpt", gb("一^t1^u1\r\n") + "\r\n" + gb("二^t2^u2\n") + "short^line\r" + loneLine + "\r\n"
                                + gb("三^t3^u3\r\n") + "\r\n");
    QStringList lines;
    ASSERT_TRUE(ReadEngineFileLines(path("mixed.cpt"), &lines));
    EXPECT_EQ(lines.size(), 8);

    const ImportResult r = ImportEngineFile(db.main, path("mixed.cpt"), {3, 0}, false, key);
    ASSERT_TRUE(r.readable);
    QStringList names;
    for (int id : r.ids)
        names << db.main.scalar("select name from engine where id=?", {id}).toString();
    // What follows the lone CR is a line of its own, and has enough fields to import.
    EXPECT_EQ(names, (QStringList{"一", "二", "lone", "after", "三"}));
    EXPECT_EQ(r.skipped, 3); // the two blank lines and "short^line"
    EXPECT_EQ(db.main.scalar("select comlxr from engine where name='lone'").toString(), "before");
}

TEST_F(EngineFiles, HostileFilesImportWhatTheyCanAndNothingElse)
{
    // Binary junk, a line far beyond the line limit, and a CR LF cut between two read pieces.
    QByteArray junk;
    for (int i = 0; i < 4096; ++i) {
        const char c = char((i * 7919) % 256);
        if (c != '\r' && c != '\n')
            junk += c;
    }
    QByteArray bytes = junk + "\r\n";
    bytes += QByteArray(kMaxEngineLineBytes + 10, 'x') + "^y^z\r\n";
    // This line ends with a CR as the last byte of a 1 MiB read piece and its LF starts the next.
    QByteArray edge = gb("边界^t^u^");
    edge += QByteArray((1 << 20) - (bytes.size() % (1 << 20)) - edge.size() - 1, 'e');
    bytes += edge + "\r\n";
    bytes += gb("好^t^u\r\n");
    writeBytes("hostile.cpt", bytes);
    ASSERT_EQ((bytes.indexOf(gb("好")) - 1) % (1 << 20), 0); // the LF opens a piece

    const ImportResult r = ImportEngineFile(db.main, path("hostile.cpt"), {0, 5}, false, key);
    ASSERT_TRUE(r.readable);
    QStringList names;
    for (int id : r.ids)
        names << db.main.scalar("select name from engine where id=?", {id}).toString();
    // Four lines: the junk (stored as whatever text it decodes to), the overlong line (skipped),
    // the edge line and the last one, with no empty line from the cut CR LF between them.
    EXPECT_EQ(r.ids.size() + r.skipped, 4);
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{"边界", "好"}));
    EXPECT_EQ(db.main.scalar("select count(*) from engine where name like 'xxxx%'").toInt(), 0);

    // A file that cannot be read at all is reported as such and stores nothing.
    const ImportResult missing = ImportEngineFile(db.main, path("none.cpt"), {0, 5}, false, key);
    EXPECT_FALSE(missing.readable);
}

TEST_F(EngineFiles, ImportTargets)
{
    writeBytes("two.cpt", gb("a^t^u\r\nb^t^u\r\n"));
    // A root stores nothing; the keyword root puts -1 into dq; bz follows the active list.
    EXPECT_TRUE(ImportEngineFile(db.main, path("two.cpt"), TargetOfNode(1, 0), false, key).ids.isEmpty());
    EXPECT_TRUE(ImportEngineFile(db.main, path("two.cpt"), TargetOfNode(0, 0), false, key).ids.isEmpty());
    EXPECT_EQ(engineCount(), 0);
    const ImportResult r = ImportEngineFile(db.main, path("two.cpt"), TargetOfNode(-1, -1), true, key);
    ASSERT_EQ(r.ids.size(), 2);
    EXPECT_EQ(db.main.select("select hy, dq, bz from engine where id=?", {r.ids.at(1)}).first(), (QVariantList{0, -1, 1}));
    // No duplicate check: the same file again gives two more engines.
    ImportEngineFile(db.main, path("two.cpt"), TargetOfNode(0, 2), false, key);
    EXPECT_EQ(engineCount(), 4);
    EXPECT_EQ(db.main.scalar("select count(*) from engine where hy=2 and dq=0 and bz=0").toInt(), 2);
}

TEST_F(EngineFiles, ACategoryThatDoesNotExistGetsNothing)
{
    // Engines stored there would be shown by no tree.
    writeBytes("two.cpt", gb("a^t^u\r\nb^t^u\r\n"));
    for (const CategoryTarget target : {TargetOfNode(0, 99999), TargetOfNode(1, 99999), TargetOfNode(-1, 5000),
                                        CategoryTarget{3, 5}, CategoryTarget{0, -7}}) {
        const ImportResult r = ImportEngineFile(db.main, path("two.cpt"), target, false, key);
        EXPECT_TRUE(r.noCategory) << target.hy << ":" << target.dq;
        EXPECT_TRUE(r.ids.isEmpty());
        EXPECT_TRUE(r.error.isEmpty());
    }
    EXPECT_EQ(engineCount(), 0);
    for (const CategoryTarget target : {TargetOfNode(0, 3), TargetOfNode(1, 5), TargetOfNode(-1, -1), TargetOfNode(-2, -2)}) {
        EXPECT_TRUE(CategoryTargetExists(db.main, target)) << target.hy << ":" << target.dq;
        EXPECT_EQ(ImportEngineFile(db.main, path("two.cpt"), target, true, key).ids.size(), 2);
    }
}

TEST_F(EngineFiles, AFileWithAnEngineOfOtherSchemesStoresNothing)
{
    // Its list pages or company pages would be local files or other protocols: the whole file
    // is refused and the engine named.
    TEngine good;
    good.Name = "好引擎";
    good.TableUrl = "http://a.example/list_(PAGENUM).htm^b.example/l?p=(PAGENUM)";
    good.TableTemplate = "<a href=\"(.*?)\">||(ID)$$id=(\\d+)||^HTTPS://a.example/contact/(ID).htm";
    good.ComName = "<h1>(.*?)</h1>";
    struct Case {
        const char* tableUrl;
        const char* tableTemplate;
        const char* comName;
        const char* refusal;
    };
    const Case cases[] = {
        {"file:///home/u/.pgpass?(PAGENUM)", "", "", "引擎的列表网址只能是 http 或 https 网址"},
        {"http://a.example/(PAGENUM)^ gopher://a.example/(PAGENUM)", "", "", "引擎的列表网址只能是 http 或 https 网址"},
        {"FTP://a.example/(PAGENUM)", "", "", "引擎的列表网址只能是 http 或 https 网址"},
        {"http://a.example/(PAGENUM)", "id=(\\d+)||file:///etc/(ID)", "", "引擎的企业网址只能是 http 或 https 网址"},
        {"http://a.example/(PAGENUM)", "x||(ID)$$id=(\\d+)||^gopher://a.example/(ID)", "", "引擎的企业网址只能是 http 或 https 网址"},
        {"http://a.example/(PAGENUM)", "", "more=(\\d+)^file:///tmp/(ID)$$<h1>(.*?)</h1>", "引擎的企业网址只能是 http 或 https 网址"},
    };
    for (const Case& c : cases) {
        TEngine bad = good;
        bad.Name = "坏引擎";
        bad.TableUrl = QString::fromUtf8(c.tableUrl);
        bad.TableTemplate = QString::fromUtf8(c.tableTemplate);
        bad.ComName = QString::fromUtf8(c.comName);
        EXPECT_EQ(EngineAddressRefusal(bad), QString::fromUtf8(c.refusal)) << c.tableUrl << c.tableTemplate << c.comName;
        if (bad.ComName.contains('^'))
            continue; // a "^" of the company-name template ends its field in the file
        ASSERT_TRUE(WriteEngineFile(path("mixed.cpt"), {good, bad, good}));
        const ImportResult r = ImportEngineFile(db.main, path("mixed.cpt"), {0, 7}, false, key);
        EXPECT_TRUE(r.ids.isEmpty());
        EXPECT_EQ(r.refusedEngine, "坏引擎");
        EXPECT_EQ(r.refusal, QString::fromUtf8(c.refusal));
        EXPECT_EQ(engineCount(), 0);
    }
    EXPECT_TRUE(EngineAddressRefusal(good).isEmpty());
    ASSERT_TRUE(WriteEngineFile(path("good.cpt"), {good}));
    EXPECT_EQ(ImportEngineFile(db.main, path("good.cpt"), {0, 7}, false, key).ids.size(), 1);
}

TEST_F(EngineFiles, SideFileHoldsTheStoredRows)
{
    db.main.exec("insert into engine(id, name, comname, note) values(4, 'it''s', 'abcd', ?), (9, 'it''s', '', NULL), (5, 'other', '', '')",
                 {QString("bell\x07here")});
    const QString side = WriteEngineSideFile(db.main, "it's", files.path());
    EXPECT_EQ(side, path("4.xml"));
    const QString xml = QString::fromUtf8(readBytes("4.xml"));
    EXPECT_EQ(xml.count("<row>"), 2);
    EXPECT_TRUE(xml.contains("<column name=\"comname\" type=\"text\">abcd</column>"));
    EXPECT_TRUE(xml.contains("encoding=\"base64\"")); // the bell cannot stand in XML
    EXPECT_TRUE(xml.contains("name=\"note\" type=\"null\""));
    EXPECT_FALSE(xml.contains("other"));
    EXPECT_TRUE(WriteEngineSideFile(db.main, "nobody", files.path()).isEmpty());
    EXPECT_EQ(ProposedEngineFileName("a/b/c"), "a_b_c");
}

TEST_F(EngineFiles, PasteCopiesTheDefinitionIntoTheCategory)
{
    db.main.exec("insert into engine(id, name, tableurl, tabletemplate, comname, comlxr, indexurl, plid, plurl, plvalue, "
                 "refererbz, PageNorefererbz, pagecs, pagecount, cookie, bm, cs1, note, zt, resultcount, wcpage, sort, hy, dq, bz, "
                 "nexturl, lasturl) "
                 "values(3, 'src', 'u', 't', 'c0ffee', 'lxr', 'idx', 8, 'pu', 'pv', 1, 1, 'pcs', 9, 'ck', 2, 'x1', 'nt', 3, 50, 4, 7, 1, 0, 0, "
                 "'nx', 'http://a/list?c=9')");
    const int cat = PasteEngine(db.main, 3, TargetOfNode(1, 6), false);
    ASSERT_GT(cat, 3);
    EXPECT_EQ(db.main.select("select name, tableurl, tabletemplate, comname, comlxr, indexurl, plid, plurl, plvalue, "
                             "refererbz, PageNorefererbz, hy, dq, bz, pagecs, pagecount, zdy from engine where id=?", {cat}).first(),
              (QVariantList{"src", "u", "t", "c0ffee", "lxr", "idx", 8, "pu", "pv", 1, 1, 0, 6, 0, "", 9, 1}));
    // Not carried: cookie, encoding, note, progress, sort, extra templates. The next-page
    // template is; the list address its walk stood at is progress.
    EXPECT_EQ(db.main.select("select cookie, bm, note, zt, resultcount, wcpage, sort, cs1, nexturl, lasturl from engine where id=?", {cat}).first(),
              (QVariantList{QVariant(), -1, QVariant(), 0, 0, 0, 0, QVariant(), "nx", QVariant()}));

    const int kw = PasteEngine(db.main, 3, TargetOfNode(-1, -1), true);
    ASSERT_GT(kw, cat);
    EXPECT_EQ(db.main.select("select hy, dq, bz, pagecs, pagecount from engine where id=?", {kw}).first(),
              (QVariantList{0, -1, 1, "pcs", 0}));

    // Roots and vanished sources add nothing.
    const int before = engineCount();
    EXPECT_EQ(PasteEngine(db.main, 3, TargetOfNode(0, 0), false), 0);
    db.main.exec("delete from engine where id=3");
    EXPECT_EQ(PasteEngine(db.main, 3, TargetOfNode(1, 6), false), 0);
    EXPECT_EQ(PasteEngine(db.main, -1, TargetOfNode(1, 6), false), 0);
    EXPECT_EQ(engineCount(), before - 1);
}

TEST_F(EngineFiles, AnImportTheDatabaseRefusesStoresNothingAndSaysSo)
{
    SKIP_IN_TEAM_STORE_RUN("another program holding a file's write lock");
    writeBytes("two.cpt", gb("一^t1^u1\r\n二^t2^u2\r\n"));
    const int before = db.main.scalar("select count(*) from engine").toInt();
    Connections other;
    ASSERT_TRUE(dir.open(other));
    ASSERT_TRUE(other.main.beginWrite()); // another program holds the file
    db.main.setBusyTimeout(100);
    const ImportResult r = ImportEngineFile(db.main, path("two.cpt"), {0, 7}, false, key);
    EXPECT_TRUE(r.readable);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.ids.isEmpty());
    other.main.rollback();
    EXPECT_EQ(db.main.scalar("select count(*) from engine").toInt(), before);
}

TEST_F(EngineFiles, LinesThatAreNotTextAreSkipped)
{
    QByteArray bytes;
    bytes += gb("甲^t^u\r\n");                 // stored
    bytes += gb("乙^t") + '\x01' + gb("^u\r\n");  // a control byte the format never writes
    bytes += QByteArray("\x81\x20^t^u\r\n");    // not GB18030
    bytes += gb("^t^u\r\n");                    // no name
    bytes += gb("  ^t^u\r\n");                  // a blank name
    bytes += gb("丙^t\tx^u\r\n");               // a tab is text: stored
    bytes += gb("丁^t\r\n");                    // too short
    bytes += QByteArray(5 * 1024 * 1024, '^') + "\r\n"; // carets only: no name, and no blow-up
    writeBytes("mixed.cpt", bytes);
    const ImportResult r = ImportEngineFile(db.main, path("mixed.cpt"), {0, 7}, false, key);
    ASSERT_TRUE(r.readable);
    QStringList names;
    for (int id : r.ids)
        names << db.main.scalar("select name from engine where id=?", {id}).toString();
    EXPECT_EQ(names, QStringList({"甲", "丙"}));
    EXPECT_EQ(r.skipped, 6);

    // Random bytes give nothing.
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 100 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    writeBytes("noise.cpt", noise);
    const int before = engineCount();
    const ImportResult n = ImportEngineFile(db.main, path("noise.cpt"), {0, 7}, false, key);
    EXPECT_TRUE(n.ids.isEmpty());
    EXPECT_EQ(engineCount(), before);
}
