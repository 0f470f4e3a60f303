// Feeds arbitrary bytes through everything that reads and checks what a
// browser sends: the handshake URL's arguments (its call token) and a
// message, whose read parts are written back out as the peer session would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/signalling/call_token_signer.h"
#include "gateway/signalling/candidate_check.h"
#include "gateway/signalling/incoming_message.h"
#include "gateway/signalling/offer_check.h"
#include "gateway/signalling/offer_normaliser.h"
#include "gateway/signalling/outgoing_message.h"
#include "gateway/signalling/per_session_data_echo.h"

namespace {
per_session_data__echo record;
const peergate::CallTokenSigner signer("a shared secret of the call-control side", 3600);

// The bytes as a handshake URL's arguments, split at '&' as the websocket
// library splits them.
void CheckAsTokenArguments(std::string_view text) {
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start <= text.size() && arguments.size() < 16) {
    const size_t end = std::min(text.find('&', start), text.size());
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  signer.Check(42, arguments, 1'700'000'000);
}
// As the peer session's audio transceiver has them, in part.
const std::vector<std::string> kHeaderExtensions = {
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level", "urn:ietf:params:rtp-hdrext:sdes:mid"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  CheckAsTokenArguments(std::string_view(reinterpret_cast<const char*>(bytes), size));
  // An open session's record (its areas live for the whole run); the input
  // split in two websocket pieces, as the library may deliver it.
  OpenMessageAreas(&record);
  record.rx_len = 0;
  const size_t first = size / 2;
  if (AppendFragment(&record, bytes, first, false) != FragmentResult::kIncomplete ||
      AppendFragment(&record, bytes + first, size - first, true) != FragmentResult::kComplete) {
    return 0;
  }
  Json::Value data;
  const char* text = reinterpret_cast<const char*>(ReceivedText(&record));
  std::string type;
  std::string sdp;
  std::string mid;
  int index = 0;
  std::string line;
  switch (peergate::ReadIncomingMessage(text, &data)) {
    case peergate::MessageKind::kOffer:
      if (peergate::ReadOfferMembers(data, &type, &sdp) == peergate::OfferMembers::kComplete) {
        const peergate::NormalisedOffer offer = peergate::NormaliseOffer(sdp, kHeaderExtensions);
        const peergate::OfferFault fault = peergate::CheckOffer(offer.sdp);
        peergate::OfferRuleText(fault.rule);
        peergate::OfferRefusedMessageText(offer.PeerLine(fault.line_number),
                                          std::string(fault.line), "");
        peergate::AnswerMessageText(type, offer.sdp);
      }
      break;
    case peergate::MessageKind::kCandidate:
      if (peergate::ReadCandidateMembers(data, &mid, &index, &line)) {
        peergate::CandidateFaultText(peergate::CheckCandidate(mid, index, line));
        peergate::CandidateMessageText(mid, index, line);
      }
      break;
    default:
      break;
  }
  return 0;
}
