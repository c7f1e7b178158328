/*
 * Maintains a list in which task lines and comment lines stand mixed, and turns task files into
 * the arguments of a scheduler entry or a shortcut. Adding, sorting, moving and removing change
 * the caller's list in place. Task names are stored relative to ActiveTaskDir, so a lookup first
 * converts its file the same way, and BackupTaskFileOf expands the stored text again.
 */
#include "shell/BackupTaskList.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

QString BackupTaskFileOf(const TTaskListItem& item)
{
    return item.Comment ? QString() : ExpandTaskFileName(item.Text, u"buj"_s);
}

int AddRecentBackupTask(TTaskList& list, const QString& fileName, int index)
{
    const QString name = MakeRelativePath(ActiveTaskDir, fileName);
    qsizetype found = -1;
    for (qsizetype i = 0; i < list.size() && found < 0; ++i)
        if (!list[i].Comment && list[i].Text == name)
            found = i;
    if (found >= 0) {
        // With a negative index a known task moves to the top; with a given position it stays
        // where it is, so no second entry appears.
        if (index >= 0 || found == 0)
            return int(found);
        list.move(found, 0);
        return 0;
    }
    const qsizetype at = index < 0 ? 0 : std::min<qsizetype>(index, list.size());
    list.insert(at, {name, false});
    return int(at);
}

// Comment lines keep their places and divide the list into blocks, each sorted on its own, so no
// task crosses a comment.
void SortBackupTasks(TTaskList& list)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto less = [&collator](const TTaskListItem& a, const TTaskListItem& b) {
        return collator.compare(a.Text, b.Text) < 0;
    };
    auto block = list.begin();
    while (block != list.end()) {
        const auto end = std::find_if(block, list.end(),
                                      [](const TTaskListItem& item) { return item.Comment; });
        std::stable_sort(block, end, less);
        block = end == list.end() ? end : end + 1;
    }
}

QList<int> MoveBackupTasks(TTaskList& list, const QList<int>& selected, bool down)
{
    QList<int> lines = selected;
    std::sort(lines.begin(), lines.end());
    // A line given twice would be swapped with its neighbour and then swapped back.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    lines.removeIf([&list](int i) { return i < 0 || i >= list.size(); });
    // Lines nearest the target end go first, which keeps a selected block together. Moving 0, 1
    // and 3 up leaves 0 and 1 in place, raises the limit to 2 and returns 0, 1, 2.
    if (down)
        std::reverse(lines.begin(), lines.end());
    QList<int> moved;
    // The first place a line may not move into: a line that ends on it moves the limit inwards,
    // so the lines behind it stay behind it.
    int limit = down ? int(list.size()) - 1 : 0;
    for (int i : std::as_const(lines)) {
        int to = i;
        if (i != limit) {
            to = down ? i + 1 : i - 1;
            list.swapItemsAt(i, to);
        }
        if (to == limit)
            limit += down ? -1 : 1;
        moved.append(to);
    }
    return moved;
}

QString RemoveBackupTasks(TTaskList& list, const QList<int>& selected)
{
    QList<int> lines = selected;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    lines.removeIf([&list](int i) { return i < 0 || i >= list.size(); });
    if (lines.isEmpty())
        return QString();
    // From the back, so that the remaining line numbers stay valid.
    for (qsizetype k = lines.size() - 1; k >= 0; --k)
        list.removeAt(lines[k]);
    if (list.isEmpty())
        return QString();
    return BackupTaskFileOf(list[std::min<qsizetype>(lines.first(), list.size() - 1)]);
}

int CurrentBackupTaskLine(const TTaskList& list, const QString& currentTask)
{
    if (!currentTask.isEmpty()) {
        const QString name = MakeRelativePath(ActiveTaskDir, currentTask);
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!list[i].Comment && list[i].Text == name)
                return int(i);
    }
    // Without a match the first task line counts; -1 when the list holds only comments or nothing.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list[i].Comment)
            return int(i);
    return -1;
}

QString SchedulerTaskArgument(const QStringList& taskFiles)
{
    QStringList quoted;
    // Commas separate the files, so a name that holds one needs the quotes.
    for (const QString& file : taskFiles)
        quoted << QuoteIfContains(file, u" ,");
    return quoted.join(u',');
}

TMultiShortcut MultiShortcutOf(const QString& currentTask, const QStringList& taskFiles)
{
    TMultiShortcut s;
    s.Name = u"Qv-Bu-"_s + QFileInfo(currentTask).completeBaseName();
    QStringList names, tasks;
    for (const QString& file : taskFiles) {
        names << QFileInfo(file).completeBaseName();
        tasks << QuoteIfContains(file, {});
    }
    s.Description = _("Backup: ") + names.join(u", "_s);
    s.Tasks = tasks.join(u' ');
    return s;
}

} // namespace qv
