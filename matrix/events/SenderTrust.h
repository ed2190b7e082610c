#pragma once

#include <QtGlobal>

namespace quillo::matrix {

// How far the sender of a decrypted event is vouched for.
enum class SenderTrust : quint8 {
    // The room key came straight from a device of the sender whose keys match.
    Authentic,
    // The key came second hand (forwarded, restored): the content is intact, its sender is
    // not proven.
    Unauthenticated,
    // The sender has a cross-signing identity but did not sign the sending device.
    UnsignedDevice,
};

} // namespace quillo::matrix
