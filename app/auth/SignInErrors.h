#pragma once

#include <QString>

namespace quillo::app {

// The sign-in view's message for a failed sign-in or registration, by Matrix error code;
// anything unknown (including no code at all: network, timeout, garbage) gets the general text.
QString signInErrorText(const QString &errcode);
// The add-account dialog says the same thing for every failure.
QString addAccountErrorText();

} // namespace quillo::app
