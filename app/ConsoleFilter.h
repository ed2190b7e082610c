#pragma once

#include <QString>
#include <QtMessageHandler>

namespace quillo::app {

// Drops the routine progress lines of the Matrix and crypto layers from the console; every
// other line passes to the handler that was installed before. One filter at a time.
class ConsoleFilter {
public:
    ConsoleFilter();
    ~ConsoleFilter();
    ConsoleFilter(const ConsoleFilter &) = delete;
    ConsoleFilter &operator=(const ConsoleFilter &) = delete;

    // Crypto store opening and migration, key-backup checks, cross-signing and secret-storage
    // set-up, the call session manager, room state for unknown rooms.
    static bool isRoutine(const QString &message);

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace quillo::app
