// The chat store's part of the account's devices: the list and signing devices out.
#include "client/ChatClient.h"
#include "state/ChatStore.h"

#include <QPointer>

namespace quillo::state {

using namespace Qt::StringLiterals;

void ChatStore::refreshDevices()
{
    QPointer<ChatStore> self(this);
    // Remembered so that a late answer can be told apart: if the list was asked for at generation
    // 3 and m_generation is 4 when it arrives, it is dropped and m_devices stays as it is.
    const quint64 generation = m_generation;
    m_chat.getDevices(matrix::Callback<QVariantList>(this, [self, generation](QVariantList listed) {
        if (!self || self->m_generation != generation)
            return;
        self->m_devices = listed;
        emit self->devicesChanged();
    }));
}

void ChatStore::signOutDevice(const QString &deviceId, const QString &password, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    m_chat.deleteDevice(deviceId, password,
        matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
            if (!self)
                return;
            // The list is fetched again rather than edited locally, and on failure too, so it
            // shows what the server still has.
            self->refreshDevices();
            self->answer(callback, r.ok() ? QString() : r.error->message());
        }));
}

void ChatStore::signOutOtherDevices(const QString &password, const QJSValue &callback)
{
    QStringList ids;
    // Works from the list last fetched by refreshDevices; with an empty list no ids are collected.
    // An entry without isCurrent reads as false and so counts as another device.
    for (const QVariant &d : std::as_const(m_devices)) {
        const QVariantMap m = d.toMap();
        if (!m.value(u"isCurrent"_s).toBool())
            ids.append(m.value(u"id"_s).toString());
    }
    QPointer<ChatStore> self(this);
    m_chat.deleteDevices(
        ids, password, matrix::Callback<matrix::Result<int>>(this, [self, callback](matrix::Result<int> r) {
            if (!self)
                return;
            self->refreshDevices();
            if (!r.ok())
                return self->answer(callback, r.error->message());
            // Only success passes on the number from the result.
            self->answer(callback, QString(), r.value);
        }));
}

} // namespace quillo::state
