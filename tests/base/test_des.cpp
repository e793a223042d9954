// The shared text cipher: DES block vectors, the text form with padding and hexadecimal, and the
// rules for values that cannot be deciphered.
#include "base/DES.h"
#include "base/TextUtil.h"

#include <gtest/gtest.h>

using namespace torvane;

namespace {
const QString kTemplateKey = QStringLiteral("7D1EA04C93F2B85E");
}

TEST(Des, KnownBlockVectors)
{
    struct Case {
        uint64_t key, plain, cipher;
    };
    const Case cases[] = {
        {0x133457799BBCDFF1ull, 0x0123456789ABCDEFull, 0x85E813540F0AB405ull},
        {0x0000000000000000ull, 0x0000000000000000ull, 0x8CA64DE9C1B123A7ull},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7359B2163E4EDC58ull},
        {0x0E329232EA6D0D73ull, 0x8787878787878787ull, 0x0000000000000000ull},
        {0x3000000000000000ull, 0x1000000000000001ull, 0x958E6E627A05557Bull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesEncryptBlock(c.plain, c.key), c.cipher) << std::hex << c.key;
        EXPECT_EQ(DesDecryptBlock(c.cipher, c.key), c.plain) << std::hex << c.key;
    }
}

TEST(Des, TextIsPaddedKeyedByFirstEightBytesAndWrittenInLowerHex)
{
    // Checked against an independent DES: key "7D1EA04C", "12345678abc" padded with five zeros.
    EXPECT_EQ(DesEncryptText("12345678abc", kTemplateKey), "c2ca02da919a3325cc03390b5e38b7b1");
    // Only the first 8 characters act as the key.
    EXPECT_EQ(DesEncryptText("12345678abc", "7D1EA04C"), "c2ca02da919a3325cc03390b5e38b7b1");
    // A whole block gets no extra padding block; an empty text gives an empty cipher text.
    EXPECT_EQ(DesEncryptText("12345678", kTemplateKey), "c2ca02da919a3325");
    EXPECT_EQ(DesEncryptText("", kTemplateKey), "");
    // A short key is padded with zero bytes.
    EXPECT_EQ(DesKeyBytes("ab"), QByteArray("ab\0\0\0\0\0\0", 8));
    EXPECT_EQ(DesEncryptText("x", "ab"), QString::fromLatin1(DesEncryptEcb(QByteArray("x\0\0\0\0\0\0\0", 8),
                                                                           QByteArray("ab\0\0\0\0\0\0", 8)).toHex()));
}

TEST(Des, RoundTripsChineseTextThroughGbk)
{
    const QString texts[] = {
        QStringLiteral("公司名称：(.*?)</td>"),
        QStringLiteral("<h1>(.*?)</h1>$$detail_(\\d+)^contact.asp?id=(ID)"),
        QStringLiteral("a"),
        QStringLiteral("八个字节八个字节"),  // exactly 16 GBK bytes
    };
    for (const QString& t : texts) {
        const QString hex = DesEncryptText(t, kTemplateKey);
        EXPECT_EQ(hex.size() % 16, 0) << t.toStdString();
        EXPECT_EQ(hex, hex.toLower());
        EXPECT_EQ(DesDecryptText(hex, kTemplateKey), t) << t.toStdString();
        EXPECT_EQ(DesDecryptText(hex.toUpper(), kTemplateKey), t);
        // GBK bytes, not UTF-8: the cipher text has the GBK length rounded up to whole blocks.
        EXPECT_EQ(hex.size() / 2, (GbkLength(t) + 7) / 8 * 8);
    }
}

TEST(Des, RefusesATextEndingWithAZeroByte)
{
    QString error;
    EXPECT_EQ(DesEncryptText(QStringLiteral("abc") + QChar(0), kTemplateKey, &error), "");
    EXPECT_EQ(error, "Error: the last char is NULL char.");
    EXPECT_EQ(DesEncryptText(QStringLiteral("abc"), kTemplateKey, &error), "cc03390b5e38b7b1");
    EXPECT_TRUE(error.isEmpty());
}

TEST(Des, ValueThatCannotBeDecipheredIsKeptAsStored)
{
    const QString notCipher[] = {
        QString(), QStringLiteral("<h1>(.*?)</h1>"), QStringLiteral("c2ca02da919a332"),
        QStringLiteral("c2ca02da919a3325c"), QStringLiteral("c2ca02da919a33zz"),
    };
    for (const QString& s : notCipher) {
        EXPECT_FALSE(DesDecryptText(s, kTemplateKey).has_value()) << s.toStdString();
        EXPECT_EQ(DesDecryptOrKeep(s, kTemplateKey), s);
    }
    EXPECT_EQ(DesDecryptOrKeep("c2ca02da919a3325cc03390b5e38b7b1", kTemplateKey), "12345678abc");
}
