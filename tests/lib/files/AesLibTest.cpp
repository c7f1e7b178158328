/*
 * Checks the password-based AES stream encryption of TEncryption, together with PBKDF2 and HMAC
 * over SHA-1. The helpers pass byte arrays through in-memory devices; a stream consists of a salt,
 * two verifier bytes, cipher text as long as the plain text, and a ten-byte authentication code.
 * Fixed vectors and a second decryption by python and openssl catch errors that both directions
 * share and a round trip would hide. The later tests cover damaged streams, key strengths, keys
 * derived in advance, progress, cancelling, pausing and a failing source.
 */
#include "files/AesLib.h"

#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QBuffer>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>

#include <chrono>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Encrypt(TEncryption& crypt, const QByteArray& data)
{
    QBuffer source, dest;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(crypt.EncryptStreamEx(&source, &dest, false), orOk);
    return dest.data();
}

// Decrypts Blob (Length: the stated stream length, default all of it) into Out when given.
TOpResult Decrypt(TEncryption& crypt, const QByteArray& blob, QByteArray* out = nullptr,
                  qint64 length = -1)
{
    QBuffer source, dest;
    source.setData(blob);
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    // Without out the stream is still decrypted and checked, but nothing is written. A length
    // below zero stands for the size of the blob.
    const TOpResult r = crypt.DecryptStreamEx(&source, out ? &dest : nullptr,
                                              length < 0 ? blob.size() : length, false);
    // Copied after a failure too, so that a test can tell how much came out before the error.
    if (out)
        *out = dest.data();
    return r;
}

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Decrypts a stream with other implementations: PBKDF2 and HMAC from python, AES from the
// openssl tool over the little-endian counter blocks 1, 2, 3, ...
QByteArray ReferenceDecrypt(const QByteArray& password, int mode, const QByteArray& blob)
{
    // Modes 1, 2 and 3 have salts of 8, 12 and 16 bytes and keys of 16, 24 and 32. Mode 3 thus has
    // its verifier at offset 16 and its cipher text from 18.
    const int saltLength = 4 + 4 * mode, keyLength = 8 + 8 * mode;
    const QByteArray salt = blob.left(saltLength);
    const QByteArray cipher = blob.mid(saltLength + 2, blob.size() - saltLength - 12);
    const QString script = QStringLiteral(
        "import sys,hashlib,hmac\n"
        "pw=bytes.fromhex(sys.argv[1]); salt=bytes.fromhex(sys.argv[2]); n=int(sys.argv[3])\n"
        "c=sys.stdin.buffer.read()\n"
        "d=hashlib.pbkdf2_hmac('sha1',pw,salt,1000,2*n+2)\n"
        "print(d.hex()); print(hmac.new(d[n:2*n],c,hashlib.sha1).hexdigest()[:20])");
    const QList<QByteArray> lines
        = RunTool(Python,
                  {QStringLiteral("-c"), script, QString::fromLatin1(password.toHex()),
                   QString::fromLatin1(salt.toHex()), QString::number(keyLength)},
                  cipher)
              .split('\n');
    // The derived bytes are the AES key, an HMAC key of the same length and the verifier: 2 * 32 +
    // 2 = 66 for mode 3. value() gives an empty array when the tool printed nothing, so the checks
    // below fail instead of reading past the list.
    const QByteArray derived = QByteArray::fromHex(lines.value(0));
    EXPECT_EQ(blob.mid(saltLength, 2), derived.right(2)) << "verifier";
    EXPECT_EQ(blob.right(10).toHex(), lines.value(1)) << "authentication code";

    // Without padding openssl takes whole blocks only, so the size is rounded up: 17 bytes of
    // cipher text need 32 bytes of counters. The loop writes the low 8 bytes of each block, and
    // the zero fill supplies the rest.
    QByteArray counters((cipher.size() + 15) / 16 * 16, '\0');
    for (qsizetype i = 0; i < counters.size() / 16; ++i)
        qToLittleEndian(quint64(i + 1), counters.data() + 16 * i);
    QByteArray stream;
    if (!counters.isEmpty())
        stream = RunTool(QStringLiteral("openssl"),
                         {QStringLiteral("enc"), QStringLiteral("-aes-%1-ecb").arg(keyLength * 8),
                          QStringLiteral("-nopad"), QStringLiteral("-K"),
                          QString::fromLatin1(derived.left(keyLength).toHex())},
                         counters);
    // XOR with the key stream undoes the encryption. The surplus of the last block stays unused,
    // 15 bytes for a payload of 17.
    QByteArray plain = cipher;
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ stream.at(i));
    return plain;
}

} // namespace

