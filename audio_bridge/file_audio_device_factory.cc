#include "audio_bridge/file_audio_device_factory.h"

#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {

unsigned int FileAudioDeviceFactory::_dstPort = 0;
in_addr FileAudioDeviceFactory::_dstIP = {};
bool FileAudioDeviceFactory::_isIpConfigured = false;

FileAudioDevice* FileAudioDeviceFactory::CreateFileAudioDevice(int id) {
  if (!_isIpConfigured) {
    RTC_LOG(LS_WARNING) << log_lines::kNoDestination;
    return nullptr;
  }
  return new FileAudioDevice(id, _dstPort, _dstIP);
}

void FileAudioDeviceFactory::SetIpAddrToUse(unsigned int port, in_addr ip) {
  _dstPort = port;
  _dstIP = ip;
  _isIpConfigured = true;
}

}  // namespace webrtc
