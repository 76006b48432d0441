/*
 * Checks the Base64, digest, HMAC, AES-CBC and random-byte helpers against fixed results, by round
 * trips and with input they must refuse. Qt Test calls a slot ending in _data first, then runs the
 * slot of the same name once per row, and QFETCH picks the values up by column name and type.
 * Base64 decoding and both AES directions answer with an optional, so a refusal stays distinct
 * from an empty result. The tests share no state: the AES ones bring their own keys and IVs and
 * feed the cipher text straight back to decryption.
 */
#include "platform/crypto/aes_cbc.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/secure_random.h"
#include "support/test_registry.h"

#include <QTest>

using namespace platform;

class CryptoTest : public QObject {
    Q_OBJECT
private slots:
    void base64RoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        // Empty text must decode to an optional that holds empty bytes; an optional without a
        // value would fail the comparison in the test.
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // One, two and three bytes cover the three group endings: two padding signs, one, and
        // none.
        QTest::newRow("one byte") << QByteArray("A") << QByteArray("QQ==");
        QTest::newRow("two bytes") << QByteArray("AB") << QByteArray("QUI=");
        QTest::newRow("three bytes") << QByteArray("ABC") << QByteArray("QUJD");
        // These bytes yield both symbols that differ between the Base64 alphabets: 00 ff fe splits
        // into the six-bit values 0, 15, 63, 62, written AP/+.
        QTest::newRow("binary") << QByteArray::fromHex("00fffe3e3f") << QByteArray("AP/+Pj8=");
        QTest::newRow("utf-8") << QStringLiteral("عيادة").toUtf8() << QByteArray("2LnZitin2K/YqQ==");
    }
    void base64RoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(Base64::encode(bytes), text);
        QCOMPARE(Base64::decode(text), std::optional<QByteArray>(bytes));
    }

    void base64DecodeRejectsInvalid_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("json") << QByteArray(R"({"firebase":{}})");
        QTest::newRow("blank inside") << QByteArray("QUJD QUJD");
        QTest::newRow("line break") << QByteArray("QUJD\nQUJD");
        // The same bytes as the "binary" row above, with _ and - in place of / and +; only the
        // standard alphabet is accepted.
        QTest::newRow("url-safe alphabet") << QByteArray("AP_-Pj8=");
        // Five characters leave one over after the first group of four, and its six bits cannot
        // make up a byte.
        QTest::newRow("lone last character") << QByteArray("QUJDR");
        QTest::newRow("padding in the middle") << QByteArray("QQ==QUJD");
        QTest::newRow("too much padding") << QByteArray("QQ===");
        // Three symbols need exactly one padding sign, so QUJ= would have the right length and
        // QUJ== has one too many.
        QTest::newRow("short padded group") << QByteArray("QUJ==");
        QTest::newRow("only padding") << QByteArray("====");
    }
    void base64DecodeRejectsInvalid()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!Base64::decode(text).has_value());
    }

    // Padding may be left out altogether, although a wrong amount of it is refused above: two
    // symbols still give one byte and three give two.
    void base64AcceptsMissingPadding()
    {
        QCOMPARE(*Base64::decode("QQ"), QByteArray("A"));
        QCOMPARE(*Base64::decode("QUI"), QByteArray("AB"));
    }

    void digests_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("sha1");
        QTest::addColumn<QByteArray>("sha256");
        // Digests are compared as text, so the helpers must return lower-case hex: 40 characters
        // for SHA-1 and 64 for SHA-256.
        QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709")
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d")
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // The message has 56 bytes; with the 0x80 marker and the 8-byte length that makes 65, one
        // more than a 64-byte block, so the padding runs into a second block.
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1")
                                    << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }
    void digests()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, sha1);
        QFETCH(QByteArray, sha256);
        QCOMPARE(Digest::sha1Hex(data), sha1);
        QCOMPARE(Digest::sha256Hex(data), sha256);
    }

    void hmacSha256_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mac");
        // RFC 4231 test cases 2 and 6 (a key longer than the block is hashed first).
        QTest::newRow("rfc 4231 case 2")
            << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
            << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("rfc 4231 case 6")
            << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
            << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        // An empty key is valid for HMAC, which fills it up with zeros to the block size, so a MAC
        // is expected here and not an error.
        QTest::newRow("empty key and data")
            << QByteArray() << QByteArray()
            << QByteArray("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    }
    void hmacSha256()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mac);
        QCOMPARE(Digest::hmacSha256Hex(key, data), mac);
    }

    // NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt); PKCS7 adds one whole block after the four given ones.
    void aesKnownAnswer()
    {
        const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        const QByteArray expected = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
        const std::optional<QByteArray> cipher = AesCbc::encrypt(key, iv, plain);
        QVERIFY(cipher);
        // 64 bytes of plain text plus a full padding block of 16 give 80.
        QCOMPARE(cipher->size(), 80);
        // The published vector has no padding, so only the first four blocks can be compared; the
        // fifth is covered by the decryption below.
        QCOMPARE(cipher->left(64), expected);
        QCOMPARE(AesCbc::decrypt(key, iv, *cipher), std::optional<QByteArray>(plain));
    }

    void aesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray("x");
        QTest::newRow("one block exactly") << QByteArray(16, 'b');
        QTest::newRow("arabic json") << QStringLiteral(R"({"name":"عيادة الأمل"})").toUtf8();
    }
    void aesRoundTrip()
    {
        QFETCH(QByteArray, plain);
        // Fresh random values on each run are fine here because the checks compare sizes and the
        // round trip, not fixed cipher text.
        const QByteArray key = SecureRandom::bytes(32);
        const QByteArray iv = SecureRandom::bytes(16);
        const std::optional<QByteArray> cipher = AesCbc::encrypt(key, iv, plain);
        QVERIFY(cipher);
        QCOMPARE(cipher->size() % 16, 0);
        // Strictly greater, because padding is added even to input that already fills its blocks:
        // 0 bytes become 16, and 16 become 32.
        QVERIFY(cipher->size() > plain.size());
        QCOMPARE(AesCbc::decrypt(key, iv, *cipher), std::optional<QByteArray>(plain));
    }

    void aesRefusesBadInput()
    {
        // Key and IV are fixed, so the outcomes below that depend on the padding check are the
        // same on every run.
        const QByteArray key(32, 'k');
        const QByteArray iv(16, 'i');
        const QByteArray cipher = *AesCbc::encrypt(key, iv, QByteArrayLiteral("secret text of the clinic"));
        QVERIFY(!AesCbc::encrypt(QByteArray(16, 'k'), iv, "x"));
        QVERIFY(!AesCbc::encrypt(key, QByteArray(8, 'i'), "x"));
        // The 25-byte text encrypts to 32 bytes; cut to 31 it is no longer a whole number of
        // blocks.
        QVERIFY(!AesCbc::decrypt(key, iv, cipher.left(cipher.size() - 1)));
        QVERIFY(!AesCbc::decrypt(key, iv, QByteArray()));
        QByteArray damagedLastBlock = cipher;
        // XOR with a non-zero value is sure to change the byte. One changed cipher byte scrambles
        // the whole last block on decryption, and with it the padding.
        damagedLastBlock[damagedLastBlock.size() - 1] = char(damagedLastBlock.back() ^ 0x5a);
        QVERIFY(!AesCbc::decrypt(key, iv, damagedLastBlock));
        // A wrong key passes the padding check by chance about once in 256 keys; across many keys
        // nearly every one must be refused, and none may give the plain text back.
        int refused = 0;
        for (char c = 'a'; c <= 'z'; ++c) {
            if (c == 'k')
                continue;
            const auto plain = AesCbc::decrypt(QByteArray(32, c), iv, cipher);
            refused += plain ? 0 : 1;
            QVERIFY(!plain || *plain != QByteArrayLiteral("secret text of the clinic"));
        }
        // The loop tries 25 keys, a to z without k, so this leaves room for up to five chance
        // passes.
        QVERIFY(refused >= 20);
    }

    void randomBytesDiffer()
    {
        const QByteArray a = SecureRandom::bytes(32);
        QCOMPARE(a.size(), 32);
        // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so a match
        // means the generator repeats itself.
        QVERIFY(a != SecureRandom::bytes(32));
        QVERIFY(SecureRandom::bytes(0).isEmpty());
    }
};

ORVANE_TEST(CryptoTest)
#include "crypto_test.moc"
