/*
 * Records what the first offer of a call fixed and measures a later offer against it. FirstOfferOf
 * copies the m-lines, in order, and the transports into a FirstOffer, which needs nothing of the
 * offer afterwards. CheckReoffer then compares m-lines by position and transports by mid, and
 * returns the first fault it meets. ReofferFaultText turns a fault into the words for the log.
 */
#include "gateway/peer/reoffer_check.h"

#include "gateway/logging/log_lines.h"
#include "pc/session_description.h"
#include "rtc_base/ssl_fingerprint.h"

namespace peergate {
namespace {

// A missing fingerprint reads as empty, so one that appears or vanishes in a later offer counts as
// changed too.
std::string FingerprintOf(const cricket::TransportDescription& transport) {
  return transport.identity_fingerprint == nullptr ? std::string()
                                                   : transport.identity_fingerprint->ToString();
}

// The pointer is into `description` and lasts only as long as it does.
const cricket::TransportInfo* TransportOf(const cricket::SessionDescription& description,
                                          const std::string& mid) {
  for (const cricket::TransportInfo& transport : description.transport_infos()) {
    if (transport.content_name == mid) return &transport;
  }
  return nullptr;
}

}  // namespace

FirstOffer FirstOfferOf(const webrtc::SessionDescriptionInterface& offer) {
  FirstOffer first;
  const cricket::SessionDescription* description = offer.description();
  if (description == nullptr) return first;
  for (const cricket::ContentInfo& content : description->contents()) {
    const cricket::MediaContentDescription* media = content.media_description();
    const cricket::MediaType type =
        media != nullptr ? media->type() : cricket::MEDIA_TYPE_UNSUPPORTED;
    // Runs before the push, so the size is this m-line's own index: with video first and audio
    // second it is 1.
    if (type == cricket::MEDIA_TYPE_AUDIO && !content.rejected && !first.audio_mline) {
      first.audio_mline = first.mlines.size();
    }
    // Rejected m-lines are kept too, as CheckReoffer compares by index.
    first.mlines.push_back({content.mid(), type});
  }
  for (const cricket::TransportInfo& transport : description->transport_infos()) {
    first.transports.push_back({transport.content_name, transport.description.ice_ufrag,
                                transport.description.ice_pwd,
                                FingerprintOf(transport.description)});
  }
  return first;
}

ReofferFault CheckReoffer(const FirstOffer& first,
                          const webrtc::SessionDescriptionInterface& offer) {
  const cricket::SessionDescription* description = offer.description();
  if (description == nullptr) return ReofferFault::kMLineChanged;
  const cricket::ContentInfos& contents = description->contents();
  // Keeps the indexing below in range, that of the audio m-line included.
  if (contents.size() < first.mlines.size()) return ReofferFault::kMLineChanged;
  for (size_t index = 0; index < first.mlines.size(); ++index) {
    const cricket::MediaContentDescription* media = contents[index].media_description();
    if (contents[index].mid() != first.mlines[index].mid || media == nullptr ||
        media->type() != first.mlines[index].media_type) {
      return ReofferFault::kMLineChanged;
    }
  }
  if (first.audio_mline && contents[*first.audio_mline].rejected) {
    return ReofferFault::kAudioRejected;
  }
  const cricket::ContentGroup* bundle = description->GetGroupByName(cricket::GROUP_TYPE_BUNDLE);
  for (size_t index = first.mlines.size(); index < contents.size(); ++index) {
    if (contents[index].rejected) continue;
    // With audio as mid 0 and an added mid 1, a bundle of 0 and 1 passes, while a group holding
    // only one of them does not. Without audio in the first offer, a group that names the added
    // m-line is enough.
    const bool bundled = bundle != nullptr && bundle->HasContentName(contents[index].mid()) &&
                         (!first.audio_mline ||
                          bundle->HasContentName(first.mlines[*first.audio_mline].mid));
    if (!bundled) return ReofferFault::kOwnTransport;
  }
  for (const FirstOffer::Transport& was : first.transports) {
    const cricket::TransportInfo* now = TransportOf(*description, was.mid);
    if (now == nullptr) continue;  // bundled onto another of the call's transports
    // Looked at before the fingerprint: a transport with both changed is reported as an ICE
    // restart.
    if (now->description.ice_ufrag != was.ice_ufrag || now->description.ice_pwd != was.ice_pwd) {
      return ReofferFault::kIceRestart;
    }
    if (FingerprintOf(now->description) != was.fingerprint) return ReofferFault::kDtlsChanged;
  }
  return ReofferFault::kNone;
}

const char* ReofferFaultText(ReofferFault fault) {
  switch (fault) {
    case ReofferFault::kNone:
      return "";
    case ReofferFault::kAnswerPending:
      return kReofferAnswerPending;
    case ReofferFault::kMLineChanged:
      return kReofferMLineChanged;
    case ReofferFault::kAudioRejected:
      return kReofferAudioRejected;
    case ReofferFault::kIceRestart:
      return kReofferIceRestart;
    case ReofferFault::kDtlsChanged:
      return kReofferDtlsChanged;
    case ReofferFault::kOwnTransport:
      return kReofferOwnTransport;
  }
  // Reached only by a value that no enumerator names.
  return "";
}

}  // namespace peergate
