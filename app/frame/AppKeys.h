#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace quillo::app {

class Router;
class UiStore;

// Watches a window's keys before any view: Escape and the zoom keys.
class AppKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QObject *ui READ ui WRITE setUi NOTIFY storesChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY storesChanged)
public:
    using QObject::QObject;
    ~AppKeys() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QObject *ui() const;
    void setUi(QObject *ui);
    QObject *router() const;
    void setRouter(QObject *router);

signals:
    void windowChanged();
    void storesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    QPointer<UiStore> m_ui;
    QPointer<Router> m_router;
};

} // namespace quillo::app
