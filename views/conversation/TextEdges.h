#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

namespace quillo::views {

// Rich text set flush with what stands above and below it: Qt's rich text gives paragraphs a
// margin, which left a gap between a file card and its caption. The first block loses its top
// margin, the last its bottom one; an empty block closing a table (a code block) takes no room.
class TextEdges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE void trim(QQuickTextDocument *document) const;
};

} // namespace quillo::views
