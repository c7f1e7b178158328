// The key derivation works on SHA-1's block function directly, which the library keeps only
// among its deprecated interfaces.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "files/AesLib.h"

#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QSet>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv {

namespace {

constexpr int MaxPasswordLength = 128;
constexpr int KdfIterations = 1000;
constexpr int CodeLength = 10;
constexpr int MaxSaltLength = 16;
constexpr int MaxDerivedLength = 2 * 32 + 2;
// Keys a writer keeps ready at most: enough to cover a run of small entries, few enough that
// an archive of a handful of entries wastes little.
constexpr size_t KeysAhead = 32;

// Encryption key, authentication key and the 2-byte password verifier.
constexpr int DerivedLength(int keyLength)
{
    return 2 * keyLength + 2;
}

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

// The library's PBKDF2 sets up, copies and wipes whole HMAC objects (with heap blocks) twice per
// iteration; that costs more than the hashing itself, and every entry of an encrypted archive
// pays 1000 iterations. Here the inner and outer pad states are hashed once, and each iteration
// is one compression of a ready-padded block from each state.
bool Pbkdf2HmacSha1(const QByteArray& password, const uchar* salt, int saltLength, int iterations,
                    uchar* out, int length)
{
    constexpr int blockSize = SHA_CBLOCK;
    constexpr int digestSize = SHA_DIGEST_LENGTH;
    if (iterations < 1 || length < 0 || saltLength < 0 || (saltLength > 0 && !salt))
        return false;
    uchar key[blockSize] = {};
    if (password.size() > blockSize)
        SHA1(reinterpret_cast<const uchar*>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    uchar pad[blockSize];
    SHA_CTX inner;
    SHA_CTX outer;
    bool ok = true;
    for (int i = 0; i < blockSize; ++i)
        pad[i] = uchar(key[i] ^ 0x36);
    ok = ok && SHA1_Init(&inner) == 1 && SHA1_Update(&inner, pad, blockSize) == 1;
    for (int i = 0; i < blockSize; ++i)
        pad[i] = uchar(key[i] ^ 0x5c);
    ok = ok && SHA1_Init(&outer) == 1 && SHA1_Update(&outer, pad, blockSize) == 1;

    // A 20-byte message after a pad block, with its padding and bit length (84 bytes) in place.
    uchar block[blockSize] = {};
    block[digestSize] = 0x80;
    qToBigEndian(quint16((blockSize + digestSize) * 8), block + blockSize - 2);
    SHA_CTX state;
    const auto compress = [&block, &state](const SHA_CTX& from) {
        state = from;
        SHA1_Transform(&state, block);
        const quint32 words[] = {state.h0, state.h1, state.h2, state.h3, state.h4};
        for (int i = 0; i < 5; ++i)
            qToBigEndian(words[i], block + 4 * i);
    };
    uchar sum[digestSize];
    for (quint32 index = 1; ok && length > 0; ++index) {
        uchar counter[4];
        qToBigEndian(index, counter);
        state = inner;
        ok = SHA1_Update(&state, salt, size_t(saltLength)) == 1
            && SHA1_Update(&state, counter, sizeof counter) == 1 && SHA1_Final(block, &state) == 1;
        if (!ok)
            break;
        compress(outer);
        std::memcpy(sum, block, digestSize);
        for (int round = 1; round < iterations; ++round) {
            compress(inner);
            compress(outer);
            for (int i = 0; i < digestSize; ++i)
                sum[i] ^= block[i];
        }
        const int n = std::min(length, digestSize);
        std::memcpy(out, sum, size_t(n));
        out += n;
        length -= n;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(sum, sizeof sum);
    OPENSSL_cleanse(&state, sizeof state);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return ok;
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

// ---- Keys made ahead

// Makes salts and their derived keys on its own threads and hands each to the one stream that
// starts next, of the object that started it or of a copy made of it meanwhile. Once stopped (or
// without threads) it makes each key when it is asked for. Stop and the destruction wipe what
// was not taken.
class TCrypt::TKeySupply
{
public:
    TKeySupply(const QByteArray& password, int saltLength, int derivedLength, int threads)
        : FPwd(password.constData(), password.size())
        , FSaltLength(saltLength)
        , FDerivedLength(derivedLength)
    {
        try {
            for (int i = 0; i < threads; ++i)
                FThreads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            // With fewer threads (or none) the keys are made as they are needed.
        }
    }

    ~TKeySupply()
    {
        Stop();
        OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
    }

    TKeySupply(const TKeySupply&) = delete;
    TKeySupply& operator=(const TKeySupply&) = delete;

    int SaltLength() const { return FSaltLength; }
    int DerivedLength() const { return FDerivedLength; }

    void Stop()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(FMutex);
            FStop = true;
            threads.swap(FThreads);
        }
        FWanted.notify_all();
        FReadyCv.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        std::lock_guard lock(FMutex);
        for (TKey& key : FReady)
            key.Wipe();
        FReady.clear();
    }

    // A salt never handed out before and the PBKDF2 output for it; False when the derivation
    // failed.
    bool Take(uchar* salt, uchar* derived)
    {
        TKey key;
        bool ok = false;
        {
            std::unique_lock lock(FMutex);
            FReadyCv.wait(lock, [this] { return !FReady.empty() || FFailed || FThreads.empty(); });
            if (!FReady.empty()) {
                key = FReady.front();
                FReady.front().Wipe();
                FReady.pop_front();
                ok = true;
            }
        }
        if (ok)
            FWanted.notify_one();
        else
            ok = Make(key);
        if (ok) {
            std::memcpy(salt, key.Salt, size_t(FSaltLength));
            std::memcpy(derived, key.Derived, size_t(FDerivedLength));
        }
        key.Wipe();
        return ok;
    }

private:
    struct TKey
    {
        uchar Salt[MaxSaltLength] = {};
        uchar Derived[MaxDerivedLength] = {};
        void Wipe() { OPENSSL_cleanse(Derived, sizeof Derived); }
    };

    bool Make(TKey& key)
    {
        for (;;) {
            // The salt must be unpredictable: it comes from the system's cryptographic generator.
            if (RAND_bytes(key.Salt, FSaltLength) != 1)
                return false;
            const QByteArray salt(reinterpret_cast<const char*>(key.Salt), FSaltLength);
            std::lock_guard lock(FMutex);
            if (!FSalts.contains(salt)) {
                FSalts.insert(salt);
                break;
            }
        }
        return Pbkdf2HmacSha1(FPwd, key.Salt, FSaltLength, KdfIterations, key.Derived,
                              FDerivedLength);
    }

    void Run()
    {
        std::unique_lock lock(FMutex);
        while (!FStop && !FFailed) {
            if (FReady.size() + FMaking >= KeysAhead) {
                FWanted.wait(lock);
                continue;
            }
            ++FMaking;
            lock.unlock();
            TKey key;
            const bool ok = Make(key);
            lock.lock();
            --FMaking;
            if (!ok)
                FFailed = true;
            else if (!FStop)
                FReady.push_back(key);
            key.Wipe();
            FReadyCv.notify_all();
        }
    }

    QByteArray FPwd;
    const int FSaltLength;
    const int FDerivedLength;
    std::mutex FMutex;
    std::condition_variable FWanted;
    std::condition_variable FReadyCv;
    std::deque<TKey> FReady;
    QSet<QByteArray> FSalts;
    size_t FMaking = 0;
    bool FStop = false;
    bool FFailed = false;
    std::vector<std::thread> FThreads;
};

void TCrypt::DeriveKeysAhead(int threads)
{
    StopKeysAhead();
    FKeySupply = std::make_shared<TKeySupply>(FPwd, SaltLength(), DerivedLength(KeyLength()),
                                              std::max(threads, 1));
}

void TCrypt::StopKeysAhead()
{
    if (FKeySupply)
        FKeySupply->Stop();
    FKeySupply.reset();
}

TCrypt::TCrypt(const QByteArray& Password, int AMode, int ABufSize)
    : FPwd(Password.constData(), std::min<qsizetype>(Password.size(), MaxPasswordLength))
    // A buffer of 0 bytes would never reach the end of a source.
    , CBufSize(quint32(std::max(ABufSize, 1)))
{
    SetKeyMode(AMode);
    FCryptCtx.Cipher = EVP_CIPHER_CTX_new();
}

TCrypt::~TCrypt()
{
    // A copy's supply goes on serving the object it was copied from.
    FKeySupply.reset();
    OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
    if (CBuffer)
        OPENSSL_cleanse(CBuffer.get(), FBufUsed);
    EVP_CIPHER_CTX_free(FCryptCtx.Cipher);
    FCryptCtx.Cipher = nullptr;
    OPENSSL_cleanse(FCryptCtx.KeyStream, sizeof FCryptCtx.KeyStream);
    OPENSSL_cleanse(FCryptCtx.Verifier, sizeof FCryptCtx.Verifier);
    FCryptCtx.Counter = 0;
}

void TCrypt::SetKeyMode(int aMode)
{
    int mode = 2;
    if (aMode >= 1 && aMode <= 3)
        mode = aMode;
    else if (FPwd.size() < 32)
        mode = 1;
    else if (FPwd.size() >= 48)
        mode = 3;
    // Keys of another strength: this object makes its own again.
    if (mode != FMode)
        FKeySupply.reset();
    FMode = mode;
}

bool TCrypt::DeriveKeys(const uchar* salt)
{
    uchar derived[MaxDerivedLength];
    const bool ok = Pbkdf2HmacSha1(FPwd, salt, SaltLength(), KdfIterations, derived,
                                   DerivedLength(KeyLength()))
        && UseDerived(derived);
    OPENSSL_cleanse(derived, sizeof derived);
    if (!ok)
        FCryptCtx.Keyed = false;
    return ok;
}

bool TCrypt::UseDerived(const uchar* derived)
{
    auto& c = FCryptCtx;
    c.Keyed = false;
    c.Counter = 0;
    c.KeyStreamPos = 16;
    if (!c.Cipher)
        return false;
    const int keyLength = KeyLength();
    const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_ecb()
        : keyLength == 24                      ? EVP_aes_192_ecb()
                                               : EVP_aes_256_ecb();
    const bool ok = EVP_EncryptInit_ex2(c.Cipher, cipher, derived, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(c.Cipher, 0) == 1
        && c.Mac.Init(derived + keyLength, size_t(keyLength));
    std::memcpy(c.Verifier, derived + 2 * keyLength, 2);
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
    uchar header[MaxSaltLength + 2];
    const int saltLength = SaltLength();
    bool ok = false;
    if (FKeySupply) {
        uchar derived[MaxDerivedLength];
        ok = FKeySupply->Take(header, derived) && UseDerived(derived);
        OPENSSL_cleanse(derived, sizeof derived);
    } else {
        // The salt must be unpredictable: it comes from the system's cryptographic generator.
        ok = RAND_bytes(header, saltLength) == 1 && DeriveKeys(header);
    }
    if (!ok)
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

uchar* TCrypt::WorkBuffer()
{
    // A copy is made for every entry of an archive, most of which are far smaller than the
    // buffer: it is not filled (nor wiped) beyond what the data took.
    if (!CBuffer)
        CBuffer = std::make_unique_for_overwrite<uchar[]>(CBufSize);
    return CBuffer.get();
}

std::unique_ptr<TEncryption> TEncryption::Clone() const
{
    auto copy = std::make_unique<TEncryption>(FPwd, FMode, int(CBufSize));
    copy->FKeySupply = FKeySupply;
    return copy;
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
            count = ReadFull(sSource, WorkBuffer(), CBufSize);
            FBufUsed = std::max(FBufUsed, quint32(std::max<qint64>(count, 0)));
            if (count < 0)
                return orError;
            total += count;
            if (OnProgress)
                OnProgress(acEncrypt, total, SpeedLimit);
            EncryptBlock(CBuffer.get(), quint32(count));
            if (!WriteAll(sDest, CBuffer.get(), count))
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
            const qint64 count = ReadFull(sSource, WorkBuffer(), wanted);
            FBufUsed = std::max(FBufUsed, quint32(std::max<qint64>(count, 0)));
            // A source that ends before the stated length is a damaged stream.
            if (count != wanted)
                return orError;
            total += count;
            if (OnProgress)
                OnProgress(acDecrypt, total, SpeedLimit);
            DecryptBlock(CBuffer.get(), quint32(count));
            if (count > 0) {
                if (sDest && !WriteAll(sDest, CBuffer.get(), count))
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
