// Regular expressions over PCRE2 (UTF-16).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// Kept out of this header so that including it does not fix the PCRE2 code-unit width.
struct pcre2_real_code_16;
struct pcre2_real_match_data_16;
struct pcre2_real_match_context_16;

namespace qv {

enum TPerlRegExOption : unsigned {
    preCaseLess = 0x01,
};
using TPerlRegExOptions = unsigned;

// A Perl-compatible regular expression over UTF-16 text. The expression is compiled on demand
// and again after a change of the expression or the options. One object must not be used by two
// threads at once (it holds the subject and the match state).
class TPerlRegEx
{
public:
    // Backtracking steps allowed for one match; a pathological expression gives up instead of
    // holding up a scan. Ordinary expressions on file names stay far below it.
    static constexpr uint32_t MatchLimit = 1000000;

    TPerlRegEx();
    ~TPerlRegEx();
    TPerlRegEx(TPerlRegEx&&) noexcept;
    TPerlRegEx& operator=(TPerlRegEx&&) noexcept;

    const QString& RegEx() const { return FRegEx; }
    void SetRegEx(const QString& value);
    TPerlRegExOptions Options() const { return FOptions; }
    void SetOptions(TPerlRegExOptions value);
    const QString& Subject() const { return FSubject; }
    void SetSubject(const QString& value) { FSubject = value; }

    // False when the expression does not compile; LastError tells why.
    bool Compile();
    // True when the expression is found anywhere in the subject. An expression that does not
    // compile, a subject that is not valid UTF-16 and a match that exceeds MatchLimit give False.
    bool Match();
    // PCRE2 error code of the last Compile or Match, 0 when it succeeded or simply found nothing.
    int LastError() const { return FLastError; }

private:
    struct TFree
    {
        void operator()(pcre2_real_code_16* p) const;
        void operator()(pcre2_real_match_data_16* p) const;
        void operator()(pcre2_real_match_context_16* p) const;
    };

    void Invalidate();

    QString FRegEx;
    TPerlRegExOptions FOptions = 0;
    QString FSubject;
    int FLastError = 0;
    std::unique_ptr<pcre2_real_code_16, TFree> FCode;
    std::unique_ptr<pcre2_real_match_data_16, TFree> FMatchData;
    std::unique_ptr<pcre2_real_match_context_16, TFree> FMatchContext;
};

} // namespace qv
