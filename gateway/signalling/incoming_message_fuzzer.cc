// Feeds arbitrary bytes through everything that reads and checks a
// browser's message, and writes what was read back out, as the peer session
// would.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/signalling/candidate_check.h"
#include "gateway/signalling/incoming_message.h"
#include "gateway/signalling/offer_check.h"
#include "gateway/signalling/outgoing_message.h"
#include "gateway/signalling/per_session_data_echo.h"

namespace {
per_session_data__echo record;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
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
        peergate::OfferRuleText(peergate::CheckOffer(sdp).rule);
        peergate::AnswerMessageText(type, sdp);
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