TEST(AesLib, Pbkdf2Rfc6070)
{
    struct Case
    {
        QByteArray password, salt;
        int iterations;
        const char* key;
    };
    const Case table[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        // A key of exactly one SHA-1 block is used as it is, a longer one hashed first; the
        // lengths of an AES-256 entry's keys span four output blocks.
        {QByteArray(64, 'K'), "salt", 3,
         "891adaa433d206da53cdac99503bfe3647d2f581cf98ba6cc955ca3bcff6c6846dd7579103eec4a40d91"},
        {QByteArray(100, 'P') + "!", "0123456789abcdef", 1000,
         "57a8ef6f9cb8c4e579098541dfc09e7b7e826b543136c9dd226c5773555d34e87a8d28db236fa4ad9fa2"
         "3103c780777fc7564009a6322144cb51cd6f07ecd66b7e79"},
    };
    for (const Case& c : table) {
        // Two hex digits stand for one byte, so the expected text also sets the key length asked
        // for. 50 digits ask for 25 bytes: one SHA-1 output of 20 and 5 of the next.
        QByteArray out(qstrlen(c.key) / 2, '\0');
        ASSERT_TRUE(Pbkdf2HmacSha1(c.password, reinterpret_cast<const uchar*>(c.salt.constData()),
                                   int(c.salt.size()), c.iterations,
                                   reinterpret_cast<uchar*>(out.data()), int(out.size())));
        EXPECT_EQ(out.toHex(), QByteArray(c.key)) << c.password.constData() << c.iterations;
    }
}

TEST(AesLib, HmacSha1Rfc2202)
{
    struct Case
    {
        QByteArray key, data;
        const char* digest;
    };
    const Case table[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    // One object serves all cases, so Init has to clear what the previous key and data left
    // behind.
    THmacSha1 mac;
    for (const Case& c : table) {
        // Fed in two uneven parts: the code must not depend on how the data are cut.
        const auto* data = reinterpret_cast<const uchar*>(c.data.constData());
        // A third despite the name, so the parts differ: the 8 bytes of "Hi There" go in as 2 and
        // 6.
        const size_t half = size_t(c.data.size()) / 3;
        uchar digest[20];
        ASSERT_TRUE(
            mac.Init(reinterpret_cast<const uchar*>(c.key.constData()), size_t(c.key.size())));
        ASSERT_TRUE(mac.Update(data, half));
        ASSERT_TRUE(mac.Update(data + half, size_t(c.data.size()) - half));
        ASSERT_TRUE(mac.Final(digest));
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(digest), 20).toHex(), QByteArray(c.digest));
    }
}

TEST(AesLib, OtherImplementationsDecryptOurStreams)
{
    const QByteArray password = PasswordBytes(S(u"Pässwörd €"));
    struct Case
    {
        int mode, bufSize;
        qsizetype size;
    };
    // Sizes run the counter past one and two carry bytes (256 and 65536 blocks); odd buffer
    // sizes split the key stream between calls.
    const Case table[] = {{1, 4096, 17}, {2, 5, 5000}, {3, 65536, (1 << 20) + 3}, {3, 13, 300}};
    // 5000 bytes take 313 counter blocks, 1048579 bytes take 65537. A lost carry would show here
    // as wrong plain text, while a round trip with the same fault on both sides would pass.
    for (const Case& c : table) {
        TEncryption crypt(password, c.mode, c.bufSize);
        const QByteArray data = RandomBytes(c.size, unsigned(c.size));
        const QByteArray blob = Encrypt(crypt, data);
        EXPECT_EQ(ReferenceDecrypt(password, c.mode, blob), data) << c.mode << " " << c.size;
    }
}

