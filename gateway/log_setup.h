#ifndef GATEWAY_LOG_SETUP_H_
#define GATEWAY_LOG_SETUP_H_

#include "gateway/settings.h"

namespace peergate {

// Sets the media library's log threshold for standard error. Left alone the
// library would write its info lines there; the gateway is silent unless the
// operator asks for a level.
void ApplyLogThreshold(LogThreshold threshold);

}  // namespace peergate

#endif  // GATEWAY_LOG_SETUP_H_
