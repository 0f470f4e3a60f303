#include "gateway/peer/peer_connection_factory_assembly.h"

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
#include "gateway/logging/log_lines.h"
#include "gateway/peer/capture_thread_encoder_task_queue_factory.h"
#include "gateway/peer/declined_video.h"
#include "gateway/peer/feedback_free_transport_controller.h"
#include "gateway/peer/fixed_rate_network_controller.h"
#include "gateway/peer/gated_packet_socket_factory.h"
#include "gateway/peer/media_thread_socket_server.h"
#include "media/engine/webrtc_media_engine.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/logging.h"

PeerConnectionFactoryAssembly::~PeerConnectionFactoryAssembly() {
  if (wrapped_main_thread_) {
    rtc::ThreadManager::Instance()->UnwrapCurrentThread();
  }
}

bool PeerConnectionFactoryAssembly::StartThreads() {
  // The network and worker roles share one thread: a packet from the
  // browser is received, unprotected and handed to the voice engine in one
  // wake-up instead of two, and so is a packet toward it. The thread needs
  // the socket server for the browser's sockets; this one spares it the
  // system calls and wake-ups that the library's own costs per packet.
  media_thread_ =
      std::make_unique<rtc::Thread>(std::make_unique<peergate::MediaThreadSocketServer>());
  // Named, so that per-thread tools (top -H, /proc) tell it apart.
  media_thread_->SetName("pc_net_worker", nullptr);
  if (!media_thread_->Start()) {
    return false;
  }
  // The process may have made its main thread a WebRTC thread already (with
  // a socket server of its own); otherwise it is wrapped here.
  signaling_thread_ = rtc::Thread::Current();
  if (signaling_thread_ == nullptr) {
    signaling_thread_ = rtc::ThreadManager::Instance()->WrapCurrentThread();
    wrapped_main_thread_ = signaling_thread_ != nullptr;
  }
  return signaling_thread_ != nullptr;
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>
PeerConnectionFactoryAssembly::CreateFactory(
    unsigned int device_port, in_addr device_address,
    std::shared_ptr<webrtc::BridgeCounters> device_counters,
    std::shared_ptr<IceSourceGate> source_gate, std::shared_ptr<IceTcpGate> tcp_gate,
    bool audio_processing) {
  // The bridge device takes its destination and counters when the media
  // engine creates it, which happens inside the factory's creation.
  webrtc::FileAudioDeviceFactory::SetIpAddrToUse(device_port, device_address);
  webrtc::FileAudioDeviceFactory::SetCountersToUse(std::move(device_counters));
  if (!StartThreads()) {
    return nullptr;
  }
  // The factory is assembled here rather than by CreatePeerConnectionFactory,
  // which puts in an audio processing module whenever it is given none: the
  // voice engine runs without one, and only this way can it be left out.
  webrtc::PeerConnectionFactoryDependencies dependencies;
  dependencies.network_thread = media_thread_.get();
  dependencies.worker_thread = media_thread_.get();
  dependencies.signaling_thread = signaling_thread_;
  dependencies.socket_factory = media_thread_->socketserver();
  dependencies.packet_socket_factory = std::make_unique<GatedPacketSocketFactory>(
      media_thread_->socketserver(), std::move(source_gate), std::move(tcp_gate));
  dependencies.task_queue_factory = std::make_unique<CaptureThreadEncoderTaskQueueFactory>(
      webrtc::CreateDefaultTaskQueueFactory());
  dependencies.call_factory = webrtc::CreateCallFactory();
  dependencies.event_log_factory =
      std::make_unique<webrtc::RtcEventLogFactory>(dependencies.task_queue_factory.get());
  // The one stream toward the browser has a fixed rate: no estimate of the
  // bandwidth, and no process step every 25 ms to make one.
  dependencies.network_controller_factory =
      std::make_unique<peergate::FixedRateNetworkControllerFactory>();
  // Nor a record of every packet sent for feedback that never comes.
  dependencies.transport_controller_send_factory =
      std::make_unique<peergate::FeedbackFreeTransportControllerSendFactory>();

  // The library's RTP send path otherwise hands every packet from the
  // encoder to a pacer queue and a send-controller queue of their own before
  // the network thread: two more thread wake-ups per packet. With this, the
  // encoded packet (the encode runs on the bridge's thread, see
  // CaptureThreadEncoderTaskQueueFactory) is handed to the worker, which is
  // the network thread too, and leaves in that one wake-up.
  auto field_trials =
      webrtc::FieldTrials::CreateNoGlobal("WebRTC-SendPacketsOnWorkerThread/Enabled/");
  cricket::MediaEngineDependencies media;
  media.task_queue_factory = dependencies.task_queue_factory.get();
  media.trials = field_trials.get();
  dependencies.trials = std::move(field_trials);
  // The module's audio buffer belongs to the thread that builds it, and the
  // voice engine drives it from the worker.
  media.adm = media_thread_->BlockingCall([] { return webrtc::CreateBridgeAudioDeviceModule(); });
  // Browsers offer Opus first; G.722 and G.711 serve those that do not.
  media.audio_encoder_factory =
      webrtc::CreateAudioEncoderFactory<webrtc::DeviceVoiceOpusEncoder, webrtc::AudioEncoderG722,
                                        webrtc::AudioEncoderG711>();
  media.audio_decoder_factory =
      webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderG722,
                                        webrtc::AudioDecoderG711>();
  if (audio_processing) {
    media.audio_processing = webrtc::AudioProcessingBuilder().Create();
  }
  RTC_LOG(LS_INFO) << peergate::kAudioProcessing << (audio_processing ? "on" : "off");
  media.video_encoder_factory = peergate::CreateDeclinedVideoEncoderFactory();
  media.video_decoder_factory = peergate::CreateDeclinedVideoDecoderFactory();
  dependencies.media_engine = cricket::CreateMediaEngine(std::move(media));

  // From here the factory's media engine holds the module; its last
  // reference goes on the worker, when the engine ends.
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory =
      webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
  if (factory != nullptr) {
    // AES-GCM protects and authenticates a packet in one pass, cheaper than
    // AES counter mode with an HMAC-SHA1 tag, so it is offered beside it. The
    // DTLS server picks the suite by its own order, and our answer makes the
    // browser the server: a browser that lists GCM first gets it, Chromium
    // (which lists the HMAC-SHA1 suite first, as this library does) keeps
    // AES_CM_128_HMAC_SHA1_80. Leaving that suite out would force GCM on
    // Chromium but fail every peer without GCM.
    webrtc::PeerConnectionFactoryInterface::Options options;
    options.crypto_options.srtp.enable_gcm_crypto_suites = true;
    factory->SetOptions(options);
  }
  return factory;
}