TEST(AesLib, KeysMadeAheadServeCopiesWithFreshSaltsUntilStopped)
{
    const QByteArray password = PasswordBytes(S(u"Pässwörd €"));
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const int saltLength = 4 + 4 * mode;
        TEncryption model(password, mode, 4096);
        model.DeriveKeysAhead(2);
        ASSERT_TRUE(model.DerivesKeysAhead());
        // Every stream starts its counter at 1, so two streams with the same password and salt
        // would share a key stream. A repeated salt makes this set smaller than the list of blobs.
        QSet<QByteArray> salts;
        std::vector<QByteArray> blobs;
        const QByteArray data = RandomBytes(777, unsigned(mode));
        // Streams of the object itself and of copies, as the workers of an archive take them;
        // the last ones after the threads were stopped.
        for (int i = 0; i < 80; ++i) {
            // The last 20 of the 80 streams must come out right without the threads, both from the
            // model and from copies made after the stop.
            if (i == 60)
                model.StopKeysAhead();
            std::unique_ptr<TEncryption> copy = model.Clone();
            if (i < 60) {
                EXPECT_TRUE(copy->DerivesKeysAhead());
            }
            blobs.push_back(Encrypt(i % 3 == 0 ? model : *copy, data));
            salts.insert(blobs.back().left(saltLength));
        }
        EXPECT_EQ(salts.size(), qsizetype(blobs.size()));
        EXPECT_FALSE(model.DerivesKeysAhead());
        for (const QByteArray& blob : blobs) {
            TEncryption reader(password, mode, 4096);
            QByteArray plain;
            EXPECT_EQ(Decrypt(reader, blob, &plain), orOk);
            EXPECT_EQ(plain, data);
        }
        EXPECT_EQ(ReferenceDecrypt(password, mode, blobs.front()), data);
        EXPECT_EQ(ReferenceDecrypt(password, mode, blobs.back()), data);

        // Keys of one strength never key a stream of another.
        TEncryption other(password, mode, 4096);
        other.DeriveKeysAhead(1);
        const int otherMode = mode % 3 + 1;
        // Keys prepared for the old strength have the wrong length from here on, so deriving ahead
        // has to end with the change.
        other.SetKeyMode(otherMode);
        EXPECT_FALSE(other.DerivesKeysAhead());
        TEncryption reader(password, otherMode, 4096);
        EXPECT_EQ(Decrypt(reader, Encrypt(other, data)), orOk);
    }
}

TEST(AesLib, RoundTrips)
{
    const QByteArray password("correct horse");
    for (int mode : {1, 2, 3}) {
        for (qsizetype size : {0, 1, 15, 16, 17, 1 << 20}) {
            for (int bufSize : {16, 4096}) {
                TEncryption encrypt(password, mode, bufSize);
                // With 7-byte buffers a read can end inside a 16-byte block, so the unused part of
                // the key stream has to carry over to the next buffer.
                TEncryption decrypt(password, mode, 7);
                const QByteArray data = RandomBytes(size, unsigned(size + mode));
                const QByteArray blob = Encrypt(encrypt, data);
                // Nothing is padded: 17 bytes in mode 3 give 18 + 17 + 10 = 45.
                EXPECT_EQ(blob.size(), encrypt.GetHeaderSize() + size + 10);
                EXPECT_EQ(encrypt.GetHeaderSize(), 6 + 4 * mode);
                QByteArray out;
                EXPECT_EQ(Decrypt(decrypt, blob, &out), orOk) << mode << " " << size;
                EXPECT_EQ(out, data) << mode << " " << size << " " << bufSize;
            }
        }
    }
}

