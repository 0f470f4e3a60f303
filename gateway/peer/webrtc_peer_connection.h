#ifndef GATEWAY_PEER_WEBRTC_PEER_CONNECTION_H_
#define GATEWAY_PEER_WEBRTC_PEER_CONNECTION_H_

#include <netinet/in.h>

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/jsep.h"
#include "api/media_stream_interface.h"
#include "api/peer_connection_interface.h"
#include "api/scoped_refptr.h"
#include "api/set_remote_description_observer_interface.h"
#include "api/stats/rtc_stats_collector_callback.h"
#include "api/task_queue/pending_task_safety_flag.h"
#include "audio_bridge/bridge_counters.h"
#include "gateway/ice/ice_settings.h"
#include "gateway/peer/ice_source_gate.h"
#include "gateway/peer/ice_tcp_gate.h"
#include "gateway/peer/media_keys.h"
#include "gateway/peer/peer_connection_factory_assembly.h"
#include "gateway/signalling/offer_normaliser.h"
#include "gateway/peer/remote_candidate_budget.h"
#include "gateway/peer/reoffer_check.h"
#include "gateway/signalling/per_session_data_echo.h"
#include "gateway/statistics/call_statistics_source.h"
#include "gateway/statistics/statistics_relay.h"
#include "gateway/store/call_state.h"

class CurrentSession;

// Reports of Set{Remote,Local}Description are of no interest: a failure
// there shows up later as a failed answer or as ICE that never connects.
class DummySetSessionDescriptionObserver : public webrtc::SetSessionDescriptionObserver {
 public:
  // Reference counted from zero; the peer connection frees it after
  // reporting.
  static DummySetSessionDescriptionObserver* Create();

  void OnSuccess() override;
  void OnFailure(webrtc::RTCError error) override;
};

