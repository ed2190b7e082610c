#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// Rich text set flush with what stands above and below it: no paragraph margin over the first
// block or under the last, and no empty line under a closing table (a code block), which Qt's
// rich text otherwise adds around every message body.
class TextEdges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE void trim(QQuickTextDocument *document) const;
};

} // namespace quillo::views
