/*
 * Wraps the library's send-side transport controller and forwards nearly every call to it
 * unchanged. Two paths end here instead: the observer that is told of packets for transport
 * feedback is replaced by one that ignores them, and reports of sent packets are dropped. The
 * factory builds the library's controller first and gives it to the wrapper, which owns it from
 * then on. Pointers handed out by the getters therefore must not be used after the wrapper is
 * gone.
 */
#include "gateway/peer/feedback_free_transport_controller.h"

#include <utility>

#include "call/rtp_transport_controller_send_factory.h"
#include "modules/rtp_rtcp/include/rtp_rtcp_defines.h"

namespace peergate {
namespace {

using webrtc::RtpTransportControllerSendInterface;

// A real object rather than a null pointer, so whoever gets it can call it without a check. It has
// no state, so calls from several threads need no lock.
class NoTransportFeedback : public webrtc::TransportFeedbackObserver {
 public:
  void OnAddPacket(const webrtc::RtpPacketSendInfo&) override {}
  void OnTransportFeedback(const webrtc::rtcp::TransportFeedback&) override {}
};

// A method that the interface gains with a default body would compile without an override here and
// silently never reach inner_, so compare the two lists when the library is updated.
class FeedbackFreeTransportController : public RtpTransportControllerSendInterface {
 public:
  // The inner controller must not be null: the forwarding methods use it unchecked.
  explicit FeedbackFreeTransportController(std::unique_ptr<RtpTransportControllerSendInterface> inner)
      : inner_(std::move(inner)) {}

  // Returns the address of a member, so the caller does not own it. The inner controller's own
  // observer is never handed out, which is what keeps its packet record empty.
  webrtc::TransportFeedbackObserver* transport_feedback_observer() override {
    return &no_feedback_;
  }
  // The inner controller does not hear of the packet, so it has no report to pass on. The
  // controller in fixed_rate_network_controller.cc would answer one with an empty update anyway.
  void OnSentPacket(const rtc::SentPacket&) override {}

  // The rest is the library's.
  webrtc::MaybeWorkerThread* GetWorkerQueue() override { return inner_->GetWorkerQueue(); }
  webrtc::PacketRouter* packet_router() override { return inner_->packet_router(); }
  webrtc::RtpVideoSenderInterface* CreateRtpVideoSender(
      const std::map<uint32_t, webrtc::RtpState>& suspended_ssrcs,
      const std::map<uint32_t, webrtc::RtpPayloadState>& states,
      const webrtc::RtpConfig& rtp_config, int rtcp_report_interval_ms,
      webrtc::Transport* send_transport, const webrtc::RtpSenderObservers& observers,
      webrtc::RtcEventLog* event_log, std::unique_ptr<webrtc::FecController> fec_controller,
      const webrtc::RtpSenderFrameEncryptionConfig& frame_encryption_config,
      rtc::scoped_refptr<webrtc::FrameTransformerInterface> frame_transformer) override {
    // Ownership of the FEC controller and the reference to the transformer move on to the inner
    // controller; neither may be used here afterwards.
    return inner_->CreateRtpVideoSender(suspended_ssrcs, states, rtp_config,
                                        rtcp_report_interval_ms, send_transport, observers,
                                        event_log, std::move(fec_controller),
                                        frame_encryption_config, std::move(frame_transformer));
  }
  void DestroyRtpVideoSender(webrtc::RtpVideoSenderInterface* rtp_video_sender) override {
    // Has to go to the same controller that created the sender, which is inner_ for each sender
    // handed out above.
    inner_->DestroyRtpVideoSender(rtp_video_sender);
  }
  webrtc::NetworkStateEstimateObserver* network_state_estimate_observer() override {
    return inner_->network_state_estimate_observer();
  }
  webrtc::RtpPacketSender* packet_sender() override { return inner_->packet_sender(); }
  void SetAllocatedSendBitrateLimits(webrtc::BitrateAllocationLimits limits) override {
    inner_->SetAllocatedSendBitrateLimits(limits);
  }
  void SetPacingFactor(float pacing_factor) override { inner_->SetPacingFactor(pacing_factor); }
  void SetQueueTimeLimit(int limit_ms) override { inner_->SetQueueTimeLimit(limit_ms); }
  webrtc::StreamFeedbackProvider* GetStreamFeedbackProvider() override {
    return inner_->GetStreamFeedbackProvider();
  }
  void RegisterTargetTransferRateObserver(webrtc::TargetTransferRateObserver* observer) override {
    // The observer is registered with the inner controller directly, so target rates reach it
    // without passing through this class.
    inner_->RegisterTargetTransferRateObserver(observer);
  }
  void OnNetworkRouteChanged(absl::string_view transport_name,
                             const rtc::NetworkRoute& network_route) override {
    inner_->OnNetworkRouteChanged(transport_name, network_route);
  }
  void OnNetworkAvailability(bool network_available) override {
    inner_->OnNetworkAvailability(network_available);
  }
  webrtc::RtcpBandwidthObserver* GetBandwidthObserver() override {
    return inner_->GetBandwidthObserver();
  }
  int64_t GetPacerQueuingDelayMs() const override { return inner_->GetPacerQueuingDelayMs(); }
  absl::optional<webrtc::Timestamp> GetFirstPacketTime() const override {
    return inner_->GetFirstPacketTime();
  }
  void EnablePeriodicAlrProbing(bool enable) override { inner_->EnablePeriodicAlrProbing(enable); }
  // Only the sent side is cut off; received packets still reach the inner controller.
  void OnReceivedPacket(const webrtc::ReceivedPacket& received_packet) override {
    inner_->OnReceivedPacket(received_packet);
  }
  void SetSdpBitrateParameters(const webrtc::BitrateConstraints& constraints) override {
    inner_->SetSdpBitrateParameters(constraints);
  }
  void SetClientBitratePreferences(const webrtc::BitrateSettings& preferences) override {
    inner_->SetClientBitratePreferences(preferences);
  }
  void OnTransportOverheadChanged(size_t transport_overhead_per_packet) override {
    inner_->OnTransportOverheadChanged(transport_overhead_per_packet);
  }
  void AccountForAudioPacketsInPacedSender(bool account_for_audio) override {
    inner_->AccountForAudioPacketsInPacedSender(account_for_audio);
  }
  void IncludeOverheadInPacedSender() override { inner_->IncludeOverheadInPacedSender(); }
  void EnsureStarted() override { inner_->EnsureStarted(); }

 private:
  const std::unique_ptr<RtpTransportControllerSendInterface> inner_;
  // The inner controller is never given this object's address, so the order in which the two
  // members are destroyed does not matter.
  NoTransportFeedback no_feedback_;
};

}  // namespace

std::unique_ptr<RtpTransportControllerSendInterface>
FeedbackFreeTransportControllerSendFactory::Create(const webrtc::RtpTransportConfig& config,
                                                    webrtc::Clock* clock) {
  // The library's factory can be a temporary, as the controller it makes is owned by the returned
  // wrapper. The config goes through unchanged.
  return std::make_unique<FeedbackFreeTransportController>(
      webrtc::RtpTransportControllerSendFactory().Create(config, clock));
}

}  // namespace peergate
