#ifndef GATEWAY_WEBRTC_PEER_CONNECTION_H_
#define GATEWAY_WEBRTC_PEER_CONNECTION_H_

#include <netinet/in.h>

#include <memory>
#include <string>

#include <json/value.h>

#include "api/jsep.h"
#include "api/media_stream_interface.h"
#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "gateway/call_state.h"
#include "gateway/per_session_data_echo.h"
#include "rtc_base/thread.h"

// Reports of Set{Remote,Local}Description are of no interest: a failure
// there shows up later as a failed answer or as ICE that never connects.
class DummySetSessionDescriptionObserver
    : public webrtc::SetSessionDescriptionObserver {
 public:
  // Reference counted from zero; the peer connection frees it after
  // reporting.
  static DummySetSessionDescriptionObserver* Create();

  void OnSuccess() override;
  void OnFailure(webrtc::RTCError error) override;
};

// The one peer session of the process: the WebRTC factory and peer
// connection with the local audio track, the current signalling session,
// and the call state that the process loop writes to the call row.
//
// Everything here runs on the main thread, which is WebRTC's signalling
// thread: websocket callbacks reach it inside the websocket service, WebRTC's
// observer callbacks inside the loop's message dispatch.
class Webrtc_peer_connection : public webrtc::PeerConnectionObserver,
                               public webrtc::CreateSessionDescriptionObserver {
 public:
  // `port` and `address` (network byte order) are where the call's device
  // audio goes. `audio_processing` runs the media library's audio processing
  // (echo canceller, noise suppressor, gain control, filters) with its
  // defaults on the device's line; without it the device's voice goes to the
  // encoder as it came. When the factory or the peer connection cannot be
  // made the session is left in the error state, so the process ends with
  // 'error'.
  Webrtc_peer_connection(unsigned int port, in_addr address, bool audio_processing);
  ~Webrtc_peer_connection() override;

  Webrtc_peer_connection(const Webrtc_peer_connection&) = delete;
  Webrtc_peer_connection& operator=(const Webrtc_peer_connection&) = delete;

  // The newest connection becomes the target of outgoing messages; any close
  // leaves none current.
  void OnSocketOpen(per_session_data__echo* session);
  void OnSocketClose(per_session_data__echo* session);
  // `text` is one whole incoming message, NUL-terminated. Messages of every
  // open connection are handled alike.
  void OnSocketData(per_session_data__echo* session, unsigned char* text);
  void OnOffer(Json::Value data);
  void OnPeerCandidate(Json::Value data);

  // webrtc::PeerConnectionObserver
  void OnSignalingChange(
      webrtc::PeerConnectionInterface::SignalingState new_state) override;
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
  void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
  void OnDataChannel(
      rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override;
  void OnRenegotiationNeeded() override;
  void OnIceConnectionChange(
      webrtc::PeerConnectionInterface::IceConnectionState new_state) override;
  void OnIceGatheringChange(
      webrtc::PeerConnectionInterface::IceGatheringState new_state) override;
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
  void OnIceConnectionReceivingChange(bool receiving) override;

  // The process owns this object; WebRTC, which holds every answer observer
  // by reference, must never delete it.
  void AddRef() const override;
  rtc::RefCountReleaseStatus Release() const override;

  // webrtc::CreateSessionDescriptionObserver: the answer.
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
  void OnFailure(webrtc::RTCError error) override;

  // Ready once constructed; running on ICE connected, idle on ICE
  // disconnected, error when no answer can be made. Read by the process loop
  // between dispatches.
  peergate::CallState state_ = peergate::CallState::kReady;

 private:
  bool CreatePeerConnectionFactory(unsigned int port, in_addr address,
                                   bool audio_processing);
  bool CreatePeerConnection();
  void AddLocalStream();
  // Writes `text` as one text frame on the current session.
  void SendText(const std::string& text);

  // Declared first so that they outlive every WebRTC object below.
  std::unique_ptr<rtc::Thread> network_thread_;
  std::unique_ptr<rtc::Thread> worker_thread_;
  rtc::Thread* signaling_thread_ = nullptr;

  per_session_data__echo* session_ = nullptr;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> audio_track_;
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream_;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> peer_connection_factory_;
};

#endif  // GATEWAY_WEBRTC_PEER_CONNECTION_H_
