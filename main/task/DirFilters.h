// The folder filters of a source: the lines of DirMask turned into filters, and the subfolders
// they match tagged in the source's SubDirList, as the task reader applies them after loading
// and the editor when the filters change.
#pragma once

#include "base/TextFilter.h"
#include "task/ExtList.h"

#include <QString>

#include <memory>

namespace qv {

// The filter of one line of DirMask: "#" and an expression is a regular expression, "##" a mask
// list that begins with "#", anything else a mask list; names match without regard to case.
// Null for a line that is empty (also after the "#" is dropped) or that the filter refuses.
std::unique_ptr<TTextFilter> DirFilterOfLine(const QString& line);

// Walks the subfolders of BaseDir joined with RelDir: each one that Filter matches (its full
// path with trailing delimiter when the filter's text holds a delimiter, else its name) is
// tagged in List as tagged by a filter (Add), or its tag is removed (not Add), and is not
// entered; the others are walked in turn. Links to folders are matched but never entered.
void TagDirsByFilter(const QString& baseDir, const QString& relDir, bool add, TTextFilter& filter,
                     TSubDirList& list);

// Applies (Add) or removes (not Add) the tags of every usable line of the entry's DirMask in its
// folder SPath.
void ApplyDirFilterList(TExtensionList& entry, bool add);

} // namespace qv
