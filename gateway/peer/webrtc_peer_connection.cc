#include "gateway/peer/webrtc_peer_connection.h"

#include <json/writer.h>
#ifdef PEERGATE_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "api/units/time_delta.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/logging/secret_redaction.h"
#include "gateway/peer/declined_bandwidth_estimation.h"
#include "gateway/peer/declined_video.h"
#include "gateway/peer/reoffer_check.h"
#include "gateway/signalling/candidate_check.h"
#include "gateway/signalling/incoming_message.h"
#include "gateway/signalling/offer_check.h"
#include "gateway/signalling/offer_normaliser.h"
#include "gateway/signalling/outgoing_message.h"
#include "gateway/websocket/client_warnings.h"
#include "gateway/websocket/current_session.h"
#include "gateway/websocket/handshake_refusal.h"
#include "pc/session_description.h"
#include "rtc_base/logging.h"
#include "rtc_base/ref_counted_object.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"

namespace {

// A report taken before the handshake ended (the library keeps one for
// 50 ms) cannot tell; the check asks again this often, and at most this
// many times before it takes the connection's word for it.
constexpr webrtc::TimeDelta kMediaKeyRecheck = webrtc::TimeDelta::Millis(100);
constexpr int kMaxMediaKeyChecks = 20;

constexpr char kCandidateLineHead[] = "a=candidate:";

// The ICE credentials of the call's own description, as its checks carry
// them.
std::vector<IceSourceGate::Credentials> CredentialsOf(
    const webrtc::SessionDescriptionInterface& description) {
  std::vector<IceSourceGate::Credentials> credentials;
  if (description.description() == nullptr) return credentials;
  for (const cricket::TransportInfo& transport : description.description()->transport_infos()) {
    credentials.push_back({transport.description.ice_ufrag, transport.description.ice_pwd});
  }
  return credentials;
}

}  // namespace

DummySetSessionDescriptionObserver* DummySetSessionDescriptionObserver::Create() {
  return new rtc::RefCountedObject<DummySetSessionDescriptionObserver>();
}

void DummySetSessionDescriptionObserver::OnSuccess() {
  RTC_LOG(LS_INFO) << peergate::kOnSuccess;
}

void DummySetSessionDescriptionObserver::OnFailure(webrtc::RTCError) {}

Webrtc_peer_connection::Webrtc_peer_connection(unsigned int port, in_addr address,
                                               bool audio_processing,
                                               const std::vector<peergate::IceServer>& ice_servers)
    : session_(std::make_unique<CurrentSession>()), ice_servers_(ice_servers) {
  peer_connection_factory_ = factory_assembly_.CreateFactory(
      port, address, bridge_counters_, source_gate_, tcp_gate_, audio_processing);
  if (peer_connection_factory_ == nullptr) {
    RTC_LOG(LS_ERROR) << peergate::kCreateFactoryFailed;
    state_ = peergate::CallState::kError;
    return;
  }
  if (!CreatePeerConnection()) {
    RTC_LOG(LS_ERROR) << peergate::kCreatePeerConnectionFailed;
    state_ = peergate::CallState::kError;
    return;
  }
  AddLocalStream();
  state_ = peergate::CallState::kReady;
}

Webrtc_peer_connection::~Webrtc_peer_connection() {
  RTC_LOG(LS_INFO) << peergate::kDestructor;
  if (const uint64_t dropped = candidate_budget_->dropped(); dropped > 0) {
    RTC_LOG(LS_WARNING) << peergate::kCandidatesDropped << dropped;
  }
  if (const uint64_t closed = tcp_gate_->closed(); closed > 0) {
    RTC_LOG(LS_WARNING) << peergate::kIceTcpClosings << closed;
  }
  // Closing the peer connection delivers the reports still asked for.
  if (media_keys_relay_ != nullptr) media_keys_relay_->Detach();
  if (dtls_failed_ && peer_connection_ != nullptr) {
    // The media library (built with its debug checks) aborts when it
    // destroys a peer connection whose DTLS handshake failed: its handshake
    // error handler checks a weak pointer on the network thread, which ties
    // the pointer to that thread, and the destructor then invalidates it on
    // this one. Closed, the peer connection has stopped its media, its
    // transports and the bridge device; the object itself is left to the
    // end of the process, which follows.
    peer_connection_->Close();
    [[maybe_unused]] webrtc::PeerConnectionInterface* const left = peer_connection_.release();
#ifdef PEERGATE_SANITIZE
    // Not a leak for the sanitizer build's leak check: this one object, and
    // what it holds, are left on purpose. A peer connection lost any other
    // way is still reported.
    __lsan_ignore_object(left);
#endif
  }
  peer_connection_ = nullptr;
  peer_connection_factory_ = nullptr;
  RTC_LOG(LS_INFO) << peergate::kDestructor << peergate::kDestructorEnd;
  stream_ = nullptr;
  audio_track_ = nullptr;
  // The proxies released here still needed the threads: the assembly, the
  // first member declared, is the last to go.
}

