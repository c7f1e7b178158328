/*
 * Builds writers, components and file descriptors from plain metadata models, then decides which
 * components a backup of given volumes can take. Initialize runs from the writer down: each
 * descriptor expands its path and looks up its mount point, and each component gathers the paths
 * and volumes of its descriptors. The selection then works in steps that pass their results on
 * only through flags on these objects, IsExcluded and IsExplicitlyIncluded, so the writers must be
 * initialized first and the steps must keep their order. An entry that the caller demands but the
 * selection can't satisfy ends it with EVssError.
 */
#include "services/VssWriters.h"

#include "base/ExtSysUtils.h"
#include "platform/MountTable.h"

#include <QRegularExpression>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

// Logical paths are the writers' own notation, not file names: their delimiter stays the
// service's backslash.
constexpr QChar LogicalDelim = u'\\';

void Log(const TOutputString& log, const QString& line)
{
    if (log)
        log(line);
}

// Keeps the list in order and free of duplicates, both ignoring case. The first spelling wins:
// adding "/Data/" and then "/data/" leaves only "/Data/".
void AddSorted(QStringList& list, const QString& item)
{
    for (const QString& s : std::as_const(list))
        if (s.compare(item, Qt::CaseInsensitive) == 0)
            return;
    list << item;
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

// A null list contains nothing, so callers can pass an optional list on without testing it.
bool ContainsCi(const QStringList* list, const QString& item)
{
    return list && list->contains(item, Qt::CaseInsensitive);
}

// %NAME% and ${NAME} replaced by the environment's values; unknown names stay as written.
QString ExpandEnvironment(const QString& text)
{
    static const QRegularExpression var(
        u"%([A-Za-z_][A-Za-z0-9_]*)%|\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"_s);
    QString result;
    qsizetype last = 0;
    // Copies the text between matches and puts the value in place of each match. Values are not
    // searched again, so a variable whose value contains %NAME% does not expand further.
    for (auto it = var.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only one of the two groups takes part in a match: the first for %NAME%, the second for
        // ${NAME}.
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        result += text.mid(last, m.capturedStart() - last);
        // The test is whether the variable is set, not whether it has text: a variable set to
        // nothing removes its placeholder, while an unset one keeps it as written.
        result += qEnvironmentVariableIsSet(name.toUtf8().constData())
            ? qEnvironmentVariable(name.toUtf8().constData())
            : m.captured();
        last = m.capturedEnd();
    }
    return result + text.mid(last);
}

QStringList Identities(const TVssWriter& w)
{
    return {w.WriterName, w.WriterId, w.InstanceId};
}

bool NamesWriter(const TVssWriter& w, const QString& entry)
{
    for (const QString& id : Identities(w))
        if (id.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// An entry is one of the writer's three identities, a colon and the full path, which starts with a
// backslash: for a writer named W, "W:\Db\Main".
bool NamesComponent(const TVssWriter& w, const TVssComponent& c, const QString& entry)
{
    for (const QString& id : Identities(w))
        if ((id + u':' + c.FullPath).compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString VssIncludeTrailingDelimiter(const QString& path)
{
    // An empty path stays empty; adding the delimiter would turn it into the root folder.
    return path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}

// The volume name of a path is its mount point with a trailing delimiter. The result is cleared
// before the path is read, so both arguments must not be the same string; after a failure it is
// empty.
bool GetUniqueVolumeNameForPath(const QString& path, QString& volumeName)
{
    volumeName.clear();
    if (path.isEmpty())
        return false;
    QList<TMountEntry> table;
    const QString p = MountLookupPath(VssIncludeTrailingDelimiter(path));
    if (p.isEmpty() || !ReadMountTable(table))
        return false;
    const int index = FindMount(table, p);
    if (index < 0)
        return false;
    volumeName = VssIncludeTrailingDelimiter(table[index].MountPoint);
    return true;
}

bool GetDisplayNameForVolume(const QString& volumeName, QString& displayName)
{
    displayName.clear();
    QList<TMountEntry> table;
    if (volumeName.isEmpty() || !ReadMountTable(table))
        return false;
    const int index = FindMount(table, MountLookupPath(volumeName));
    if (index < 0)
        return false;
    // The same file system may be mounted more than once: the shortest path names it.
    const TMountEntry& m = table[index];
    displayName = m.MountPoint;
    // Device numbers and root must both match, so a mount of another folder of the same device
    // does not count. With one file system at /mnt/backup and /data the answer is "/data/"; of
    // equally short paths the first found stays.
    for (const TMountEntry& other : std::as_const(table))
        if (other.Major == m.Major && other.Minor == m.Minor && other.Root == m.Root
            && other.MountPoint.size() < displayName.size())
            displayName = other.MountPoint;
    displayName = VssIncludeTrailingDelimiter(displayName);
    return true;
}

// ---- Descriptors, components, writers

void TVssFileDescriptor::Initialize(const TVssFileDescModel& desc, _VSS_DESCRIPTOR_TYPE typeParam)
{
    fdType = typeParam;
    path = desc.Path;
    filespec = desc.Filespec;
    isRecursive = desc.Recursive;
    alternatePath = desc.AlternateLocation;
    // Cleared before the early return, so a descriptor initialized again with an empty path keeps
    // nothing of its former one.
    ExpandedPath.clear();
    AffectedVolume.clear();
    if (path.isEmpty())
        return;
    // No length limit: a long expanded path is kept whole.
    ExpandedPath = VssIncludeTrailingDelimiter(ExpandEnvironment(path));
    // Without a mount point the expanded path stands in for the volume. The component then stays
    // in the backup only if the shadow set lists that very path.
    if (!GetUniqueVolumeNameForPath(ExpandedPath, AffectedVolume))
        AffectedVolume = ExpandedPath;
}

void TVssComponent::Initialize(const QString& writerNameParam, const TVssComponentModel& component)
{
    WriterName = writerNameParam;
    CompName = component.Name;
    LogicalPath = component.LogicalPath;
    Caption = component.Caption;
    CompType = component.Type;
    IsSelectable = component.Selectable;
    NotifyOnBackupComplete = component.NotifyOnBackupComplete;
    // Joins logical path and name with exactly one delimiter between them and makes sure of one in
    // front: "Db" and "Main" give "\Db\Main", an empty logical path and "Main" give "\Main".
    // IsAncestorOf and the entries of the include and exclude lists depend on this form.
    FullPath = LogicalPath;
    if (!FullPath.isEmpty() && !FullPath.endsWith(LogicalDelim))
        FullPath += LogicalDelim;
    FullPath += CompName;
    if (!FullPath.startsWith(LogicalDelim))
        FullPath.prepend(LogicalDelim);
    Descriptors.clear();
    AffectedPaths.clear();
    AffectedVolumes.clear();
    const auto add = [this](const QList<TVssFileDescModel>& list, _VSS_DESCRIPTOR_TYPE type) {
        for (const TVssFileDescModel& d : list) {
            auto desc = std::make_unique<TVssFileDescriptor>();
            // The log handler goes in before Initialize, so that it is in place while the
            // descriptor is being set up.
            desc->fWriteLineToLog = fWriteLineToLog;
            desc->Initialize(d, type);
            Descriptors.push_back(std::move(desc));
        }
    };
    add(component.Files, VSS_FDT_FILELIST);
    add(component.DatabaseFiles, VSS_FDT_DATABASE);
    add(component.DatabaseLogFiles, VSS_FDT_DATABASE_LOG);
    // Descriptors that share a folder or volume add it once, so the selection later tests each
    // volume a component needs a single time.
    for (const auto& d : Descriptors) {
        AddSorted(AffectedPaths, d->ExpandedPath);
        AddSorted(AffectedVolumes, d->AffectedVolume);
    }
}

QString TVssComponent::GetStringFromComponentType(_VSS_COMPONENT_TYPE type)
{
    switch (type) {
    case VSS_CT_DATABASE:
        return u"VSS_CT_DATABASE"_s;
    case VSS_CT_FILEGROUP:
        return u"VSS_CT_FILEGROUP"_s;
    default:
        return u"Unknown constant"_s;
    }
}

// The path comparison includes a closing delimiter, so "\Db" is an ancestor of "\Db\Main" but not
// of "\Db2". The length test comes first and also keeps a component from being its own ancestor.
bool TVssComponent::IsAncestorOf(const TVssComponent& descendent) const
{
    if (FullPath.size() >= descendent.FullPath.size())
        return false;
    // A component with an empty name has a path that already ends in the delimiter; a second one
    // would keep it from matching its descendants.
    const QString own = FullPath.endsWith(LogicalDelim) ? FullPath : FullPath + LogicalDelim;
    const QString other = descendent.FullPath + LogicalDelim;
    return other.startsWith(own, Qt::CaseInsensitive);
}

// A component that is neither selectable nor top-level can't be added by itself; it gets into the
// backup only through an ancestor that is included.
bool TVssComponent::CanBeExplicitlyIncluded() const
{
    return !IsExcluded && (IsSelectable || IsTopLevel);
}

// Replaces the excluded files and components with new objects, so pointers to the old ones become
// invalid. The writer's own IsExcluded is left as it is.
void TVssWriter::Initialize(const TVssWriterModel& metadata)
{
    InstanceId = metadata.InstanceId;
    WriterId = metadata.WriterId;
    WriterName = metadata.Name;
    RestoreMethod = metadata.RestoreMethod;
    WriterRestoreConditions = metadata.RestoreConditions;
    RebootRequiredAfterRestore = metadata.RebootRequired;
    // Only VSS_WRE_NEVER rules a restore out; undefined conditions count as supporting it.
    supportsRestore = WriterRestoreConditions != VSS_WRE_NEVER;
    ExcludedFiles.clear();
    Components.clear();
    for (const TVssFileDescModel& d : metadata.ExcludeFiles) {
        auto desc = std::make_unique<TVssFileDescriptor>();
        desc->fWriteLineToLog = fWriteLineToLog;
        desc->Initialize(d, VSS_FDT_EXCLUDE_FILES);
        ExcludedFiles.push_back(std::move(desc));
    }
    for (const TVssComponentModel& c : metadata.Components) {
        auto comp = std::make_unique<TVssComponent>();
        comp->fWriteLineToLog = fWriteLineToLog;
        comp->Initialize(WriterName, c);
        Components.push_back(std::move(comp));
    }
    // Needs a pass of its own after all components exist, because an ancestor may come later in
    // the metadata than its descendant.
    for (const auto& c : Components) {
        c->IsTopLevel = true;
        for (const auto& other : Components)
            if (other.get() != c.get() && other->IsAncestorOf(*c)) {
                c->IsTopLevel = false;
                break;
            }
    }
}

// A value that is not listed gives "Undefined", which differs from the name of the listed value
// VSS_RME_UNDEFINED.
QString TVssWriter::GetStringFromRestoreMethod(_VSS_RESTOREMETHOD_ENUM method)
{
    switch (method) {
    case VSS_RME_UNDEFINED:
        return u"VSS_RME_UNDEFINED"_s;
    case VSS_RME_RESTORE_IF_NOT_THERE:
        return u"VSS_RME_RESTORE_IF_NOT_THERE"_s;
    case VSS_RME_RESTORE_IF_CAN_REPLACE:
        return u"VSS_RME_RESTORE_IF_CAN_REPLACE"_s;
    case VSS_RME_STOP_RESTORE_START:
        return u"VSS_RME_STOP_RESTORE_START"_s;
    case VSS_RME_RESTORE_TO_ALTERNATE_LOCATION:
        return u"VSS_RME_RESTORE_TO_ALTERNATE_LOCATION"_s;
    case VSS_RME_RESTORE_AT_REBOOT:
        return u"VSS_RME_RESTORE_AT_REBOOT"_s;
    case VSS_RME_CUSTOM:
        return u"VSS_RME_CUSTOM"_s;
    case VSS_RME_RESTORE_STOP_START:
        return u"VSS_RME_RESTORE_STOP_START"_s;
    default:
        return u"Undefined"_s;
    }
}

QString TVssWriter::GetStringFromRestoreConditions(_VSS_WRITERRESTORE_ENUM conditions)
{
    switch (conditions) {
    case VSS_WRE_UNDEFINED:
        return u"VSS_WRE_UNDEFINED"_s;
    case VSS_WRE_NEVER:
        return u"VSS_WRE_NEVER"_s;
    case VSS_WRE_IF_REPLACE_FAILS:
        return u"VSS_WRE_IF_REPLACE_FAILS"_s;
    case VSS_WRE_ALWAYS:
        return u"VSS_WRE_ALWAYS"_s;
    default:
        return u"Undefined"_s;
    }
}

// ---- Selection

namespace {

// The steps of one selection over the caller's writers. It holds references only, so the writer
// list and the services must outlive it. No step sets IsExcluded back to false: a second selection
// over the same objects starts with the exclusions of the first.
class TSelection
{
public:
    TSelection(TVssWriterList& writers, const TVssSelectionServices& services)
        : W(writers)
        , S(services)
    {
    }

    // A line without arguments goes out unformatted, so its text is not read as a pattern.
    void Line(const QString& pattern, std::initializer_list<TFormatArg> args = {}) const
    {
        Log(S.Log, args.size() == 0 ? pattern : SafeFormat(pattern, args));
    }
    void Status(int step) const
    {
        if (S.Status)
            S.Status(step);
    }

    // A writer matches by any of its three identities. Once it is excluded its components are not
    // examined, and their own flags stay unchanged.
    void DirectlyExcluded(const QStringList* excluded)
    {
        Status(5);
        for (auto& w : W) {
            if (excluded) {
                for (const QString& id : Identities(*w))
                    if (ContainsCi(excluded, id))
                        w->IsExcluded = true;
            }
            if (w->IsExcluded)
                continue;
            for (auto& c : w->Components)
                for (const QString& id : Identities(*w))
                    if (ContainsCi(excluded, id + u':' + c->FullPath)) {
                        c->IsExcluded = true;
                        Line(u"- Component \"%s\" from writer \"%s\" is explicitly excluded from "
                             u"backup"_s,
                             {c->FullPath, w->WriterName});
                        break;
                    }
            // This is also false for a writer without components, so such a writer is excluded
            // here too.
            const bool anyLeft = std::any_of(w->Components.begin(), w->Components.end(),
                                             [](const auto& c) { return !c->IsExcluded; });
            if (!anyLeft) {
                w->IsExcluded = true;
                Line(u"- Excluding writer \"%s\" since it has no selected components for "
                     u"restore."_s,
                     {w->WriterName});
            }
        }
    }

    void OutsideShadowSet(const QStringList& volumes)
    {
        Status(6);
        for (auto& w : W) {
            Line(u" * Writer: \"%s\":"_s, {w->WriterName});
            if (w->IsExcluded) {
                Line(u"  - Excluded"_s);
                continue;
            }
            for (auto& c : w->Components) {
                Line(u"  * Component: \"%s\":"_s, {c->FullPath});
                if (c->IsExcluded) {
                    Line(u"  - Excluded"_s);
                    continue;
                }
                // A component needs all of its volumes in the set, so the first one missing
                // excludes it and is the only one logged. Apart from case the comparison is exact:
                // the set must name volumes as the descriptors do, with the trailing delimiter,
                // since "/home" does not match "/home/". A component without volumes passes.
                for (const QString& volume : std::as_const(c->AffectedVolumes)) {
                    if (volumes.contains(volume, Qt::CaseInsensitive))
                        continue;
                    c->IsExcluded = true;
                    QString display;
                    if (GetDisplayNameForVolume(volume, display))
                        Line(u"    Component \"%s\" from writer \"%s\" is excluded from backup "
                             u"(it requires \"%s\" in the shadow set)"_s,
                             {c->FullPath, w->WriterName, display});
                    else
                        Line(u"    Component \"%s\" from writer \"%s\" is excluded from backup"_s,
                             {c->FullPath, w->WriterName});
                    break;
                }
            }
        }
    }

    // An included component stands for everything below it, so one with an excluded descendant
    // can't be included as a whole. If "\Db\Main" is excluded, "\Db" goes too, while a selectable
    // "\Db\Log" can still be included by itself. The order of components doesn't matter, because
    // each is compared with descendants at any depth.
    void AllExcluded()
    {
        Status(7);
        for (auto& w : W) {
            if (w->IsExcluded)
                continue;
            for (auto& c : w->Components) {
                if (c->IsExcluded)
                    continue;
                for (const auto& d : w->Components)
                    if (d->IsExcluded && c->IsAncestorOf(*d)) {
                        c->IsExcluded = true;
                        Line(u"- Component \"%s\" from writer \"%s\" is excluded from backup (it "
                             u"has an excluded descendent: %s)"_s,
                             {c->FullPath, w->WriterName, d->CompName});
                        break;
                    }
            }
        }
    }

    void ExcludedWriters()
    {
        Status(8);
        for (auto& w : W) {
            if (w->IsExcluded)
                continue;
            const bool includable
                = std::any_of(w->Components.begin(), w->Components.end(),
                              [](const auto& c) { return c->CanBeExplicitlyIncluded(); });
            if (!includable) {
                w->IsExcluded = true;
                Line(u"- The writer \"%s\" is now entirely excluded from the backup:"_s,
                     {w->WriterName});
                Line(u"  (it does not contain any components that can be potentially included "
                     u"in the backup)"_s);
                continue;
            }
            // A top-level component that is not selectable can't be left out by choice, so losing
            // it costs the whole writer, even if other components could still be included.
            for (const auto& c : w->Components)
                if (c->IsTopLevel && !c->IsSelectable && c->IsExcluded) {
                    w->IsExcluded = true;
                    Line(u"- The writer \"%s\" is now entirely excluded from the backup:"_s,
                         {w->WriterName});
                    Line(u"  (the top-level non-selectable component \"%s\" is an excluded "
                         u"component)"_s,
                         {c->FullPath});
                    break;
                }
        }
    }

    void ExplicitlyIncluded()
    {
        Status(9);
        for (auto& w : W) {
            if (w->IsExcluded)
                continue;
            for (auto& c : w->Components) {
                if (!c->CanBeExplicitlyIncluded())
                    continue;
                // Marks only the topmost of the components that can be included: with "\Db" and
                // "\Db\Main" both selectable, "\Db" alone is marked and covers the other. An
                // excluded ancestor doesn't count, so its selectable descendants are marked
                // themselves.
                c->IsExplicitlyIncluded = std::none_of(
                    w->Components.begin(), w->Components.end(), [&c](const auto& other) {
                        return other.get() != c.get() && other->CanBeExplicitlyIncluded()
                            && other->IsAncestorOf(*c);
                    });
            }
        }
    }

    // The first match that is not excluded decides. Excluded writers and components are passed
    // over, so an entry that names one ends in the "not found" error below.
    void VerifyComponent(const QString& entry)
    {
        Line(u"- Verifing component \"%s\" ..."_s, {entry});
        for (auto& w : W) {
            if (w->IsExcluded)
                continue;
            for (auto& c : w->Components) {
                if (c->IsExcluded || !NamesComponent(*w, *c, entry))
                    continue;
                // Being below an explicitly included component is enough. What fails here is, for
                // example, a non-selectable "\Db\Log" whose parent "\Db" was excluded because of
                // another descendant.
                const bool selected = c->IsExplicitlyIncluded
                    || std::any_of(w->Components.begin(), w->Components.end(), [&c](const auto& a) {
                                          return a->IsExplicitlyIncluded && a->IsAncestorOf(*c);
                                      });
                if (selected) {
                    Line(u" - The component \"%s\" is selected"_s, {entry});
                    return;
                }
                Line(u"ERROR : The component \"%s\" was not included in the backup! Aborting "
                     u"backup ..."_s,
                     {entry});
                Line(u"- Please reveiw the component/subcomponent definitions"_s);
                throw EVssError(u"- Also, please verify list of volumes to be shadow copied."_s);
            }
        }
        Line(u"ERROR : The component \"%s\" was not found in the writer components list! "
             u"Aborting backup ..."_s,
             {entry});
        throw EVssError(u"- Please check the syntax of the component name."_s);
    }

    void VerifyWriter(const QString& entry)
    {
        Line(u"- Verifing that all components of writer \"%s\" are included in backup ..."_s,
             {entry});
        for (auto& w : W) {
            if (w->IsExcluded || !NamesWriter(*w, entry))
                continue;
            // One excluded component is enough to fail, since naming a writer demands all of it.
            // An excluded writer was already passed over above and is reported as not found.
            for (const auto& c : w->Components)
                if (c->IsExcluded) {
                    Line(u"ERROR : The writer \"%s\" has components not included in the "
                         u"backup! Aborting backup ..."_s,
                         {entry});
                    Line(u"- The component \"%s\" was not included in the backup."_s,
                         {c->FullPath});
                    Line(u"- Please reveiw the component/subcomponent definitions"_s);
                    const QString last = u"- Also, please verify list of volumes to be shadow "
                                         u"copied."_s;
                    Line(last);
                    throw EVssError(last);
                }
            Line(u"  - All components from writer \"%s\" are selected"_s, {entry});
            return;
        }
        Line(u"ERROR : The writer \"%s\" was not found! Aborting backup ..."_s, {entry});
        const QString last = u"- Please check the syntax of the writer name/id."_s;
        Line(last);
        throw EVssError(last);
    }

    // Hands over only the explicitly included components; descendants covered by them are neither
    // logged nor passed to AddComponent.
    void SelectIncluded()
    {
        Status(10);
        for (auto& w : W) {
            if (w->IsExcluded)
                continue;
            Line(u" * Writer \"%s\":"_s, {w->WriterName});
            for (const auto& c : w->Components)
                if (c->IsExplicitlyIncluded) {
                    Line(u"  - Add component %s"_s, {c->FullPath});
                    if (S.AddComponent)
                        S.AddComponent(*w, *c);
                }
        }
    }

private:
    TVssWriterList& W;
    const TVssSelectionServices& S;
};

} // namespace

// Each step relies on the flags of those before it: exclusions must be complete before the topmost
// components are marked, and the marks before entries are verified. Verification comes ahead of
// SelectIncluded, so when it throws, AddComponent has not been called, though the flags stay
// changed.
void SelectComponentsForBackup(TVssWriterList& writers, const QStringList& shadowSourceVolumes,
                               const QStringList* excludedWriterAndComponentList,
                               const QStringList* includedWriterAndComponentList,
                               const TVssSelectionServices& services)
{
    TSelection s(writers, services);
    s.DirectlyExcluded(excludedWriterAndComponentList);
    s.OutsideShadowSet(shadowSourceVolumes);
    s.AllExcluded();
    s.ExcludedWriters();
    s.ExplicitlyIncluded();
    s.Line(u"Verifying explicitly specified writers/components ..."_s);
    if (includedWriterAndComponentList)
        for (const QString& entry : *includedWriterAndComponentList) {
            // The colon alone tells the two kinds of entry apart: "W:\Db\Main" is checked as a
            // component, "W" as a writer.
            if (entry.contains(u':'))
                s.VerifyComponent(entry);
            else
                s.VerifyWriter(entry);
        }
    s.SelectIncluded();
}

} // namespace qv