// The one peer session of the process: the peer connection with the local
// audio track, the browser's signalling messages in and out, and the call
// state that the process loop writes to the call row. The factory and its
// threads are the assembly's; the websocket writes are the current
// session's.
//
// Everything here runs on the main thread, which is WebRTC's signalling
// thread: websocket callbacks reach it inside the websocket service, WebRTC's
// observer callbacks inside the loop's message dispatch.
class Webrtc_peer_connection : public webrtc::PeerConnectionObserver,
                               public webrtc::CreateSessionDescriptionObserver,
                               public CallStatisticsSource,
                               public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  // `port` and `address` (network byte order) are where the call's device
  // audio goes; `audio_processing` as PeerConnectionFactoryAssembly takes
  // it; `ice_servers` the STUN and TURN servers to gather candidates through
  // (none: host candidates only). When the factory or the peer connection
  // cannot be made the session is left in the error state, so the process
  // ends with 'error'.
  Webrtc_peer_connection(unsigned int port, in_addr address, bool audio_processing,
                         const std::vector<peergate::IceServer>& ice_servers = {});
  ~Webrtc_peer_connection() override;

  Webrtc_peer_connection(const Webrtc_peer_connection&) = delete;
  Webrtc_peer_connection& operator=(const Webrtc_peer_connection&) = delete;

  // Keep the current session (CurrentSession says how).
  void OnSocketOpen(per_session_data__echo* session);
  void OnSocketClose(per_session_data__echo* session);
  // `text` is one whole incoming message, NUL-terminated. Until the call
  // has taken an offer, messages of every open connection are handled
  // alike; the connection whose offer it takes is its caller, and from then
  // on the messages of any other are dropped. Warnings about them are
  // limited per connection (client_warnings). Returns whether the call
  // accepted the message: an offer that is being answered, or a candidate
  // that was added.
  bool OnSocketData(per_session_data__echo* session, unsigned char* text);
  // Whether the call has taken an offer: it has its one caller.
  bool call_taken() const;
  bool OnOffer(Json::Value data);
  bool OnPeerCandidate(Json::Value data);

  // CallStatisticsSource
  bool RequestStatistics(
      rtc::scoped_refptr<webrtc::RTCStatsCollectorCallback> callback) override;
  const webrtc::BridgeCounters& bridge_counters() const override { return *bridge_counters_; }
  peergate::CallState call_state() const override { return state_; }

  // webrtc::PeerConnectionObserver
  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState new_state) override;
  void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
  void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override;
  void OnRenegotiationNeeded() override;
  void OnIceConnectionChange(
      webrtc::PeerConnectionInterface::IceConnectionState new_state) override;
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState new_state) override;
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState new_state) override;
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
  void OnIceConnectionReceivingChange(bool receiving) override;

  // The process owns this object; WebRTC, which holds every answer observer
  // by reference, must never delete it.
  void AddRef() const override;
  rtc::RefCountReleaseStatus Release() const override;

  // webrtc::CreateSessionDescriptionObserver: the answer.
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
  void OnFailure(webrtc::RTCError error) override;

  // webrtc::SetRemoteDescriptionObserverInterface: the offer, applied. It
  // reports before the answer's observer does.
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override;

  // Ready once constructed; running once ICE is connected and the DTLS
  // handshake has given the media its keys; idle on ICE disconnected; error
  // when no answer can be made, the DTLS handshake fails or it agrees on no
  // SRTP profile. Read by the process loop between dispatches.
  peergate::CallState state_ = peergate::CallState::kReady;

 private:
  // Keeps the ICE passwords of `sdp` out of every log line.
  static void RedactIcePasswords(const std::string& sdp);
  bool CreatePeerConnection();
  void AddLocalStream();
  // The call's first offer parsed but the library could not apply or
  // answer it, for `reason`: the peer that sent it is told and closed, and
  // the call waits for another offer, on a fresh peer connection.
  void RefuseFirstOffer(const std::string& reason);
  // The library keeps some failures in its peer connection (every later
  // offer would fail for them too): a new one replaces it.
  void ReplacePeerConnection();
  // ICE is connected, so DTLS has completed: ask the statistics whether it
  // also gave SRTP keys.
  void CheckMediaKeys();
  void OnMediaKeys(MediaKeys keys);

  // The offer's SDP (`sdp`: `offer`'s, or that less some candidates)
  // parsed by the library; none, after a warning and the peer told, when it
  // does not parse.
  std::unique_ptr<webrtc::SessionDescriptionInterface> ParseOffer(
      const std::string& type, const std::string& sdp, const peergate::NormalisedOffer& offer);
  // Refuses an offer (`sdp` as the peer sent it) of which no line is left
  // for the library to read.
  void RefuseEmptyOffer(const std::string& sdp);
  // The one warning about a later offer that the call does not take.
  void RefuseOffer(peergate::ReofferFault fault);
  // Tells the connection that sent the offer being handled that it cannot
  // be read (its line `line`, whose text is `text`, for what `description`
  // says), and closes it.
  void RefuseUnreadableOffer(size_t line, std::string_view text, const std::string& description);
  // The offer's SDP without the a=candidate lines the candidate budget does
  // not take.
  std::string TakeOfferCandidates(const std::string& sdp);
  // Whether the budget takes one of the offer's candidates (or has it).
  bool TakeCandidate(const cricket::Candidate& candidate);

  // Shared with the bridge device, which the media engine owns.
  const std::shared_ptr<webrtc::BridgeCounters> bridge_counters_ =
      std::make_shared<webrtc::BridgeCounters>();
  // The call's remote candidates, counted here for the browser's and on the
  // network thread for the sources of checks, which the call's sockets put
  // to the gate; the factory's socket factory holds the gate too.
  const std::shared_ptr<peergate::RemoteCandidateBudget> candidate_budget_ =
      std::make_shared<peergate::RemoteCandidateBudget>();
  const std::shared_ptr<IceSourceGate> source_gate_ =
      std::make_shared<IceSourceGate>(candidate_budget_);
  // The connections to the call's ICE-TCP ports, on the network thread;
  // read here only for the count of those it closed.
  const std::shared_ptr<IceTcpGate> tcp_gate_ = std::make_shared<IceTcpGate>(source_gate_);
  // Declared before the WebRTC objects, so that its threads outlive them.
  PeerConnectionFactoryAssembly factory_assembly_;

  // The websocket's, whose library the session's users need not see.
  const std::unique_ptr<CurrentSession> session_;
  // The connection whose message OnSocketData is handling, none between
  // messages: the warnings about the message count against it.
  per_session_data__echo* sender_ = nullptr;
  // The header extensions the audio track's transceiver can negotiate.
  std::vector<std::string> header_extension_uris_;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> audio_track_;
  rtc::scoped_refptr<webrtc::MediaStreamInterface> stream_;
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> peer_connection_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> peer_connection_factory_;
  // What every peer connection of the call gathers through.
  const std::vector<peergate::IceServer> ice_servers_;
  // Why the library could not apply the offer being answered; empty when
  // it could.
  std::string remote_description_error_;

  // The media key check's reports, and how often it has asked.
  rtc::scoped_refptr<StatisticsRelay> media_keys_relay_;
  int media_key_checks_ = 0;
  // The handshake failed: the peer connection cannot be destroyed (see the
  // destructor).
  bool dtls_failed_ = false;
  // What the call's first offer fixed, once it has been taken; whether an
  // answer is being made; whether one has been (later offers' failures
  // then leave the call as it is).
  std::optional<peergate::FirstOffer> first_offer_;
  bool answering_ = false;
  bool answered_ = false;
  // Drops the check's delayed retries once the session has gone.
  webrtc::ScopedTaskSafety task_safety_;
};

#endif  // GATEWAY_PEER_WEBRTC_PEER_CONNECTION_H_
