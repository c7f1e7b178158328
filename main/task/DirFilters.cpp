#include "task/DirFilters.h"

#include "base/PathUtils.h"
#include "files/FindFiles.h"
#include "platform/PlatformDefs.h"

#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

std::unique_ptr<TTextFilter> DirFilterOfLine(const QString& line)
{
    // A text filter, not a file filter: a mask without extension stays as it is.
    auto filter = std::make_unique<TTextFilter>(false, true);
    filter->SetMode(fmInclude);
    QString text = line;
    if (text.startsWith(u"##"_s)) {
        text.remove(0, 1);
    } else if (text.startsWith(u'#')) {
        text.remove(0, 1);
        filter->SetRegular(true);
    }
    if (text.isEmpty())
        return nullptr;
    try {
        filter->SetFilter(text);
    } catch (const EFilterError&) {
        // A line the filter refuses tags nothing; the editor shows the lines as they are.
        return nullptr;
    }
    return filter;
}

void TagDirsByFilter(const QString& baseDir, const QString& relDir, bool add, TTextFilter& filter,
                     TSubDirList& list)
{
    const bool byPath = filter.Filter().contains(PathDelim);
    QStringList matched;
    // Folders still to walk, relative to BaseDir; a list instead of recursion, so that a deep
    // tree cannot exhaust the stack.
    std::vector<QString> pending {relDir};
    while (!pending.empty()) {
        const QString rel = pending.back();
        pending.pop_back();
        const QString dir = AddTrailingDelimiter(rel.isEmpty() ? baseDir : AddPath(baseDir, rel));
        TSearchRec sr;
        for (int rc = FindFirstDirs(dir + u"*.*"_s, faAnyFile, sr); rc == 0; rc = FindNext(sr)) {
            if (!(sr.Attr & faDirectory) || !NotDotDir(sr.Name))
                continue;
            const QString path = dir + sr.Name + PathDelim;
            if (filter.MatchesFilter(byPath ? path : sr.Name))
                matched.append(path);
            else if (!(sr.Attr & faReparsePoint))
                pending.push_back(AddTrailingDelimiter(AddPath(rel, sr.Name)));
        }
        FindClose(sr);
    }
    if (add) {
        list.AddPaths(matched, true);
    } else {
        for (const QString& path : std::as_const(matched))
            list.Remove(path);
    }
}

void ApplyDirFilterList(TExtensionList& entry, bool add)
{
    for (const QString& line : std::as_const(entry.DirMask))
        if (const auto filter = DirFilterOfLine(line))
            TagDirsByFilter(entry.SPath, QString(), add, *filter, entry.SubDirList);
}

} // namespace qv
