// AES encryption with PBKDF2 keys and HMAC-SHA1 authentication, as zip entries, ".enc" files and
// stored passwords use it.
#pragma once

#include "files/CBFunctions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <openssl/types.h>
#include <vector>

namespace qv {

enum TOpResult : int { orOk, orError, orUserBreak };

// The bytes a typed password is keyed with: its UTF-8 form, so no character is lost.
inline QByteArray PasswordBytes(const QString& typed)
{
    return typed.toUtf8();
}

// PBKDF2 with HMAC-SHA1 (RFC 2898): length bytes into out. False when the library fails.
bool Pbkdf2HmacSha1(const QByteArray& password, const uchar* salt, int saltLength, int iterations,
                    uchar* out, int length);

// HMAC-SHA1 (RFC 2104) over data fed in any number of parts.
class THmacSha1
{
public:
    THmacSha1();
    ~THmacSha1();
    THmacSha1(const THmacSha1&) = delete;
    THmacSha1& operator=(const THmacSha1&) = delete;

    bool Init(const uchar* Key, size_t keyLength);
    bool Update(const uchar* data, size_t length);
    bool Final(uchar (&digest)[20]);

private:
    EVP_MAC* FAlgorithm = nullptr;
    EVP_MAC_CTX* FContext = nullptr;
};

// AES in counter mode with an HMAC-SHA1 authentication code, keyed by PBKDF2 from a password.
// One encrypted stream: salt, 2-byte password verifier, cipher text (as long as the plain
// text), the first 10 bytes of the HMAC of the cipher text.
class TCrypt
{
public:
    // Keeps the first 128 bytes of the password. AMode 1 to 3 selects AES-128, -192 or -256;
    // any other value chooses by the password length. ABufSize is the work buffer (at least 1).
    TCrypt(const QByteArray& Password, int AMode, int ABufSize);
    virtual ~TCrypt();
    TCrypt(const TCrypt&) = delete;
    TCrypt& operator=(const TCrypt&) = delete;

    int KeyMode() const { return FMode; }
    // A change of strength ends the keys made ahead.
    void SetKeyMode(int aMode);

    // From here on the salts and keys of new streams are made ahead on a few threads of this
    // object's own (at least one), for a writer that begins many streams with one password: the
    // key derivation then runs beside the work on the streams. Copies made by Clone meanwhile
    // take their keys from the same threads. Each salt is still drawn from the system's
    // cryptographic generator, and no salt is handed out twice.
    void DeriveKeysAhead(int threads);
    // Ends the threads and wipes the keys that were made but not used; copies that still hold
    // the supply make each key as they need it again (with salts still never repeated). The
    // destruction of the last holder ends the threads as well.
    void StopKeysAhead();
    bool DerivesKeysAhead() const { return FKeySupply != nullptr; }

    int GetHeaderSize() const { return SaltLength() + 2; }
    int GetTrailerSize() const { return 10; }

    // Fresh salt, keys derived, salt and verifier written. False when that fails.
    [[nodiscard]] bool WriteHeader(QIODevice* sDest);
    // Encrypts in place; the key stream continues across calls. Raises EQvError when the
    // cipher fails (for instance without a header).
    void EncryptBlock(void* Buffer, quint32 BLen);
    [[nodiscard]] bool WriteTrailer(QIODevice* sDest);
    // True only when the stored verifier matches the password.
    bool ReadHeader(QIODevice* sSource);
    void DecryptBlock(void* Buffer, quint32 BLen);
    // True only when the stored authentication code matches the data.
    bool ReadTrailer(QIODevice* sSource);

    // Pause event of the borrowing worker, waited for before every block; not owned.
    TEvent* Event = nullptr;

protected:
    int SaltLength() const { return 4 + 4 * FMode; }
    int KeyLength() const { return 8 + 8 * FMode; }

    int FMode = 1;
    QByteArray FPwd;
    quint32 CBufSize;
    // The work buffer of CBufSize bytes, allocated by the first stream; FBufUsed of them held
    // data.
    uchar* WorkBuffer();
    std::unique_ptr<uchar[]> CBuffer;
    quint32 FBufUsed = 0;
    // Keys made ahead, shared with the copies made meanwhile.
    class TKeySupply;
    std::shared_ptr<TKeySupply> FKeySupply;

private:
    // The state of one stream, from its header to its trailer.
    struct TFCryptContext
    {
        quint64 Counter = 0;
        uchar KeyStream[16] = {};
        int KeyStreamPos = 16;
        uchar Verifier[2] = {};
        EVP_CIPHER_CTX* Cipher = nullptr;
        THmacSha1 Mac;
        bool Keyed = false;
    };

    bool DeriveKeys(const uchar* salt);
    // Sets up cipher, authentication and verifier from PBKDF2 output (2 keys and the verifier).
    bool UseDerived(const uchar* derived);
    void ApplyKeyStream(uchar* data, size_t len);
    void Authenticate(const uchar* data, size_t len);
    bool FinishCode(uchar (&code)[20]);

    TFCryptContext FCryptCtx;
};

class TEncryption : public TCrypt
{
public:
    using TCrypt::TCrypt;

    // A new object with this one's password, key mode and buffer size, no stream begun and no
    // hooks.
    std::unique_ptr<TEncryption> Clone() const;

    // Encrypts sSource from its position to its end into sDest: header, data, trailer.
    TOpResult EncryptStreamEx(QIODevice* sSource, QIODevice* sDest, bool SpeedLimit,
                              const TStatusEvent& CancelEncryption = {});
    bool EncryptStream(QIODevice* sSource, QIODevice* sDest, bool SpeedLimit);
    // SLength is the length of the whole encrypted stream from sSource's position. Without
    // sDest the stream is only checked.
    TOpResult DecryptStreamEx(QIODevice* sSource, QIODevice* sDest, qint64 SLength, bool SpeedLimit,
                              const TStatusEvent& CancelDecryption = {});
    bool DecryptStream(QIODevice* sSource, QIODevice* sDest, qint64 SLength, bool SpeedLimit);

    // Once per block: the running total of source bytes read in this call.
    TFileProgressEvent OnProgress;
};

} // namespace qv
