/*
 * Converts a task definition to one JSON object and back, and builds the definition a new task
 * starts from. ToJson turns each property map into a nested object and each trigger or action into
 * an array entry; FromJson reverses this into a scratch definition and replaces the current one
 * only after both lists have been read. Loaded items are newly allocated maps, so a wrapper still
 * holding an older item no longer shares it with the definition.
 */
#include "services/TaskDefinitionData.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Each item is dereferenced, so the list must not hold a null pointer. Array order is collection
// order.
QJsonArray ItemsToJson(const QList<TTaskItem>& items)
{
    QJsonArray array;
    for (const TTaskItem& item : items)
        array.append(QJsonObject::fromVariantMap(*item));
    return array;
}

bool ItemsFromJson(const QJsonValue& value, QList<TTaskItem>& items)
{
    if (!value.isArray())
        return false;
    // The list stays half filled when a later entry is no object, so the caller must pass one it
    // can throw away.
    items.clear();
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject())
            return false;
        items.append(std::make_shared<QVariantMap>(entry.toObject().toVariantMap()));
    }
    return true;
}

} // namespace

QJsonObject TTaskDefinitionData::ToJson() const
{
    return QJsonObject {
        {u"RegistrationInfo"_s, QJsonObject::fromVariantMap(RegistrationInfo)},
        {u"Principal"_s, QJsonObject::fromVariantMap(Principal)},
        {u"Settings"_s, QJsonObject::fromVariantMap(Settings)},
        {u"IdleSettings"_s, QJsonObject::fromVariantMap(IdleSettings)},
        {u"Data"_s, Data},
        {u"Triggers"_s, ItemsToJson(Triggers)},
        {u"Actions"_s, ItemsToJson(Actions)},
    };
}

bool TTaskDefinitionData::FromJson(const QJsonObject& object)
{
    // The four maps must be present as objects, though they may be empty; a missing key gives an
    // undefined value and fails here.
    for (const QString& key :
         {u"RegistrationInfo"_s, u"Principal"_s, u"Settings"_s, u"IdleSettings"_s})
        if (!object.value(key).isObject())
            return false;
    TTaskDefinitionData read;
    if (!ItemsFromJson(object.value(u"Triggers"_s), read.Triggers)
        || !ItemsFromJson(object.value(u"Actions"_s), read.Actions))
        return false;
    read.RegistrationInfo = object.value(u"RegistrationInfo"_s).toObject().toVariantMap();
    read.Principal = object.value(u"Principal"_s).toObject().toVariantMap();
    read.Settings = object.value(u"Settings"_s).toObject().toVariantMap();
    read.IdleSettings = object.value(u"IdleSettings"_s).toObject().toVariantMap();
    // Data is not checked: a missing or non-text value becomes an empty string instead of failing
    // the load.
    read.Data = object.value(u"Data"_s).toString();
    *this = std::move(read);
    return true;
}

TTaskDefinition NewTaskDefinition()
{
    auto definition = std::make_shared<TTaskDefinitionData>();
    // Interactive token: the task runs in the user's own service manager while the user is
    // logged on, which is what a user unit does.
    definition->Principal = {{u"LogonType"_s, 3}, {u"RunLevel"_s, 0}};
    // The defaults of a new task, chosen among the values a user timer can honour, so that a
    // definition nobody changed can be registered.
    definition->Settings = {
        {u"AllowDemandStart"_s, true},
        {u"AllowHardTerminate"_s, true},
        {u"Compatibility"_s, 4},
        {u"DeleteExpiredTaskAfter"_s, QString()},
        {u"DisallowStartIfOnBatteries"_s, false},
        {u"Enabled"_s, true},
        {u"ExecutionTimeLimit"_s, u"PT72H"_s},
        {u"Hidden"_s, false},
        {u"MultipleInstances"_s, 2},
        {u"Priority"_s, 7},
        {u"RestartCount"_s, 0},
        {u"RestartInterval"_s, QString()},
        {u"StartWhenAvailable"_s, false},
        {u"RunOnlyIfIdle"_s, false},
        {u"RunOnlyIfNetworkAvailable"_s, false},
        {u"StopIfGoingOnBatteries"_s, false},
        {u"WakeToRun"_s, false},
    };
    definition->IdleSettings = {
        {u"IdleDuration"_s, u"PT10M"_s},
        {u"WaitTimeout"_s, u"PT1H"_s},
        {u"StopOnIdleEnd"_s, true},
        {u"RestartOnIdle"_s, false},
    };
    return definition;
}

} // namespace qv
