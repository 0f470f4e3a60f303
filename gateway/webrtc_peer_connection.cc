#include "gateway/webrtc_peer_connection.h"

#include <libwebsockets.h>

#include <json/writer.h>

#include <sstream>
#include <utility>

#include "api/audio_codecs/audio_decoder_factory_template.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/g711/audio_decoder_g711.h"
#include "api/audio_codecs/g711/audio_encoder_g711.h"
#include "api/audio_codecs/g722/audio_decoder_g722.h"
#include "api/audio_codecs/g722/audio_encoder_g722.h"
#include "api/audio_codecs/opus/audio_decoder_opus.h"
#include "api/call/call_factory_interface.h"
#include "api/field_trials.h"
#include "api/rtc_event_log/rtc_event_log_factory.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "audio_bridge/bridge_audio_device_module.h"
#include "audio_bridge/device_voice_opus_encoder.h"
#include "audio_bridge/file_audio_device_factory.h"
#include "gateway/declined_video_decoder_factory.h"
#include "gateway/declined_video_encoder_factory.h"
#include "gateway/incoming_message.h"
#include "gateway/outgoing_message.h"
#include "media/engine/webrtc_media_engine.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "pc/session_description.h"
#include "rtc_base/logging.h"
#include "rtc_base/ref_counted_object.h"

namespace {

// The call carries audio only. Each video section of an offer is taken as
// inactive, so the answer declines it (a=inactive) while the section stays in
// its BUNDLE group, which every peer accepts.
void DeclineVideo(webrtc::SessionDescriptionInterface* offer) {
  for (cricket::ContentInfo& content : offer->description()->contents()) {
    cricket::MediaContentDescription* media = content.media_description();
    if (media != nullptr && media->type() == cricket::MEDIA_TYPE_VIDEO) {
      media->set_direction(webrtc::RtpTransceiverDirection::kInactive);
    }
  }
}

}  // namespace

static_assert(LWS_PRE == kFrameHeaderRoom,
              "the send area's reserved room must be the library's LWS_PRE");

DummySetSessionDescriptionObserver* DummySetSessionDescriptionObserver::Create() {
  return new rtc::RefCountedObject<DummySetSessionDescriptionObserver>();
}

void DummySetSessionDescriptionObserver::OnSuccess() {
  RTC_LOG(LS_INFO) << "OnSuccess";
}

void DummySetSessionDescriptionObserver::OnFailure(webrtc::RTCError) {}

Webrtc_peer_connection::Webrtc_peer_connection(unsigned int port,
                                               in_addr address,
                                               bool audio_processing) {
  if (!CreatePeerConnectionFactory(port, address, audio_processing)) {
    RTC_LOG(LS_ERROR) << "CreatePeerConnectionFactory failed";
    state_ = peergate::CallState::kError;
    return;
  }
  if (!CreatePeerConnection()) {
    RTC_LOG(LS_ERROR) << "CreatePeerConnection failed";
    state_ = peergate::CallState::kError;
    return;
  }
  AddLocalStream();
  state_ = peergate::CallState::kReady;
}

Webrtc_peer_connection::~Webrtc_peer_connection() {
  RTC_LOG(LS_INFO) << "~Webrtc_peer_connection";
  peer_connection_ = nullptr;
  peer_connection_factory_ = nullptr;
  RTC_LOG(LS_INFO) << "~Webrtc_peer_connection" << "end";
  stream_ = nullptr;
  audio_track_ = nullptr;
  // The proxies released above still needed the signalling thread object.
  if (signaling_thread_ != nullptr) {
    rtc::ThreadManager::Instance()->UnwrapCurrentThread();
  }
}

