// The stored form of one scheduled task: the definition object that the task, trigger, action
// and settings wrappers read and write, kept as plain property maps under the scheduler's own
// property names so that every property survives a save and a load unchanged.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace qv {

// One trigger or action of a definition: its properties by name ("Type", "StartBoundary",
// "Repetition.Interval", "Path", ...). Shared, so that a wrapper and the definition's collection
// see the same object.
using TTaskItem = std::shared_ptr<QVariantMap>;

// A task definition: registration information, principal, settings, the free data text and the
// trigger and action collections, in collection order.
struct TTaskDefinitionData
{
    QVariantMap RegistrationInfo; // Author, Description, Documentation, Date
    QVariantMap Principal; // Id, DisplayName, GroupId, UserId, LogonType, RunLevel
    QVariantMap Settings; // the task settings by their scheduler names
    QVariantMap IdleSettings; // IdleDuration, WaitTimeout, StopOnIdleEnd, RestartOnIdle
    QString Data;
    QList<TTaskItem> Triggers;
    QList<TTaskItem> Actions;

    // The whole definition as one JSON object, and back; FromJson returns false and leaves the
    // definition unchanged when the object is not a definition.
    QJsonObject ToJson() const;
    bool FromJson(const QJsonObject& object);
};

using TTaskDefinition = std::shared_ptr<TTaskDefinitionData>;

// A new definition with the scheduler's defaults for a new task.
TTaskDefinition NewTaskDefinition();

} // namespace qv
