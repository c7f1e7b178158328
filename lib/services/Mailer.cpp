#include "services/Mailer.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace qv {

QList<TMailAddress> MailAddressList(const QString& commaText)
{
    QList<TMailAddress> list;
    for (const QString& part : commaText.split(u',')) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            list << TMailAddress{QString(), address};
    }
    return list;
}

TmMailer::TmMailer() = default;

TmMailer::TmMailer(TCertInfos certs) : FCerts(std::move(certs)) {}

TmMailer::~TmMailer() = default;

QString TmMailer::About()
{
    return u"Mailer 1.0"_s;
}

void TmMailer::AddExtraHeader(const QString& name, const QString& contents)
{
    for (auto& header : FExtraHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = contents;
            return;
        }
    }
    FExtraHeaders.append({name, contents});
}

QByteArray TmMailer::BuildMessage()
{
    return {};
}

bool TmMailer::Send()
{
    FErrors.clear();
    FErrors << TSendError{seUnknown, u"Sending mail is not available."_s};
    return false;
}

bool TmMailer::SaveToFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(BuildMessage()) >= 0;
}

} // namespace qv