bool Webrtc_peer_connection::CreatePeerConnection() {
  // Without STUN or TURN servers the browser and the gateway meet on host
  // candidates: UDP ones, and passive TCP ones (ICE-TCP) for a browser
  // whose network lets only TCP through; IceTcpGate bounds what a
  // connection to those ports can do. DTLS-SRTP is always on.
  webrtc::PeerConnectionInterface::RTCConfiguration configuration;
  std::string urls;
  for (const peergate::IceServer& server : ice_servers_) {
    webrtc::PeerConnectionInterface::IceServer entry;
    entry.urls = server.urls;
    entry.username = server.username;
    entry.password = server.password;
    configuration.servers.push_back(entry);
    for (const std::string& url : server.urls) urls += " " + url;
  }
  RTC_LOG(LS_INFO) << peergate::kIceServers << (urls.empty() ? peergate::kNoIceServers : urls);
  auto created = peer_connection_factory_->CreatePeerConnectionOrError(
      configuration, webrtc::PeerConnectionDependencies(this));
  if (created.ok()) {
    peer_connection_ = created.MoveValue();
  }
  return peer_connection_ != nullptr;
}

void Webrtc_peer_connection::AddLocalStream() {
  rtc::scoped_refptr<webrtc::AudioSourceInterface> source =
      peer_connection_factory_->CreateAudioSource(cricket::AudioOptions());
  audio_track_ = peer_connection_factory_->CreateAudioTrack("audio", source.get());
  stream_ = peer_connection_factory_->CreateLocalMediaStream("stream");
  stream_->AddTrack(audio_track_);
  auto added = peer_connection_->AddTrack(audio_track_, {"stream"});
  if (!added.ok()) {
    RTC_LOG(LS_ERROR) << peergate::kAddStreamFailed;
    return;
  }
  // The track's transceiver is the one that the browser's audio section
  // takes, so what it negotiates is what the answer says.
  for (const auto& transceiver : peer_connection_->GetTransceivers()) {
    if (transceiver->sender() != added.value()) continue;
    // What the offer's audio may ask for; NormaliseOffer drops the rest.
    for (const webrtc::RtpHeaderExtensionCapability& extension :
         transceiver->HeaderExtensionsToOffer()) {
      header_extension_uris_.push_back(extension.uri);
    }
    if (!peergate::DeclineBandwidthEstimation(*transceiver)) {
      RTC_LOG(LS_WARNING) << peergate::kBandwidthEstimationKept;
    }
  }
}

bool Webrtc_peer_connection::call_taken() const {
  return session_->call_taken();
}

void Webrtc_peer_connection::OnSocketOpen(per_session_data__echo* session) {
  session_->Open(session);
}

void Webrtc_peer_connection::OnSocketClose(per_session_data__echo* session) {
  session_->Close(session);
}

bool Webrtc_peer_connection::OnSocketData(per_session_data__echo* session, unsigned char* text) {
  const char* message = reinterpret_cast<const char*>(text);
  if (!session_->Takes(session)) {
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(session)) << peergate::kNotTheCallersMessage;
    return false;
  }
  sender_ = session;
  bool accepted = false;
  Json::Value data;
  switch (peergate::ReadIncomingMessage(message, &data)) {
    case peergate::MessageKind::kNotJson:
      RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
          << peergate::kUnknownMessage << peergate::PeerText(message);
      break;
    case peergate::MessageKind::kIgnored:
      break;
    case peergate::MessageKind::kOffer:
      accepted = OnOffer(std::move(data));
      if (accepted) {
        session_->OnOfferTaken(session);
      }
      break;
    case peergate::MessageKind::kCandidate:
      accepted = OnPeerCandidate(std::move(data));
      break;
  }
  sender_ = nullptr;
  return accepted;
}

void Webrtc_peer_connection::RedactIcePasswords(const std::string& sdp) {
  for (const std::string& password : peergate::IcePasswordsOf(sdp)) {
    peergate::SecretRedaction::ForThisProcess().Add(password);
  }
}

