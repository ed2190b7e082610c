#pragma once

#include "matrix/crypto/OlmHandle.h"

#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>

namespace quillo::matrix::crypto {

using AccountHandle = OlmHandle<OlmAccount, olm_account_size, olm_account, olm_clear_account>;
using SessionHandle = OlmHandle<OlmSession, olm_session_size, olm_session, olm_clear_session>;
using UtilityHandle = OlmHandle<OlmUtility, olm_utility_size, olm_utility, olm_clear_utility>;
using OutboundGroupHandle = OlmHandle<OlmOutboundGroupSession, olm_outbound_group_session_size,
                                      olm_outbound_group_session, olm_clear_outbound_group_session>;
using InboundGroupHandle = OlmHandle<OlmInboundGroupSession, olm_inbound_group_session_size,
                                     olm_inbound_group_session, olm_clear_inbound_group_session>;

} // namespace quillo::matrix::crypto
