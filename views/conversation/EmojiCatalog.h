#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// The emoji picker's data for QML: the categories (id, label, icon), their emoji, and search.
class EmojiCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    // Shown in the frequently used grid while nothing has been chosen yet.
    Q_PROPERTY(QStringList defaults READ defaults CONSTANT)
public:
    using QObject::QObject;

    QVariantList categories() const;
    QStringList defaults() const;
    Q_INVOKABLE QStringList items(const QString &categoryId) const;
    Q_INVOKABLE QStringList search(const QString &query) const;
};

} // namespace quillo::views