bool Webrtc_peer_connection::OnOffer(Json::Value data) {
  std::string type;
  std::string sdp;
  switch (peergate::ReadOfferMembers(data, &type, &sdp)) {
    case peergate::OfferMembers::kNotAnOffer:
      return false;
    case peergate::OfferMembers::kNoSdp:
      RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_)) << peergate::kOfferWithoutSdp;
      return false;
    case peergate::OfferMembers::kComplete:
      break;
  }
  const peergate::NormalisedOffer normalised = peergate::NormaliseOffer(sdp, header_extension_uris_);
  // Checked before the library parses it: some fields it would abort on.
  const peergate::OfferFault fault = peergate::CheckOffer(normalised.sdp);
  if (fault.rule != peergate::OfferRule::kNone) {
    const size_t line = normalised.PeerLine(fault.line_number);
    const char* field = fault.rule == peergate::OfferRule::kCandidate
                            ? peergate::CandidateFaultText(fault.candidate)
                            : peergate::OfferRuleText(fault.rule);
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
        << peergate::kOfferSdpUnparsable << peergate::kSdpParseError << peergate::kOfferLine
        << line << peergate::kOfferLineField << field << peergate::kRefusedText
        << peergate::PeerText(fault.line);
    RefuseUnreadableOffer(line, fault.line, std::string(peergate::kBadField) + field);
    return false;
  }
  if (normalised.sdp.empty()) {
    RefuseEmptyOffer(sdp);
    return false;
  }
  if (peer_connection_ == nullptr) {
    return false;  // the session is in the error state and about to end
  }
  if (answering_) {
    RefuseOffer(peergate::ReofferFault::kAnswerPending);
    return false;
  }
  std::unique_ptr<webrtc::SessionDescriptionInterface> offer;
  if (first_offer_) {
    // A later offer: taken only if answering it keeps what runs.
    offer = ParseOffer(type, normalised.sdp, normalised);
    if (offer == nullptr) return false;
    const peergate::ReofferFault reoffer = peergate::CheckReoffer(*first_offer_, *offer);
    if (reoffer != peergate::ReofferFault::kNone) {
      RefuseOffer(reoffer);
      return false;
    }
  }
  const std::string taken = TakeOfferCandidates(normalised.sdp);
  if (offer == nullptr || taken.size() != normalised.sdp.size()) {
    offer = ParseOffer(type, taken, normalised);
    if (offer == nullptr) return false;
  }
  if (normalised.Changed()) {
    RTC_LOG(LS_INFO) << peergate::kOfferNormalised << normalised.stream_ids
                     << peergate::kNormalisedStreamIds << normalised.header_extensions
                     << peergate::kNormalisedHeaderExtensions << normalised.rtcp_candidates
                     << peergate::kNormalisedRtcpCandidates;
  }
  if (!first_offer_) {
    first_offer_ = peergate::FirstOfferOf(*offer);
    // The browser's ICE password goes from every log line from now on: the
    // library quotes SDP at verbose. A later offer the call takes has the
    // same.
    RedactIcePasswords(sdp);
  }
  peergate::DeclineVideo(offer.get());
  answering_ = true;
  remote_description_error_.clear();
  peer_connection_->SetRemoteDescription(
      std::move(offer), rtc::scoped_refptr<webrtc::SetRemoteDescriptionObserverInterface>(this));
  peer_connection_->CreateAnswer(this, webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
  RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_)) << peergate::kCreateAnswerOngoing;
  return true;
}

std::unique_ptr<webrtc::SessionDescriptionInterface> Webrtc_peer_connection::ParseOffer(
    const std::string& type, const std::string& sdp, const peergate::NormalisedOffer& offer) {
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::SessionDescriptionInterface> parsed(
      webrtc::CreateSessionDescription(type, sdp, &error));
  if (parsed == nullptr) {
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
        << peergate::kOfferSdpUnparsable << peergate::kSdpParseError
        << peergate::PeerText(error.description);
    // The candidates left out of `sdp` come after the line in question,
    // if at all: the line is found in the whole offer.
    RefuseUnreadableOffer(offer.PeerLine(offer.LineNumberOf(error.line)), error.line,
                          error.description);
  }
  return parsed;
}

