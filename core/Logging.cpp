/*
 * Defines the logging categories; matrix and sync start at info level, so their debug lines stay
 * off until a logging rule enables them.
 */
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcChat, "chat")
Q_LOGGING_CATEGORY(lcSecurity, "security")
Q_LOGGING_CATEGORY(lcCrypto, "crypto")
Q_LOGGING_CATEGORY(lcCall, "call")
Q_LOGGING_CATEGORY(lcRing, "ring")
Q_LOGGING_CATEGORY(lcGames, "games")
Q_LOGGING_CATEGORY(lcDebug, "debug")
Q_LOGGING_CATEGORY(lcStorage, "storage")
Q_LOGGING_CATEGORY(lcShell, "shell")
Q_LOGGING_CATEGORY(lcApp, "app")
Q_LOGGING_CATEGORY(lcMatrix, "matrix", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "sync", QtInfoMsg)
