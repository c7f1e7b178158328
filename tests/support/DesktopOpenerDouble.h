#pragma once

#include "base/ProcessUtils.h"

#include <QList>
#include <QUrl>

namespace qv::test {

// Records what would have been opened on the desktop and answers Answer.
class TRecordingOpener : public TDesktopOpener
{
public:
    bool OpenUrl(const QUrl& url) override
    {
        Urls.append(url);
        return Answer;
    }
    QList<QUrl> Urls;
    bool Answer = true;
};

} // namespace qv::test
