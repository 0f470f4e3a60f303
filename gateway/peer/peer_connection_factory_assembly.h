#ifndef GATEWAY_PEER_PEER_CONNECTION_FACTORY_ASSEMBLY_H_
#define GATEWAY_PEER_PEER_CONNECTION_FACTORY_ASSEMBLY_H_

#include <netinet/in.h>

#include <memory>

#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "audio_bridge/bridge_counters.h"
#include "gateway/peer/ice_source_gate.h"
#include "gateway/peer/ice_tcp_gate.h"
#include "rtc_base/thread.h"

// The media library's machinery under the peer session: one thread in both
// the network and the worker role, the main thread as the signalling thread,
// and the peer connection factory built on them with the bridge device's module,
// the audio codecs and the declined video. Every object the factory makes
// runs on these threads, so the session lets the assembly go last.
//
// Created, used and destroyed on the main thread.
class PeerConnectionFactoryAssembly {
 public:
  PeerConnectionFactoryAssembly() = default;
  // Unwraps the main thread if it wrapped it, then stops the media thread.
  ~PeerConnectionFactoryAssembly();

  PeerConnectionFactoryAssembly(const PeerConnectionFactoryAssembly&) = delete;
  PeerConnectionFactoryAssembly& operator=(const PeerConnectionFactoryAssembly&) = delete;

  // Stores the bridge device's destination (`device_port`, `device_address`
  // in network byte order) and the counters it counts into, starts the
  // threads and builds the factory, whose ICE sockets put what they receive
  // to `source_gate`, and the connections to its ICE-TCP ports to
  // `tcp_gate`.
  // `audio_processing` runs the media library's audio processing (echo
  // canceller, noise suppressor, gain control, filters) with its defaults on
  // the device's line; without it the device's voice goes to the encoder as
  // it came. None when a thread cannot be started or the factory not be
  // made. Called once.
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> CreateFactory(
      unsigned int device_port, in_addr device_address,
      std::shared_ptr<webrtc::BridgeCounters> device_counters,
      std::shared_ptr<IceSourceGate> source_gate, std::shared_ptr<IceTcpGate> tcp_gate,
      bool audio_processing);

 private:
  bool StartThreads();

  // The network and worker thread.
  std::unique_ptr<rtc::Thread> media_thread_;
  rtc::Thread* signaling_thread_ = nullptr;
  // Whether the assembly made the main thread a WebRTC thread, and so has to
  // undo it.
  bool wrapped_main_thread_ = false;
};

#endif  // GATEWAY_PEER_PEER_CONNECTION_FACTORY_ASSEMBLY_H_
