#pragma once

#include <QList>
#include <functional>

namespace quillo::app {

// The open floating surfaces, newest last; Escape closes the newest first.
class OverlayStack {
public:
    using Close = std::function<void()>;

    // Adds an entry and answers its id (ids only grow).
    int push(Close close);
    void remove(int id);
    // Calls the newest entry's close and answers true; false when empty. The entry stays
    // until its owner removes it.
    bool closeTop();
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        int id;
        Close close;
    };
    QList<Entry> m_entries;
    int m_nextId = 1;
};

} // namespace quillo::app
