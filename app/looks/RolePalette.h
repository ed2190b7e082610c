/*
 * Keeps one full set of colour roles and offers each as a read-only property. The set is replaced
 * as a whole through setColors, and one shared signal tells bindings to read again. Looks inherits
 * this class for the views and owns a second object for dark scopes.
 */
#pragma once

#include "app/looks/Palettes.h"

#include <QColor>
#include <QObject>

namespace quillo::app {

// The colour roles as bindable properties; one for the views, one for dark scopes.
class RolePalette : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor rail READ rail NOTIFY colorsChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY colorsChanged)
    Q_PROPERTY(QColor app READ app NOTIFY colorsChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY colorsChanged)
    Q_PROPERTY(QColor elevated READ elevated NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY colorsChanged)
    Q_PROPERTY(QColor inkMuted READ inkMuted NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY colorsChanged)
    Q_PROPERTY(QColor presence READ presence NOTIFY colorsChanged)
    Q_PROPERTY(QColor mention READ mention NOTIFY colorsChanged)
public:
    using QObject::QObject;

    QColor rail() const { return m_c.rail; }
    QColor sidebar() const { return m_c.sidebar; }
    QColor app() const { return m_c.app; }
    QColor panel() const { return m_c.panel; }
    QColor elevated() const { return m_c.elevated; }
    QColor divider() const { return m_c.divider; }
    QColor ink() const { return m_c.ink; }
    QColor inkMuted() const { return m_c.inkMuted; }
    QColor accent() const { return m_c.accent; }
    QColor accentHover() const { return m_c.accentHover; }
    QColor presence() const { return m_c.presence; }
    QColor mention() const { return m_c.mention; }

    // Refers to the live set, so it shows the new colours after the next setColors; copy it to
    // keep the old ones.
    const RoleColors &colors() const { return m_c; }
    void setColors(const RoleColors &colors)
    {
        m_c = colors;
        // Sent even for equal colours, as when Looks moves from branchy to simple, which share
        // their rows.
        emit colorsChanged();
    }

signals:
    void colorsChanged();

private:
    // Holds invalid colours until the first setColors.
    RoleColors m_c;
};

} // namespace quillo::app
