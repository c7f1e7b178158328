// The confirmation viewer filled with the sample lists, as the runs show it, for pictures: a
// restore with the directory "docs" chosen and the tree expanded, and a cleanup of whole
// directories; then the dialog of its viewer and comparison programs, filled in. Header-only:
// link qv_restore_ui to use it.
#pragma once

#include "base/Prompts.h"
#include "restore/ViewFiles.h"
#include "restore/ui/ConfirmFiles.h"
#include "restore/ui/ExternalViewer.h"

#include "ConfirmSamples.h"
#include "WhenShown.h"

#include <QString>

#include <functional>

namespace qv::test {

// Runs both samples modally; Shoot is called with the shown window and a picture name
// ("ConfirmFiles-restore", "ConfirmFiles-cleanupdirs", "ExternalViewer"), after which the window
// answers No (Cancel).
// Modal windows must be allowed on the offscreen platform (AllowOffscreenPrompts).
inline void ShowSampleConfirmFiles(const std::function<void(QWidget&, const QString&)>& shoot)
{
    TConfirmFiles window;
    const auto run
        = [&](const TConfirmRequest& request, TFileTransferList& list, const QString& name) {
              WhenShown<TConfirmFiles>(
                  [&](TConfirmFiles* d) {
                      if (!d->Model().DirMode() && d->Model().TreeOrder().size() > 1) {
                          d->Model().TreeClick(d->Model().TreeOrder().at(1), false);
                          d->bbExpandClick();
                      }
                      shoot(*d, name);
                      d->done(mrCancel);
                  },
                  [] {});
              window.Execute(request, list);
          };
    TFileTransferList restore;
    const int files = FillSampleRestoreList(restore, QStringLiteral("/srv/backup/data"));
    run(SampleRestoreRequest(files), restore, QStringLiteral("ConfirmFiles-restore"));
    TFileTransferList dirs;
    const int count = FillSampleCleanupDirs(dirs, QStringLiteral("/srv/backup/weekly"));
    run(SampleCleanupDirsRequest(count), dirs, QStringLiteral("ConfirmFiles-cleanupdirs"));

    WhenShown<TExternalViewerDialog>(
        [&](TExternalViewerDialog* d) {
            shoot(*d, QStringLiteral("ExternalViewer"));
            d->done(mrCancel);
        },
        [] {});
    QString view;
    QString comp = QStringLiteral("/opt/winmerge/WinMergeU");
    QString opt = WinMergeOptions;
    SelectExternalPrograms(view, comp, opt);
}

} // namespace qv::test
