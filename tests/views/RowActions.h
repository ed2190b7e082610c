#pragma once

// Reaching what a message row offers: the row's own parts, its hover toolbar, clicks and typing.
#include "HomeHarness.h"

namespace quillo::test {

inline QQuickItem *inRow(HomeHarness &h, const QString &id, const QString &name)
{
    QQuickItem *row = h.find("messageRow_" + id);
    return row ? findItem(row, name) : nullptr;
}
// Moves the pointer over the row where it is now (rows move while the list settles) and
// answers whether its toolbar shows `tool`.
inline bool hoverShows(HomeHarness &h, const QString &id, const QString &tool)
{
    QQuickItem *row = h.find("messageRow_" + id);
    if (!row)
        return false;
    static int jiggle = 0;
    jiggle = 1 - jiggle;
    QTest::mouseMove(&h.window, row->mapToScene(QPointF(100 + jiggle, row->height() / 2)).toPoint());
    QQuickItem *item = findItem(row, tool);
    return item && item->isVisible();
}
inline void clickItem(HomeHarness &h, QQuickItem *item)
{
    QVERIFY(item && item->isVisible());
    QTest::mouseClick(&h.window, Qt::LeftButton, {},
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}
// Key presses carrying the text, one character each, to the focused item.
inline void typeText(HomeHarness &h, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &h.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
inline void type(HomeHarness &h, const QString &text)
{
    h.click("composerInput");
    QTRY_VERIFY_WITH_TIMEOUT(h.find("composerInput")->hasActiveFocus(), kSlowMs);
    typeText(h, text);
}

} // namespace quillo::test
