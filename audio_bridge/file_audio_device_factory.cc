/*
 * Keeps one process-wide destination and counter set in static members, which the setters replace
 * and each later device creation reads.
 */
#include "audio_bridge/file_audio_device_factory.h"

#include <utility>

#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {

unsigned int FileAudioDeviceFactory::_dstPort = 0;
in_addr FileAudioDeviceFactory::_dstIP = {};
bool FileAudioDeviceFactory::_isIpConfigured = false;
std::shared_ptr<BridgeCounters> FileAudioDeviceFactory::_counters;

FileAudioDevice* FileAudioDeviceFactory::CreateFileAudioDevice(int id) {
  if (!_isIpConfigured) {
    RTC_LOG(LS_WARNING) << log_lines::kNoDestination;
    return nullptr;
  }
  // The constructor dereferences its counters, so null must be replaced here. Stored counters are
  // shared: two devices made after one SetCountersToUse add to the same object.
  return new FileAudioDevice(id, _dstPort, _dstIP,
                             _counters != nullptr ? _counters : std::make_shared<BridgeCounters>(),
                             DeviceClock::System());
}

void FileAudioDeviceFactory::SetCountersToUse(std::shared_ptr<BridgeCounters> counters) {
  _counters = std::move(counters);
}

void FileAudioDeviceFactory::SetIpAddrToUse(unsigned int port, in_addr ip) {
  _dstPort = port;
  _dstIP = ip;
  // A separate flag, because a zero port or address could not tell unset from stored.
  _isIpConfigured = true;
}

}  // namespace webrtc
