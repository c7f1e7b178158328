/*
 * Looks texts up in gettext catalogues, in the stored domain or one the caller names, and returns
 * them as QString.
 */
#include "platform/Gettext.h"

#include <QByteArray>

#include <atomic>
#include <libintl.h>

namespace qv {

namespace {
std::atomic<const char*> gDomain {"qarvon"};
}

void SetTextDomain(const char* domain, const QString& localeDir)
{
    gDomain.store(domain);
    if (!localeDir.isEmpty())
        bindtextdomain(domain, localeDir.toLocal8Bit().constData());
    bind_textdomain_codeset(domain, "UTF-8");
}

QString Translate(const char* text)
{
    return TranslateIn(gDomain.load(), text);
}

QString TranslateIn(const char* domain, const char* text)
{
    // gettext answers an empty msgid with the catalogue's header, so empty text never gets that
    // far.
    if (!text || !*text)
        return QString();
    return QString::fromUtf8(dgettext(domain, text));
}

} // namespace qv
