#pragma once

#include <QSize>
#include <QString>

namespace quillo::shell {

// The program's fixed identity and window settings.
struct Identity
{
    static constexpr auto productName = "Quillo Chat";
    static constexpr auto version = "0.9.0";
    static constexpr auto identifier = "com.quillo.chat";
    static constexpr auto authors = "Quillo";
};

struct WindowConfig
{
    static constexpr auto label = "main";
    static constexpr QSize initialSize{1200, 800};
    static constexpr QSize minimumSize{760, 560};
};

// Names the application, its organisation and desktop entry; call once the QGuiApplication exists.
void applyIdentity();

} // namespace quillo::shell
