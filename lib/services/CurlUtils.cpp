/*
 * Prepares libcurl once per process, tells whether it can speak TLS, and puts a client certificate
 * on a handle.
 */
#include "services/CurlUtils.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <mutex>

namespace qv {

void CurlGlobalInit()
{
    // Concurrent first callers wait here until the one initialization has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool CurlTlsAvailable()
{
    CurlGlobalInit();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && (info->features & CURL_VERSION_SSL) != 0;
}

bool TCurlClientCertificate::Set(CURL* curl, const QString& certFile, const QString& keyFile,
                                 const QString& passPhrase)
{
    // Checked before anything changes, so a refusal leaves the handle and the stored values as
    // they were.
    if (certFile.isEmpty() || keyFile.isEmpty() || !QFileInfo::exists(certFile)
        || !QFileInfo::exists(keyFile))
        return false;
    FCert = QFile::encodeName(certFile);
    FKey = QFile::encodeName(keyFile);
    // Overwrites the previous pass phrase before the assignment lets go of its buffer.
    FPassword.fill('\0');
    FPassword = passPhrase.toUtf8();
    curl_easy_setopt(curl, CURLOPT_SSLCERT, FCert.constData());
    curl_easy_setopt(curl, CURLOPT_SSLKEY, FKey.constData());
    if (!FPassword.isEmpty())
        curl_easy_setopt(curl, CURLOPT_KEYPASSWD, FPassword.constData());
    return true;
}

} // namespace qv
