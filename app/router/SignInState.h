#pragma once

#include <QObject>

namespace quillo::app {

// Whether someone is signed in, as the route guard and App need it. The session store
// implements this; until it exists nobody is signed in.
class SignInState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isSignedIn() const = 0;

signals:
    void signedInChanged();
};

} // namespace quillo::app
