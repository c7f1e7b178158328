#include "files/AesLib.h"

#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

constexpr int MaxPasswordLength = 128;
constexpr int KdfIterations = 1000;
constexpr int CodeLength = 10;

// Reads until Count bytes are in or the device has no more; -1 when the device fails (or
// raises), also after a part was read: a short count must only ever mean the end of the data.
qint64 ReadFull(QIODevice* device, void* data, qint64 count)
{
    auto* out = static_cast<char*>(data);
    qint64 done = 0;
    try {
        while (done < count) {
            qint64 got = device->read(out + done, count - done);
            if (got == 0 && device->isSequential() && device->waitForReadyRead(-1))
                got = device->read(out + done, count - done);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += got;
        }
    } catch (...) {
        return -1;
    }
    return done;
}

bool WriteAll(QIODevice* device, const void* data, qint64 count)
{
    try {
        return device->write(static_cast<const char*>(data), count) == count;
    } catch (...) {
        return false;
    }
}

} // namespace

bool Pbkdf2HmacSha1(const QByteArray& password, const uchar* salt, int saltLength, int iterations,
                    uchar* out, int length)
{
    return PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), salt, saltLength,
                             iterations, EVP_sha1(), length, out)
        == 1;
}

THmacSha1::THmacSha1()
    : FAlgorithm(EVP_MAC_fetch(nullptr, "HMAC", nullptr))
    , FContext(FAlgorithm ? EVP_MAC_CTX_new(FAlgorithm) : nullptr)
{
}

THmacSha1::~THmacSha1()
{
    EVP_MAC_CTX_free(FContext);
    EVP_MAC_free(FAlgorithm);
}

bool THmacSha1::Init(const uchar* Key, size_t keyLength)
{
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    return FContext && EVP_MAC_init(FContext, Key, keyLength, params) == 1;
}

bool THmacSha1::Update(const uchar* data, size_t length)
{
    return length == 0 || EVP_MAC_update(FContext, data, length) == 1;
}

bool THmacSha1::Final(uchar (&digest)[20])
{
    size_t length = 0;
    return EVP_MAC_final(FContext, digest, &length, sizeof digest) == 1 && length == sizeof digest;
}

TCrypt::TCrypt(const QByteArray& Password, int AMode, int ABufSize)
    : FPwd(Password.constData(), std::min<qsizetype>(Password.size(), MaxPasswordLength))
    // A buffer of 0 bytes would never reach the end of a source.
    , CBufSize(quint32(std::max(ABufSize, 1)))
    , CBuffer(CBufSize)
{
    SetKeyMode(AMode);
    FCryptCtx.Cipher = EVP_CIPHER_CTX_new();
}

TCrypt::~TCrypt()
{
    OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
    OPENSSL_cleanse(CBuffer.data(), CBuffer.size());
    EVP_CIPHER_CTX_free(FCryptCtx.Cipher);
    FCryptCtx.Cipher = nullptr;
    OPENSSL_cleanse(FCryptCtx.KeyStream, sizeof FCryptCtx.KeyStream);
    OPENSSL_cleanse(FCryptCtx.Verifier, sizeof FCryptCtx.Verifier);
    FCryptCtx.Counter = 0;
}

void TCrypt::SetKeyMode(int aMode)
{
    if (aMode >= 1 && aMode <= 3)
        FMode = aMode;
    else if (FPwd.size() < 32)
        FMode = 1;
    else if (FPwd.size() >= 48)
        FMode = 3;
    else
        FMode = 2;
}