TEST(AesLib, TamperingAndWrongPasswordFail)
{
    TEncryption crypt("secret", 3, 4096);
    const QByteArray data = RandomBytes(10000, 7);
    const QByteArray blob = Encrypt(crypt, data);
    ASSERT_EQ(Decrypt(crypt, blob), orOk);
    struct Case
    {
        qsizetype offset;
        bool dataWritten;
    };
    // Behind the 16 bytes of salt and the verifier, the cipher text lies at offsets 18 to 10017
    // and the code at 10018 to 10027. The flips hit both ends of each range.
    const Case flips[] = {
        {16, false}, // verifier: refused before any data
        {18, true}, // first cipher byte
        {18 + 9999, true}, // last cipher byte
        {blob.size() - 1, true}, // authentication code
        {blob.size() - 10, true}, // authentication code
    };
    for (const Case& c : flips) {
        QByteArray bad = blob;
        bad[c.offset] = char(bad[c.offset] ^ 0x01);
        QByteArray out;
        EXPECT_EQ(Decrypt(crypt, bad, &out), orError) << c.offset;
        // The code is at the end, so all the plain text has been written before a mismatch shows:
        // a caller must discard the output on orError. A wrong verifier stops the stream before
        // its first byte.
        EXPECT_EQ(out.size(), c.dataWritten ? data.size() : 0) << c.offset;
        EXPECT_EQ(Decrypt(crypt, bad), orError) << c.offset;
    }
    // A wrong password fails on the verifier, or (one time in 65536) on the code.
    TEncryption wrong("secreT", 3, 4096);
    EXPECT_EQ(Decrypt(wrong, blob), orError);

    // Lengths that do not fit the stream.
    EXPECT_EQ(Decrypt(crypt, blob.left(blob.size() - 5), nullptr, blob.size()), orError);
    EXPECT_EQ(Decrypt(crypt, blob, nullptr, blob.size() - 1), orError);
    // The shortest mode 3 stream has 18 + 10 = 28 bytes, so 27 cannot hold even an empty payload.
    EXPECT_EQ(Decrypt(crypt, blob, nullptr, 27), orError);
    // The stated length is possible, but the source ends inside the 16-byte salt.
    EXPECT_EQ(Decrypt(crypt, blob.left(10), nullptr, 28), orError);
}

TEST(AesLib, KeyModeAndPassword)
{
    struct Case
    {
        int length, mode, keyMode;
    };
    // Modes 1 to 3 are taken as given: 200 bytes with mode 1 stay at 1. With 0 or -1 the password
    // length decides: 31 bytes give 1, 32 and 47 give 2, 48 give 3.
    const Case table[]
        = {{31, 0, 1}, {32, 0, 2}, {47, -1, 2}, {48, 0, 3}, {200, 4, 3}, {200, 1, 1}, {5, 2, 2}};
    for (const Case& c : table)
        EXPECT_EQ(TEncryption(QByteArray(c.length, 'p'), c.mode, 64).KeyMode(), c.keyMode)
            << c.length << " " << c.mode;

    // Only the first 128 bytes of a password count.
    const QByteArray longPassword = RandomBytes(200, 9);
    // Both lengths select mode 3, so only the bytes past 128 could make the two objects differ.
    TEncryption a(longPassword, 0, 64), b(longPassword.left(128), 0, 64);
    const QByteArray data("two streams");
    const QByteArray first = Encrypt(a, data), second = Encrypt(a, data);
    EXPECT_NE(first, second);
    QByteArray out;
    EXPECT_EQ(Decrypt(b, first, &out), orOk);
    EXPECT_EQ(out, data);
    EXPECT_EQ(Decrypt(b, second, &out), orOk);
}

