#include "base/Masks.h"

namespace qv {

namespace {

char32_t Fold(char16_t c)
{
    return QChar::toCaseFolded(char32_t(c));
}

// Parses the set starting at mask[pos] == '['; returns the index behind ']' or -1 when the
// set is malformed. With a character given, *Hit tells whether the set contains it.
qsizetype ScanSet(QStringView mask, qsizetype pos, char32_t ch, bool* hit)
{
    qsizetype i = pos + 1;
    bool negate = false;
    if (i < mask.size() && mask[i] == u'!') {
        negate = true;
        ++i;
    }
    bool found = false;
    bool any = false;
    while (i < mask.size() && mask[i] != u']') {
        char32_t lo = Fold(mask[i].unicode());
        char32_t hi = lo;
        if (i + 2 < mask.size() && mask[i + 1] == u'-' && mask[i + 2] != u']') {
            hi = Fold(mask[i + 2].unicode());
            i += 3;
        } else {
            ++i;
        }
        if (lo > hi)
            std::swap(lo, hi);
        if (ch >= lo && ch <= hi)
            found = true;
        any = true;
    }
    if (i >= mask.size() || !any)
        return -1;
    if (hit)
        *hit = found != negate;
    return i + 1;
}

} // namespace

bool IsValidMask(QStringView mask)
{
    for (qsizetype i = 0; i < mask.size();) {
        if (mask[i] == u'[') {
            i = ScanSet(mask, i, 0, nullptr);
            if (i < 0)
                return false;
        } else {
            ++i;
        }
    }
    return true;
}

bool MatchesMask(QStringView text, QStringView mask, bool* valid)
{
    const bool ok = IsValidMask(mask);
    if (valid)
        *valid = ok;
    if (!ok)
        return false;
    // A trailing ".*" also matches an empty extension ("*.*" every name, "Thumbs.*" the file
    // "Thumbs"), as users of the masks expect: file filters turn "Makefile" into "Makefile.*"
    // and must keep selecting the file.
    if (mask.endsWith(u".*") && MatchesMask(text, mask.chopped(2)))
        return true;

    // Iterative matcher with one backtrack point: the last "*" seen.
    qsizetype t = 0, m = 0;
    qsizetype starM = -1, starT = 0;
    while (t < text.size()) {
        if (m < mask.size()) {
            const QChar mc = mask[m];
            if (mc == u'*') {
                starM = ++m;
                starT = t;
                continue;
            }
            if (mc == u'?') {
                ++m, ++t;
                continue;
            }
            if (mc == u'[') {
                bool hit = false;
                const qsizetype next = ScanSet(mask, m, Fold(text[t].unicode()), &hit);
                if (hit) {
                    m = next, ++t;
                    continue;
                }
            } else if (Fold(mc.unicode()) == Fold(text[t].unicode())) {
                ++m, ++t;
                continue;
            }
        }
        if (starM < 0)
            return false;
        m = starM;
        t = ++starT;
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace qv
