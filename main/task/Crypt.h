// Enciphering of stored passwords and commands (the key text is a setting), with the hex and
// base-85 forms.
#pragma once

#include "platform/QvErrors.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qv {

// Stored secrets (passwords of tasks and settings, enciphered command lines) are kept as
// printable text: a length prefix and random padding in front of the text, enciphered with the
// AES stream of the file engine under the built-in key, written as Ascii85 or as hexadecimal
// digits. This hides a secret from a casual reader of the file; it does not protect it from
// anyone who can read the program, which holds the key.

// What a window says where the user chooses to store a password.
QString StoredSecretNotice();

// The built-in key is made at run time from a key text of hexadecimal digits and a one-byte
// mask. Both are settings so that an installation can choose its own; their defaults are the
// values every earlier file was written with, so those still decipher.
struct TBuiltinKeySettings
{
    QString KeyText;
    quint8 Mask = 0;
};

TBuiltinKeySettings DefaultBuiltinKeySettings();
// The values in use; the defaults until the program loads its settings.
extern TBuiltinKeySettings BuiltinKeySettings;

// Raised when a text is too long for the length prefix of the stored form; nothing is stored
// then, since a cut prefix would read back as another text.
class ECipherLengthError : public EQvError
{
public:
    using EQvError::EQvError;
};

// The longest text the stored form can hold.
inline constexpr int MaxCipherTextLength = 8191;

// The key from KeyText (pairs of hexadecimal digits) and Mask: byte 0 of the picked nibbles is
// the key length, the next ones its characters. An empty text gives an empty key.
QByteArray MakeBuiltinKey(const QString& keyText, quint8 mask);
// The key of BuiltinKeySettings.
QByteArray MakeBuiltinKey();

// An empty password gives an empty text. The password is cut to MaxLength bytes, padded to
// MaxLength - 1 bytes and enciphered; Hex chooses the hexadecimal form over Ascii85.
QByteArray EncryptPassword(const QByteArray& key, const QByteArray& password, int maxLength,
                           bool hex);
// An empty text gives an empty result; a text shorter than 32 bytes is padded to 32. Raises
// ECipherLengthError for a text longer than MaxCipherTextLength.
QByteArray EncryptText(const QByteArray& key, const QByteArray& text, bool hex);
// Every failure (other key, damaged text, wrong form) gives an empty result.
QByteArray DecryptPassword(const QByteArray& key, const QByteArray& cipherText, bool hex);
QByteArray DecryptText(const QByteArray& key, const QByteArray& cipherText, bool hex);

// The forms the task, settings and cfg files use: UTF-8 of the password, the built-in key,
// maximum length 64, Ascii85; and for command lines the hexadecimal form.
inline constexpr int StoredPasswordLength = 64;
QString EncryptStoredPassword(const QString& password);
QString DecryptStoredPassword(const QString& stored);
QString EncryptStoredText(const QString& text);
QString DecryptStoredText(const QString& stored);

// The two printable forms of the stored bytes.
QByteArray EncodeAscii85(const QByteArray& bytes);
QByteArray DecodeAscii85(const QByteArray& text);
QByteArray EncodeHexUpper(const QByteArray& bytes);
QByteArray DecodeHexLenient(const QByteArray& text);

} // namespace qv
