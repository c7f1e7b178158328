// COM-style result values built from Windows error codes, for the services that report them.
#pragma once

#include <QtGlobal>

namespace qv {

// Result codes in the Windows COM layout: non-negative is success, negative a failure whose low
// 16 bits carry the error number. Routines that the suite's callers test for "a negative result"
// return this type; SystemErrorText shows its text.
using HRESULT = qint32;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);

// A Windows error number as a failure result (facility 7); 0 stays success.
inline constexpr HRESULT HResultFromWin32(quint32 code)
{
    return code == 0 ? S_OK : HRESULT(0x80070000u | (code & 0xFFFFu));
}

inline constexpr bool Succeeded(HRESULT hr)
{
    return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr)
{
    return hr < 0;
}

} // namespace qv