TEST(AesLib, ProgressAndCancel)
{
    TEncryption crypt("pw", 1, 100);
    std::vector<std::pair<TFileAction, qint64>> reports;
    crypt.OnProgress = [&](TFileAction action, qint64 count, bool speedLimit) {
        EXPECT_TRUE(speedLimit);
        reports.emplace_back(action, count);
    };
    QBuffer source, dest;
    source.setData(RandomBytes(300, 1));
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(crypt.EncryptStreamEx(&source, &dest, true), orOk);
    using R = std::vector<std::pair<TFileAction, qint64>>;
    // The counts are running totals, and encryption repeats the last one at the end. Decryption
    // below has no such repeat and counts the 300 bytes of payload, not the 320 of the whole
    // stream.
    EXPECT_EQ(reports,
              (R {{acEncrypt, 100}, {acEncrypt, 200}, {acEncrypt, 300}, {acEncrypt, 300}}));

    reports.clear();
    QBuffer encrypted;
    encrypted.setData(dest.data());
    encrypted.open(QIODevice::ReadOnly);
    EXPECT_EQ(crypt.DecryptStreamEx(&encrypted, nullptr, encrypted.size(), true), orOk);
    EXPECT_EQ(reports, (R {{acDecrypt, 100}, {acDecrypt, 200}, {acDecrypt, 300}}));

    // A cancel stops after the first block, without a trailer.
    source.seek(0);
    QBuffer cancelled;
    cancelled.open(QIODevice::WriteOnly);
    EXPECT_EQ(crypt.EncryptStreamEx(&source, &cancelled, true, [] { return true; }), orUserBreak);
    // Even an immediate cancel leaves the 10-byte header of mode 1 and one buffer of 100 bytes.
    // The absent code keeps this remainder from being accepted as a complete stream.
    EXPECT_EQ(cancelled.size(), 10 + 100);
    encrypted.seek(0);
    EXPECT_EQ(
        crypt.DecryptStreamEx(&encrypted, nullptr, encrypted.size(), true, [] { return true; }),
        orUserBreak);
}

// A source that notes a read before it was released.
class TGatedSource : public QBuffer
{
public:
    std::atomic<bool> Released = false;
    std::atomic<bool> ReadEarly = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!Released)
            ReadEarly = true;
        return QBuffer::readData(data, maxSize);
    }
};

TEST(AesLib, WaitsForThePauseEvent)
{
    TEncryption crypt("pw", 1, 64);
    TEvent pause(false);
    crypt.Event = &pause;
    std::atomic<int> reports = 0;
    crypt.OnProgress = [&](TFileAction, qint64, bool) { ++reports; };
    TGatedSource source;
    QBuffer dest;
    source.setData(RandomBytes(1000, 2));
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    TOpResult result = orError;
    std::thread worker([&] { result = crypt.EncryptStreamEx(&source, &dest, false); });
    // Give a worker that ignored the event the chance to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Has to come before SetEvent: the other way round the worker could wake and read first, and a
    // correct run would count as an early read.
    source.Released = true;
    pause.SetEvent();
    worker.join();
    EXPECT_FALSE(source.ReadEarly);
    EXPECT_EQ(result, orOk);
    // 1000 bytes in buffers of 64 make 15 full ones and a last one of 40.
    EXPECT_EQ(reports, 16);
}

// A device that delivers some bytes and then fails, as a disk with a bad sector does.
class TFailingSource : public QIODevice
{
public:
    TFailingSource() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (FGiven >= 5000)
            return -1;
        const qint64 n = std::min<qint64>(maxSize, 5000 - FGiven);
        std::fill_n(data, n, 'x');
        FGiven += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 FGiven = 0;
};

TEST(AesLib, ReadFailureAfterPartialDataIsAnError)
{
    // The buffer is larger than the 5000 bytes, so the failure comes while the first one is being
    // filled. Taking the partial data for the whole source would give a well-formed stream of a
    // cut file.
    TEncryption crypt("pw", 3, 65536);
    TFailingSource source;
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    EXPECT_EQ(crypt.EncryptStreamEx(&source, &dest, false), orError);
}
