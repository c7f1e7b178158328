/*
 * Wraps PCRE2's 16-bit library so that a QString can be searched without conversion. Setters only
 * drop the compiled state when a value really changes; the next match compiles again on demand.
 * Compiled code, match data and match context are owned by unique pointers whose deleter calls the
 * matching PCRE2 free function.
 */
#include "base/PerlRegEx.h"

// Must precede the include: it maps the generic pcre2_ names to their 16-bit variants.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace qv {

// The casts of utf16() pointers below rely on equal unit sizes.
static_assert(sizeof(PCRE2_UCHAR16) == sizeof(QChar));

void TPerlRegEx::TFree::operator()(pcre2_real_code_16* p) const
{
    pcre2_code_free(p);
}

void TPerlRegEx::TFree::operator()(pcre2_real_match_data_16* p) const
{
    pcre2_match_data_free(p);
}

void TPerlRegEx::TFree::operator()(pcre2_real_match_context_16* p) const
{
    pcre2_match_context_free(p);
}

TPerlRegEx::TPerlRegEx() = default;
TPerlRegEx::~TPerlRegEx() = default;
TPerlRegEx::TPerlRegEx(TPerlRegEx&&) noexcept = default;
TPerlRegEx& TPerlRegEx::operator=(TPerlRegEx&&) noexcept = default;

void TPerlRegEx::SetRegEx(const QString& value)
{
    if (value == FRegEx)
        return;
    FRegEx = value;
    Invalidate();
}

void TPerlRegEx::SetOptions(TPerlRegExOptions value)
{
    if (value == FOptions)
        return;
    FOptions = value;
    Invalidate();
}

// The match data is sized from the compiled pattern, so both go together. The match context holds
// only the limit and survives recompiling.
void TPerlRegEx::Invalidate()
{
    FMatchData.reset();
    FCode.reset();
}

bool TPerlRegEx::Compile()
{
    Invalidate();
    // \C could leave a match in the middle of a surrogate pair, which PCRE2 does not define.
    uint32_t flags = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;
    if (FOptions & preCaseLess)
        flags |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FRegEx.utf16()),
                              PCRE2_SIZE(FRegEx.size()), flags, &error, &offset, nullptr));
    if (!FCode) {
        FLastError = error;
        return false;
    }
    FMatchData.reset(pcre2_match_data_create_from_pattern(FCode.get(), nullptr));
    if (!FMatchContext) {
        FMatchContext.reset(pcre2_match_context_create(nullptr));
        if (FMatchContext)
            pcre2_set_match_limit(FMatchContext.get(), MatchLimit);
    }
    // Match tests FCode alone, so compiled code must not remain without its match data and
    // context.
    if (!FMatchData || !FMatchContext) {
        Invalidate();
        FLastError = PCRE2_ERROR_NOMEMORY;
        return false;
    }
    FLastError = 0;
    return true;
}

bool TPerlRegEx::Match()
{
    if (!FCode && !Compile())
        return false;
    // Without PCRE2_NO_UTF_CHECK PCRE2 validates the subject first, so an unpaired surrogate in a
    // name yields an error code instead of undefined behaviour.
    const int rc
        = pcre2_match(FCode.get(), reinterpret_cast<PCRE2_SPTR>(FSubject.utf16()),
                      PCRE2_SIZE(FSubject.size()), 0, 0, FMatchData.get(), FMatchContext.get());
    // With no match rc is -1, giving false and LastError 0; other negative codes are kept.
    FLastError = rc < 0 && rc != PCRE2_ERROR_NOMATCH ? rc : 0;
    return rc >= 0;
}

} // namespace qv
