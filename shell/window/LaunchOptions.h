#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace quillo::shell {

// What the command line asks of this run.
struct LaunchOptions {
    QString screenshotPath; // --screenshot OUT.png: draw, save, quit
    int settleMs = 400; // --settle MS: wait after the first frame before the picture
    QString route; // --route login|home|settings
    QString skin; // --skin S
    QString theme; // --theme light|dark
    QString dataDir; // --data-dir DIR: keep every stored file there
    QSize windowSize; // --size WxH: the window's first size (invalid: the default)
    QString signInServer; // --sign-in HOMESERVER: sign in at start (password on standard input)
    QString signInUser; // --user NAME: who signs in with --sign-in
    bool secretsInMemory = false; // --secrets-in-memory: leave the system's credential store alone
    QString error; // set when the command line cannot be used

    // The window cannot be made smaller.
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 560;

    static LaunchOptions parse(const QStringList &arguments);
};

} // namespace quillo::shell
