// The base of the suite's exceptions: a message QString.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace qv {

// Base of every exception the suite's libraries raise. The message is the user-visible text.
class EQvError : public std::exception
{
public:
    explicit EQvError(QString message)
        : FMessage(std::move(message))
        , FUtf8(FMessage.toUtf8())
    {
    }
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Conversion error of the number parsers.
class EConvertError : public EQvError
{
public:
    using EQvError::EQvError;
};

} // namespace qv
