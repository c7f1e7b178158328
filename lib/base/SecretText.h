// A secret text (a password given to the program) that cannot be printed, logged or joined into
// another text by accident: it converts to nothing and streams as a mask.
#pragma once

#include <QDebug>
#include <QString>

#include <ostream>

namespace qv {

// Holds a password. There is no conversion to QString and no concatenation, so a caller that
// writes a log line, a command line or a shortcut from it does not compile; the one way to the
// text is Reveal(), which names the intent where the secret is handed to what needs it (a login).
// Streaming into QDebug or a std::ostream (also what test frameworks print) shows a mask.
class TSecretText
{
public:
    TSecretText() = default;
    explicit TSecretText(const QString& text)
        : FText(text)
    {
    }

    bool IsEmpty() const { return FText.isEmpty(); }
    const QString& Reveal() const { return FText; }
    // Overwrites the characters before letting them go (a copy shared with another holder is
    // detached first, so only this holder's copy is wiped).
    void Clear()
    {
        FText.fill(QChar(0));
        FText.clear();
    }

    friend bool operator==(const TSecretText&, const TSecretText&) = default;

private:
    QString FText;
};

// What every printout of a secret shows: whether there is one, never what it is.
inline QString SecretMask(const TSecretText& secret)
{
    return secret.IsEmpty() ? QString() : QStringLiteral("********");
}

inline QDebug operator<<(QDebug debug, const TSecretText& secret)
{
    return debug << SecretMask(secret);
}

inline std::ostream& operator<<(std::ostream& os, const TSecretText& secret)
{
    return os << SecretMask(secret).toStdString();
}

} // namespace qv
