#pragma once

#include <QObject>
#include <QString>

namespace quillo::core {
class Host;
}

namespace quillo::app {

// Where a clicked link goes: web addresses to the system browser, Matrix permalinks (and only
// those) inside the program as `permalink(identifier)`, anything else nowhere. Views hand every
// activated link here.
class LinkRouter : public QObject {
    Q_OBJECT
public:
    LinkRouter(core::Host &host, QString permalinkBase, QObject *parent = nullptr);

    // "{base}/#/" the permalinks start with.
    QString permalinkPrefix() const { return m_prefix; }
    // The identifier of a permalink (decoded, without its query), or "" for any other address.
    QString permalinkTarget(const QString &address) const;

    // Answers whether the link was taken (opened outside, or handed to the program). `label`
    // is the link's text, where it has one.
    Q_INVOKABLE bool route(const QString &address, const QString &label = {});

signals:
    // A user id ("@…"), room id ("!…") or alias ("#…") from a permalink, with "/" and an event
    // id after a room when the link points at a message.
    void permalink(const QString &identifier, const QString &label);

private:
    core::Host &m_host;
    QString m_prefix;
};

} // namespace quillo::app
