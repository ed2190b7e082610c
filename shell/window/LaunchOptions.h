#pragma once

#include <QString>
#include <QStringList>

namespace quillo::shell {

// What the command line asks of this run.
struct LaunchOptions
{
    QString screenshotPath; // --screenshot OUT.png: draw, save, quit
    int settleMs = 400;     // --settle MS: wait after the first frame before the picture
    QString route;          // --route login|home|settings
    QString skin;           // --skin S
    QString theme;          // --theme light|dark
    QString dataDir;        // --data-dir DIR: keep every stored file there
    QString error;          // set when the command line cannot be used

    static LaunchOptions parse(const QStringList &arguments);
};

} // namespace quillo::shell
