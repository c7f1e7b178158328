// Wildcard masks ("*.txt", "?"), matched without regard to case.
#pragma once

#include <QString>
#include <QStringView>

namespace qv {

// The file-mask matcher of the suite: "*" any run of characters (also none), "?" exactly one
// character, "[abc]", "[a-z]" and "[!a-z]" one character of (or not of) a set. Matching ignores
// case. A trailing ".*" also matches a name without extension ("*.*" matches every name). A mask
// with an unclosed or empty set is invalid.

// True when the mask is well-formed.
bool IsValidMask(QStringView mask);

// True when the text matches the mask. A malformed mask matches nothing and sets *Valid to false.
bool MatchesMask(QStringView text, QStringView mask, bool* valid = nullptr);

} // namespace qv