bool Webrtc_peer_connection::CreatePeerConnectionFactory(unsigned int port,
                                                         in_addr address,
                                                         bool audio_processing) {
  // The bridge device takes its destination when the media engine creates
  // it, which happens inside the factory's creation.
  webrtc::FileAudioDeviceFactory::SetIpAddrToUse(port, address);

  network_thread_ = rtc::Thread::CreateWithSocketServer();
  worker_thread_ = rtc::Thread::Create();
  // Named, so that per-thread tools (top -H, /proc) tell them apart.
  network_thread_->SetName("pc_network", nullptr);
  worker_thread_->SetName("pc_worker", nullptr);
  if (!network_thread_->Start() || !worker_thread_->Start()) {
    return false;
  }
  signaling_thread_ = rtc::ThreadManager::Instance()->WrapCurrentThread();
  if (signaling_thread_ == nullptr) {
    return false;
  }
  // The factory is assembled here rather than by CreatePeerConnectionFactory,
  // which puts in an audio processing module whenever it is given none: the
  // voice engine runs without one, and only this way can it be left out.
  webrtc::PeerConnectionFactoryDependencies dependencies;
  dependencies.network_thread = network_thread_.get();
  dependencies.worker_thread = worker_thread_.get();
  dependencies.signaling_thread = signaling_thread_;
  dependencies.socket_factory = network_thread_->socketserver();
  dependencies.task_queue_factory = webrtc::CreateDefaultTaskQueueFactory();
  dependencies.call_factory = webrtc::CreateCallFactory();
  dependencies.event_log_factory =
      std::make_unique<webrtc::RtcEventLogFactory>(dependencies.task_queue_factory.get());

  // The library's RTP send path otherwise hands every packet from the
  // encoder to a pacer queue and a send-controller queue of their own before
  // the network thread: two more thread wake-ups per 10 ms packet. Run on the
  // worker thread, the call costs about a tenth less CPU at the same delays
  // (bench/audio_figures.py).
  auto field_trials =
      webrtc::FieldTrials::CreateNoGlobal("WebRTC-SendPacketsOnWorkerThread/Enabled/");
  cricket::MediaEngineDependencies media;
  media.task_queue_factory = dependencies.task_queue_factory.get();
  media.trials = field_trials.get();
  dependencies.trials = std::move(field_trials);
  // The module's audio buffer belongs to the thread that builds it, and the
  // voice engine drives it from the worker.
  media.adm = worker_thread_->BlockingCall(
      [] { return webrtc::CreateBridgeAudioDeviceModule(); });
  // Browsers offer Opus first; G.722 and G.711 serve those that do not.
  media.audio_encoder_factory =
      webrtc::CreateAudioEncoderFactory<webrtc::DeviceVoiceOpusEncoder,
                                        webrtc::AudioEncoderG722,
                                        webrtc::AudioEncoderG711>();
  media.audio_decoder_factory =
      webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderG722,
                                        webrtc::AudioDecoderG711>();
  if (audio_processing) {
    media.audio_processing = webrtc::AudioProcessingBuilder().Create();
  }
  RTC_LOG(LS_INFO) << "Audio processing on the device's line: "
                   << (audio_processing ? "on" : "off");
  // Video is only ever declined (DeclineVideo), so no video codec is made.
  media.video_encoder_factory = std::make_unique<peergate::DeclinedVideoEncoderFactory>();
  media.video_decoder_factory = std::make_unique<peergate::DeclinedVideoDecoderFactory>();
  dependencies.media_engine = cricket::CreateMediaEngine(std::move(media));

  // From here the factory's media engine holds the module; its last
  // reference goes on the worker, when the engine ends.
  peer_connection_factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
  return peer_connection_factory_ != nullptr;
}

bool Webrtc_peer_connection::CreatePeerConnection() {
  // No STUN or TURN server: the browser and the gateway meet on host
  // candidates. DTLS-SRTP is always on.
  webrtc::PeerConnectionInterface::RTCConfiguration configuration;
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
  if (!peer_connection_->AddTrack(audio_track_, {"stream"}).ok()) {
    RTC_LOG(LS_ERROR) << "Adding stream to PeerConnection failed";
  }
}

void Webrtc_peer_connection::OnSocketOpen(per_session_data__echo* session) {
  if (session_ != nullptr) {
    lwsl_notice("Websocket has been connected.");
  }
  session_ = session;
}

void Webrtc_peer_connection::OnSocketClose(per_session_data__echo* session) {
  if (session != session_) {
    lwsl_notice("Websocket error.");
  }
  session_ = nullptr;
}

void Webrtc_peer_connection::OnSocketData(per_session_data__echo*,
                                          unsigned char* text) {
  const char* message = reinterpret_cast<const char*>(text);
  Json::Value data;
  switch (peergate::ReadIncomingMessage(message, &data)) {
    case peergate::MessageKind::kNotJson:
      RTC_LOG(LS_WARNING) << "Received unknown message. " << message;
      return;
    case peergate::MessageKind::kIgnored:
      return;
    case peergate::MessageKind::kOffer:
      OnOffer(std::move(data));
      return;
    case peergate::MessageKind::kCandidate:
      OnPeerCandidate(std::move(data));
      return;
  }
}