void Webrtc_peer_connection::RefuseEmptyOffer(const std::string& sdp) {
  // The library would name no line: the first one the peer sent is where
  // its v= line should be.
  const size_t line = sdp.empty() ? 0 : 1;
  const std::string_view first(sdp.data(), std::min(sdp.find_first_of("\r\n"), sdp.size()));
  const char* const description =
      sdp.empty() ? peergate::kOfferEmpty : peergate::kOfferAllLinesLeftOut;
  RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
      << peergate::kOfferSdpUnparsable << peergate::kSdpParseError << description;
  RefuseUnreadableOffer(line, first, description);
}

void Webrtc_peer_connection::RefuseOffer(peergate::ReofferFault fault) {
  RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
      << peergate::kReofferRefused << peergate::ReofferFaultText(fault);
}

void Webrtc_peer_connection::RefuseUnreadableOffer(size_t line, std::string_view text,
                                                   const std::string& description) {
  if (sender_ == nullptr) {
    return;
  }
  // The peer's own line, back to it; the message area holds far more.
  constexpr size_t kQuotedLineBytes = peergate::kMaxOfferLineBytes;
  CurrentSession::SendTo(sender_, peergate::OfferRefusedMessageText(
                                      line, std::string(text.substr(0, kQuotedLineBytes)),
                                      description));
  peergate::CloseSoonWithRefusal(sender_, peergate::HandshakeRefusal::kOfferRefused);
}

std::string Webrtc_peer_connection::TakeOfferCandidates(const std::string& sdp) {
  std::string taken;
  taken.reserve(sdp.size());
  size_t start = 0;
  while (start < sdp.size()) {
    const size_t line_end = sdp.find('\n', start);
    const size_t end = line_end == std::string::npos ? sdp.size() : line_end + 1;
    const std::string_view line(sdp.data() + start, end - start);
    start = end;
    if (line.starts_with(kCandidateLineHead)) {
      // The offer check has taken the line's fields already.
      std::string_view candidate_line = line.substr(2);
      while (candidate_line.ends_with('\n') || candidate_line.ends_with('\r')) {
        candidate_line.remove_suffix(1);
      }
      webrtc::SdpParseError error;
      const std::unique_ptr<webrtc::IceCandidateInterface> candidate(
          webrtc::CreateIceCandidate("", 0, std::string(candidate_line), &error));
      if (candidate != nullptr && !TakeCandidate(candidate->candidate())) continue;
    }
    taken.append(line);
  }
  return taken;
}

bool Webrtc_peer_connection::TakeCandidate(const cricket::Candidate& candidate) {
  const peergate::CandidateVerdict verdict =
      candidate_budget_->Take(candidate, peergate::CandidateOrigin::kSignalled, rtc::TimeMillis());
  if (verdict == peergate::CandidateVerdict::kTaken ||
      verdict == peergate::CandidateVerdict::kRepeated) {
    return true;
  }
  candidate_budget_->WarnOfDrop(verdict, candidate.address());
  return false;
}

bool Webrtc_peer_connection::OnPeerCandidate(Json::Value data) {
  std::string sdp_mid;
  int sdp_mline_index = 0;
  std::string line;
  if (!peergate::ReadCandidateMembers(data, &sdp_mid, &sdp_mline_index, &line)) {
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_)) << peergate::kCandidateIncomplete;
    return false;
  }
  const peergate::CandidateFault fault = peergate::CheckCandidate(sdp_mid, sdp_mline_index, line);
  if (fault != peergate::CandidateFault::kNone) {
    const std::string refused = fault == peergate::CandidateFault::kSdpMid ? sdp_mid
                                : fault == peergate::CandidateFault::kSdpMLineIndex
                                    ? std::to_string(sdp_mline_index)
                                    : line;
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
        << peergate::kCandidateUnparsable << peergate::kSdpParseError << peergate::kBadField
        << peergate::CandidateFaultText(fault) << peergate::kRefusedText
        << peergate::PeerText(refused);
    return false;
  }
  if (peergate::IsRtcpCandidate(line)) {
    RTC_LOG(LS_INFO) << peergate::kRtcpCandidateDropped;
    return false;
  }
  if (peer_connection_ == nullptr) {
    return false;
  }
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::IceCandidateInterface> candidate(
      webrtc::CreateIceCandidate(sdp_mid, sdp_mline_index, line, &error));
  if (candidate == nullptr) {
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_))
        << peergate::kCandidateUnparsable << peergate::kSdpParseError
        << peergate::PeerText(error.description);
    return false;
  }
  const peergate::CandidateVerdict verdict = candidate_budget_->Take(
      candidate->candidate(), peergate::CandidateOrigin::kSignalled, rtc::TimeMillis());
  switch (verdict) {
    case peergate::CandidateVerdict::kRepeated:
      return true;  // the call has it: nothing new for the library
    case peergate::CandidateVerdict::kTaken:
      break;
    case peergate::CandidateVerdict::kOverTotal:
    case peergate::CandidateVerdict::kOverLearned:
    case peergate::CandidateVerdict::kOverRate:
      candidate_budget_->WarnOfDrop(verdict, candidate->candidate().address());
      return false;
  }
  if (!peer_connection_->AddIceCandidate(candidate.get())) {
    // Not the call's after all: it may come again once it can be applied.
    candidate_budget_->Forget(candidate->candidate());
    RTC_LOG_IF(LS_WARNING, peergate::MayWarnAbout(sender_)) << peergate::kCandidateRejected;
    return false;
  }
  std::ostringstream text;
  text << data;
  // The stream form spans lines; escaped, it stays one, whole.
  constexpr size_t kAppliedCandidateLogBytes = 1024;
  RTC_LOG(LS_INFO) << peergate::kCandidateApplied
                   << peergate::PeerText(text.str(), kAppliedCandidateLogBytes);
  return true;
}

