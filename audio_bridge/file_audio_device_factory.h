#ifndef AUDIO_BRIDGE_FILE_AUDIO_DEVICE_FACTORY_H_
#define AUDIO_BRIDGE_FILE_AUDIO_DEVICE_FACTORY_H_

#include <netinet/in.h>

#include <memory>

#include "audio_bridge/bridge_counters.h"

namespace webrtc {

class FileAudioDevice;

// Holds, for the whole process, where the device audio link goes: the call's
// audio port and the IP audio device's address, and what the device counts
// into. The peer session stores them before it creates the peer-connection
// factory, whose media engine then asks for its device here.
//
// Not synchronised: SetIpAddrToUse and SetCountersToUse run on the main
// thread before the factory exists, and creating the factory orders those
// writes before the read on the worker thread.
class FileAudioDeviceFactory {
 public:
  FileAudioDeviceFactory() = delete;

  // A new device for the stored destination, owned by the caller, or null
  // (with a warning) while no destination has been stored. `id` is passed on
  // to the device, which ignores it.
  static FileAudioDevice* CreateFileAudioDevice(int id);

  // `port` is kept whole (the device uses its low 16 bits); `ip` is in network
  // byte order. A later call replaces both; devices already made keep theirs.
  static void SetIpAddrToUse(unsigned int port, in_addr ip);
  // Devices made from now on count into `counters` (shared with whoever
  // reads them: the device lives on the media engine's worker and must not
  // be held from elsewhere); null gives each device counters of its own.
  static void SetCountersToUse(std::shared_ptr<BridgeCounters> counters);

 private:
  static unsigned int _dstPort;
  static in_addr _dstIP;
  static bool _isIpConfigured;
  static std::shared_ptr<BridgeCounters> _counters;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_FILE_AUDIO_DEVICE_FACTORY_H_