void Webrtc_peer_connection::OnOffer(Json::Value data) {
  std::string type;
  std::string sdp;
  switch (peergate::ReadOfferMembers(data, &type, &sdp)) {
    case peergate::OfferMembers::kNotAnOffer:
      return;
    case peergate::OfferMembers::kNoSdp:
      RTC_LOG(LS_WARNING) << "Can't parse received session description message.";
      return;
    case peergate::OfferMembers::kComplete:
      break;
  }
  if (peer_connection_ == nullptr) {
    return;  // the session is in state -1 and about to end
  }
  webrtc::SdpParseError error;
  webrtc::SessionDescriptionInterface* offer =
      webrtc::CreateSessionDescription(type, sdp, &error);
  if (offer == nullptr) {
    RTC_LOG(LS_WARNING) << "Can't parse received session description message. "
                        << "SdpParseError was: " << error.description;
    return;
  }
  DeclineVideo(offer);
  peer_connection_->SetRemoteDescription(DummySetSessionDescriptionObserver::Create(),
                                         offer);
  peer_connection_->CreateAnswer(
      this, webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
  RTC_LOG(LS_WARNING) << "peer_connection_->CreateAnswer ongoing! ";
}

void Webrtc_peer_connection::OnPeerCandidate(Json::Value data) {
  std::string sdp_mid;
  int sdp_mline_index = 0;
  std::string line;
  if (!peergate::ReadCandidateMembers(data, &sdp_mid, &sdp_mline_index, &line)) {
    RTC_LOG(LS_WARNING) << "Can't parse received message.";
    return;
  }
  if (peer_connection_ == nullptr) {
    return;
  }
  webrtc::SdpParseError error;
  std::unique_ptr<webrtc::IceCandidateInterface> candidate(
      webrtc::CreateIceCandidate(sdp_mid, sdp_mline_index, line, &error));
  if (candidate == nullptr) {
    RTC_LOG(LS_WARNING) << "Can't parse received candidate message. "
                        << "SdpParseError was: " << error.description;
    return;
  }
  if (!peer_connection_->AddIceCandidate(candidate.get())) {
    RTC_LOG(LS_WARNING) << "Failed to apply the received candidate";
    return;
  }
  std::ostringstream text;
  text << data;
  RTC_LOG(LS_INFO) << " Received candidate :" << text.str();
}

void Webrtc_peer_connection::OnSignalingChange(
    webrtc::PeerConnectionInterface::SignalingState) {}

void Webrtc_peer_connection::OnAddStream(
    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) {
  RTC_LOG(LS_INFO) << "OnAddStream" << "  Remote stream " << stream->id();
}

void Webrtc_peer_connection::OnRemoveStream(
    rtc::scoped_refptr<webrtc::MediaStreamInterface>) {}

void Webrtc_peer_connection::OnDataChannel(
    rtc::scoped_refptr<webrtc::DataChannelInterface>) {}

void Webrtc_peer_connection::OnRenegotiationNeeded() {}

void Webrtc_peer_connection::OnIceConnectionChange(
    webrtc::PeerConnectionInterface::IceConnectionState new_state) {
  if (new_state == webrtc::PeerConnectionInterface::kIceConnectionConnected) {
    state_ = peergate::CallState::kRunning;
  } else if (new_state == webrtc::PeerConnectionInterface::kIceConnectionDisconnected) {
    state_ = peergate::CallState::kIdle;
  }
}

void Webrtc_peer_connection::OnIceGatheringChange(
    webrtc::PeerConnectionInterface::IceGatheringState) {}

void Webrtc_peer_connection::OnIceCandidate(
    const webrtc::IceCandidateInterface* candidate) {
  std::string line;
  if (!candidate->ToString(&line)) {
    RTC_LOG(LS_ERROR) << "Failed to serialize candidate";
    return;
  }
  SendText(peergate::CandidateMessageText(candidate->sdp_mid(),
                                          candidate->sdp_mline_index(), line));
}

void Webrtc_peer_connection::OnIceConnectionReceivingChange(bool) {}

void Webrtc_peer_connection::AddRef() const {}

rtc::RefCountReleaseStatus Webrtc_peer_connection::Release() const {
  return rtc::RefCountReleaseStatus::kOtherRefsRemained;
}

void Webrtc_peer_connection::OnSuccess(webrtc::SessionDescriptionInterface* desc) {
  RTC_LOG(LS_INFO) << "OnSuccess";
  // Taken before SetLocalDescription, which takes the description over.
  std::string sdp;
  desc->ToString(&sdp);
  const std::string type = desc->type();
  peer_connection_->SetLocalDescription(DummySetSessionDescriptionObserver::Create(),
                                        desc);
  RTC_LOG(LS_WARNING) << "Conductor::OnSuccess(webrtc::SessionDescriptionInterface* desc)";
  SendText(peergate::AnswerMessageText(type, sdp));
}

void Webrtc_peer_connection::OnFailure(webrtc::RTCError error) {
  RTC_LOG(LS_ERROR) << error.message();
  state_ = peergate::CallState::kError;
}

void Webrtc_peer_connection::SendText(const std::string& text) {
  if (session_ == nullptr) {
    RTC_LOG(LS_WARNING) << "No websocket connection is current: outgoing message dropped";
    return;
  }
  size_t length = 0;
  if (StageOutgoingText(session_, text.c_str(), &length) != 0) {
    RTC_LOG(LS_ERROR) << "Outgoing message of " << text.size()
                      << " bytes does not fit the send area: not sent";
    return;
  }
  lws_write(session_->wsi, OutgoingPayload(session_), length, LWS_WRITE_TEXT);
}
