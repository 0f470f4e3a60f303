#ifndef GATEWAY_CALL_INFO_H_
#define GATEWAY_CALL_INFO_H_

#include <netinet/in.h>

#include <cstdint>

// The call record: one per process, filled from the call row at start-up.
struct CallInfo_t {
  uint32_t call_id = 0;  // from the command line; "%d" in the statements
  int32_t ws_port = 0;   // wsPort: the signalling websocket's TCP port
  uint32_t audio_port = 0;     // audioPort: the device link's UDP port
  in_addr device_address = {};  // DeviceStatus.IpAddress, network byte order
};

#endif  // GATEWAY_CALL_INFO_H_
