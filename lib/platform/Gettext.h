// Translation through gettext text domains (glibc's bindtextdomain and dgettext).
#pragma once

#include <QString>

namespace qv {

// Text domain of the running program; set once at start-up before any window exists.
void SetTextDomain(const char* domain, const QString& localeDir = QString());

// Translation of a literal in the program's text domain (gettext, UTF-8 catalogues).
QString Translate(const char* text);

// Translation in a named text domain (the shared dialogs use "dialogs-svg").
QString TranslateIn(const char* domain, const char* text);

} // namespace qv

// The gettext marker of every translatable literal.
#ifndef _
#define _(text) ::qv::Translate(text)
#endif