bool Webrtc_peer_connection::RequestStatistics(
    rtc::scoped_refptr<webrtc::RTCStatsCollectorCallback> callback) {
  if (peer_connection_ == nullptr) return false;
  peer_connection_->GetStats(callback.get());
  return true;
}

void Webrtc_peer_connection::OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) {}

void Webrtc_peer_connection::OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) {
  RTC_LOG(LS_INFO) << peergate::kOnAddStream << peergate::kRemoteStream << stream->id();
}

void Webrtc_peer_connection::OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>) {}

void Webrtc_peer_connection::OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) {}

void Webrtc_peer_connection::OnRenegotiationNeeded() {}

void Webrtc_peer_connection::OnIceConnectionChange(
    webrtc::PeerConnectionInterface::IceConnectionState new_state) {
  // The library reports ICE connected only once the DTLS handshake has
  // made the transport writable; a handshake that fails never gets here.
  if (new_state == webrtc::PeerConnectionInterface::kIceConnectionConnected) {
    media_key_checks_ = 0;
    CheckMediaKeys();
  } else if (new_state == webrtc::PeerConnectionInterface::kIceConnectionDisconnected) {
    state_ = peergate::CallState::kIdle;
  }
}

void Webrtc_peer_connection::OnConnectionChange(
    webrtc::PeerConnectionInterface::PeerConnectionState new_state) {
  // Failed means ICE or DTLS failed. ICE failing leaves the state as it
  // is; DTLS failing (the peer's certificate does not match its
  // fingerprint, say) leaves a call that can carry no media.
  if (new_state != webrtc::PeerConnectionInterface::PeerConnectionState::kFailed ||
      peer_connection_ == nullptr ||
      peer_connection_->standardized_ice_connection_state() ==
          webrtc::PeerConnectionInterface::kIceConnectionFailed) {
    return;
  }
  OnMediaKeys(MediaKeys::kDtlsFailed);
}

void Webrtc_peer_connection::CheckMediaKeys() {
  if (peer_connection_ == nullptr) return;
  if (media_keys_relay_ == nullptr) {
    media_keys_relay_ = StatisticsRelay::Create(
        [this](const webrtc::RTCStatsReport& report) { OnMediaKeys(ReadMediaKeys(report)); });
  }
  ++media_key_checks_;
  peer_connection_->GetStats(media_keys_relay_.get());
}

void Webrtc_peer_connection::OnMediaKeys(MediaKeys keys) {
  // Only a call that is still coming up changes here: one that has ended
  // (idle) or failed stays so.
  if (state_ != peergate::CallState::kReady && state_ != peergate::CallState::kRunning) return;
  switch (keys) {
    case MediaKeys::kKeyed:
      state_ = peergate::CallState::kRunning;
      return;
    case MediaKeys::kDtlsFailed:
      RTC_LOG(LS_ERROR) << peergate::kDtlsFailed;
      dtls_failed_ = true;
      state_ = peergate::CallState::kError;
      return;
    case MediaKeys::kNoSrtpProfile:
      RTC_LOG(LS_ERROR) << peergate::kNoSrtpProfile << OfferedSrtpProfiles()
                        << peergate::kNoSrtpProfileEnd;
      state_ = peergate::CallState::kError;
      return;
    case MediaKeys::kUnknown:
      break;
  }
  if (state_ == peergate::CallState::kRunning) return;
  if (media_key_checks_ >= kMaxMediaKeyChecks) {
    state_ = peergate::CallState::kRunning;
    return;
  }
  rtc::Thread::Current()->PostDelayedTask(
      webrtc::SafeTask(task_safety_.flag(), [this] { CheckMediaKeys(); }), kMediaKeyRecheck);
}

