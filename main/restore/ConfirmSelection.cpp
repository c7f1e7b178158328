#include "restore/ConfirmSelection.h"

#include "base/LangUtils.h"
#include "base/Prompts.h"
#include "restore/FileTransferList.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Without the viewer nobody can confirm: what would have been asked is reported and the run
// writes and deletes nothing.
class TNoConfirmService : public TConfirmService
{
public:
    bool Execute(const TConfirmRequest& request, TFileTransferList& /*AFileList*/) override
    {
        ReportPromptNotShown(u"confirmation"_s, request.Taskname, request.Source);
        return false;
    }
};

TNoConfirmService NoConfirm;
TConfirmService* Service = &NoConfirm;

} // namespace

void SetConfirmService(TConfirmService* service)
{
    Service = service ? service : &NoConfirm;
}

TConfirmService& ConfirmService()
{
    return *Service;
}

bool ConfirmFileSelection(const TConfirmRequest& request, TFileTransferList& AFileList)
{
    return Service->Execute(request, AFileList);
}

} // namespace qv
