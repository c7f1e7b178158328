#pragma once

#include <QByteArray>

#include <random>

namespace qv::test {

// Reproducible incompressible bytes.
inline QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (auto& c : b)
        c = char(gen());
    return b;
}

} // namespace qv::test