void Webrtc_peer_connection::OnIceGatheringChange(
    webrtc::PeerConnectionInterface::IceGatheringState) {}

void Webrtc_peer_connection::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
  std::string line;
  if (!candidate->ToString(&line)) {
    RTC_LOG(LS_ERROR) << peergate::kCandidateNotSerialized;
    return;
  }
  session_->Send(
      peergate::CandidateMessageText(candidate->sdp_mid(), candidate->sdp_mline_index(), line));
}

void Webrtc_peer_connection::OnIceConnectionReceivingChange(bool) {}

void Webrtc_peer_connection::AddRef() const {}

rtc::RefCountReleaseStatus Webrtc_peer_connection::Release() const {
  return rtc::RefCountReleaseStatus::kOtherRefsRemained;
}

void Webrtc_peer_connection::OnSuccess(webrtc::SessionDescriptionInterface* desc) {
  RTC_LOG(LS_INFO) << peergate::kOnSuccess;
  // Taken before SetLocalDescription, which takes the description over.
  std::string sdp;
  desc->ToString(&sdp);
  // Before the ports that use it exist: the library's complaint about a
  // STUN request with a wrong MESSAGE-INTEGRITY names it.
  RedactIcePasswords(sdp);
  const std::string type = desc->type();
  // Before the browser can have the answer: its checks come from addresses
  // the call may not know yet.
  source_gate_->SetLocalCredentials(CredentialsOf(*desc));
  answering_ = false;
  answered_ = true;
  peer_connection_->SetLocalDescription(DummySetSessionDescriptionObserver::Create(), desc);
  RTC_LOG(LS_WARNING) << peergate::kAnswerSet;
  session_->Send(peergate::AnswerMessageText(type, sdp));
}

void Webrtc_peer_connection::OnFailure(webrtc::RTCError error) {
  answering_ = false;
  if (answered_) {
    // A later offer: the call runs on what the first one made.
    RTC_LOG(LS_WARNING) << peergate::kReofferAnswerFailed << peergate::PeerText(error.message());
    if (peer_connection_ != nullptr &&
        peer_connection_->signaling_state() == webrtc::PeerConnectionInterface::kHaveRemoteOffer) {
      peer_connection_->SetRemoteDescription(
          DummySetSessionDescriptionObserver::Create(),
          webrtc::CreateSessionDescription(webrtc::SdpType::kRollback, "").release());
    }
    return;
  }
  // Why the offer could not be applied says more than that no answer could
  // be made for it.
  RefuseFirstOffer(remote_description_error_.empty() ? error.message()
                                                     : remote_description_error_);
}

void Webrtc_peer_connection::OnSetRemoteDescriptionComplete(webrtc::RTCError error) {
  if (!error.ok()) remote_description_error_ = error.message();
}

void Webrtc_peer_connection::RefuseFirstOffer(const std::string& reason) {
  RTC_LOG(LS_WARNING) << peergate::kFirstOfferNotAnswered << peergate::PeerText(reason);
  first_offer_.reset();
  if (per_session_data__echo* const caller = session_->ReleaseCaller()) {
    CurrentSession::SendTo(caller,
                           peergate::OfferRefusedMessageText(
                               0, "", peergate::PeerText(reason, peergate::kMaxOfferLineBytes)));
    peergate::CloseSoonWithRefusal(caller, peergate::HandshakeRefusal::kOfferRefused);
  }
  // Not from inside the library's report: the peer connection goes.
  rtc::Thread::Current()->PostTask(
      webrtc::SafeTask(task_safety_.flag(), [this] { ReplacePeerConnection(); }));
}

void Webrtc_peer_connection::ReplacePeerConnection() {
  // Nothing of the old one is connected: it had no answer, so neither
  // candidates of its own nor checks. The candidates the refused offer
  // brought are the next offer's to bring again.
  peer_connection_->Close();
  peer_connection_ = nullptr;
  header_extension_uris_.clear();
  candidate_budget_->ForgetTaken();
  answering_ = false;
  if (!CreatePeerConnection()) {
    RTC_LOG(LS_ERROR) << peergate::kCreatePeerConnectionFailed;
    state_ = peergate::CallState::kError;
    return;
  }
  AddLocalStream();
}