bool TCrypt::DeriveKeys(const uchar* salt)
{
    auto& c = FCryptCtx;
    c.Keyed = false;
    c.Counter = 0;
    c.KeyStreamPos = 16;
    if (!c.Cipher)
        return false;
    const int keyLength = KeyLength();
    uchar derived[2 * 32 + 2];
    const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_ecb()
        : keyLength == 24                      ? EVP_aes_192_ecb()
                                               : EVP_aes_256_ecb();
    const bool ok
        = Pbkdf2HmacSha1(FPwd, salt, SaltLength(), KdfIterations, derived, 2 * keyLength + 2)
        && EVP_EncryptInit_ex2(c.Cipher, cipher, derived, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(c.Cipher, 0) == 1
        && c.Mac.Init(derived + keyLength, size_t(keyLength));
    std::memcpy(c.Verifier, derived + 2 * keyLength, 2);
    OPENSSL_cleanse(derived, sizeof derived);
    c.Keyed = ok;
    return ok;
}

// Counter mode: the counter is a 64-bit little-endian number in bytes 0 to 7 of the block
// (bytes 8 to 15 stay zero), incremented before each block, so a stream starts at 1.
void TCrypt::ApplyKeyStream(uchar* data, size_t len)
{
    auto& c = FCryptCtx;
    while (len > 0 && c.KeyStreamPos < 16) {
        *data++ ^= c.KeyStream[c.KeyStreamPos++];
        --len;
    }
    // Whole blocks in batches, so the cipher runs over many counter blocks per call.
    uchar blocks[4096];
    uchar stream[sizeof blocks];
    bool ok = true;
    while (ok && len > 0) {
        const size_t count = std::min(len / 16, sizeof blocks / 16);
        const size_t n = count > 0 ? count : 1;
        std::memset(blocks, 0, n * 16);
        for (size_t i = 0; i < n; ++i)
            qToLittleEndian(++c.Counter, blocks + 16 * i);
        int outLength = 0;
        ok = EVP_EncryptUpdate(c.Cipher, stream, &outLength, blocks, int(n * 16)) == 1
            && outLength == int(n * 16);
        if (!ok)
            break;
        if (count > 0) {
            for (size_t i = 0; i < n * 16; ++i)
                data[i] ^= stream[i];
            data += n * 16;
            len -= n * 16;
        } else {
            // The tail of the data: the rest of this block waits for the next call.
            std::memcpy(c.KeyStream, stream, 16);
            for (size_t i = 0; i < len; ++i)
                data[i] ^= stream[i];
            c.KeyStreamPos = int(len);
            len = 0;
        }
    }
    OPENSSL_cleanse(stream, sizeof stream);
    if (!ok)
        c.Keyed = false;
}

void TCrypt::Authenticate(const uchar* data, size_t len)
{
    if (!FCryptCtx.Mac.Update(data, len))
        FCryptCtx.Keyed = false;
}

bool TCrypt::FinishCode(uchar (&code)[20])
{
    const bool ok = FCryptCtx.Keyed && FCryptCtx.Mac.Final(code);
    FCryptCtx.Keyed = false;
    return ok;
}

bool TCrypt::WriteHeader(QIODevice* sDest)
{
    uchar header[16 + 2];
    const int saltLength = SaltLength();
    // The salt must be unpredictable: it comes from the system's cryptographic generator.
    if (RAND_bytes(header, saltLength) != 1 || !DeriveKeys(header))
        return false;
    std::memcpy(header + saltLength, FCryptCtx.Verifier, 2);
    return WriteAll(sDest, header, saltLength + 2);
}

void TCrypt::EncryptBlock(void* Buffer, quint32 BLen)
{
    auto* data = static_cast<uchar*>(Buffer);
    if (FCryptCtx.Keyed)
        ApplyKeyStream(data, BLen);
    if (FCryptCtx.Keyed)
        Authenticate(data, BLen);
    if (!FCryptCtx.Keyed)
        throw EQvError(_("Encryption failed"));
}

bool TCrypt::WriteTrailer(QIODevice* sDest)
{
    uchar code[20];
    const bool ok = FinishCode(code) && WriteAll(sDest, code, CodeLength);
    OPENSSL_cleanse(code, sizeof code);
    return ok;
}

bool TCrypt::ReadHeader(QIODevice* sSource)
{
    uchar salt[16];
    uchar verifier[2];
    const int saltLength = SaltLength();
    return ReadFull(sSource, salt, saltLength) == saltLength && DeriveKeys(salt)
        && ReadFull(sSource, verifier, 2) == 2
        && CRYPTO_memcmp(verifier, FCryptCtx.Verifier, 2) == 0;
}

void TCrypt::DecryptBlock(void* Buffer, quint32 BLen)
{
    auto* data = static_cast<uchar*>(Buffer);
    if (FCryptCtx.Keyed)
        Authenticate(data, BLen);
    if (FCryptCtx.Keyed)
        ApplyKeyStream(data, BLen);
    if (!FCryptCtx.Keyed)
        throw EQvError(_("Decryption failed"));
}

bool TCrypt::ReadTrailer(QIODevice* sSource)
{
    uchar code[20];
    uchar stored[CodeLength];
    const bool ok = FinishCode(code) && ReadFull(sSource, stored, CodeLength) == CodeLength
        && CRYPTO_memcmp(code, stored, CodeLength) == 0;
    OPENSSL_cleanse(code, sizeof code);
    return ok;
}

std::unique_ptr<TEncryption> TEncryption::Clone() const
{
    return std::make_unique<TEncryption>(FPwd, FMode, int(CBufSize));
}

TOpResult TEncryption::EncryptStreamEx(QIODevice* sSource, QIODevice* sDest, bool SpeedLimit,
                                       const TStatusEvent& CancelEncryption)
{
    if (!WriteHeader(sDest))
        return orError;
    qint64 total = 0;
    for (;;) {
        if (Event)
            Event->WaitFor();
        qint64 count = 0;
        try {
            count = ReadFull(sSource, CBuffer.data(), CBufSize);
            if (count < 0)
                return orError;
            total += count;
            if (OnProgress)
                OnProgress(acEncrypt, total, SpeedLimit);
            EncryptBlock(CBuffer.data(), quint32(count));
            if (!WriteAll(sDest, CBuffer.data(), count))
                return orError;
        } catch (...) {
            return orError;
        }
        if (CancelEncryption && CancelEncryption())
            return orUserBreak;
        if (count < qint64(CBufSize))
            break;
    }
    return WriteTrailer(sDest) ? orOk : orError;
}

bool TEncryption::EncryptStream(QIODevice* sSource, QIODevice* sDest, bool SpeedLimit)
{
    return EncryptStreamEx(sSource, sDest, SpeedLimit) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(QIODevice* sSource, QIODevice* sDest, qint64 SLength,
                                       bool SpeedLimit, const TStatusEvent& CancelDecryption)
{
    qint64 remaining = SLength - GetHeaderSize() - GetTrailerSize();
    if (remaining < 0 || !ReadHeader(sSource))
        return orError;
    qint64 total = 0;
    do {
        if (Event)
            Event->WaitFor();
        try {
            const qint64 wanted = std::min<qint64>(CBufSize, remaining);
            const qint64 count = ReadFull(sSource, CBuffer.data(), wanted);
            // A source that ends before the stated length is a damaged stream.
            if (count != wanted)
                return orError;
            total += count;
            if (OnProgress)
                OnProgress(acDecrypt, total, SpeedLimit);
            DecryptBlock(CBuffer.data(), quint32(count));
            if (count > 0) {
                if (sDest && !WriteAll(sDest, CBuffer.data(), count))
                    return orError;
                remaining -= count;
            }
        } catch (...) {
            return orError;
        }
        if (CancelDecryption && CancelDecryption())
            return orUserBreak;
    } while (remaining > 0);
    return ReadTrailer(sSource) ? orOk : orError;
}

bool TEncryption::DecryptStream(QIODevice* sSource, QIODevice* sDest, qint64 SLength,
                                bool SpeedLimit)
{
    return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit) == orOk;
}

} // namespace qv
