#include "gateway/signalling/testing/signalling_generator.h"

#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gateway/signalling/testing/fuzz_choices.h"

namespace peergate {
namespace {

// Lengths around the bounds of the checks and of the library's fixed
// buffers (256, 1024 and 2048 bytes).
constexpr size_t kLengths[] = {0,   1,   4,   15,   16,   17,   22,   31,   32,   33,   63,   64,
                               65,  127, 128, 129,  200,  253,  254,  255,  256,  257,  300,  511,
                               512, 513, 900, 1000, 1023, 1024, 1025, 1100, 2047, 2048, 2049, 4000};
constexpr const char* kFillers[] = {"a", "0", "-", ".", "+", "/", "{", "a.", "9:", "%"};
constexpr const char* kOddNumbers[] = {"0",
                                       "-1",
                                       "65535",
                                       "65536",
                                       "127",
                                       "128",
                                       "2147483647",
                                       "2147483648",
                                       "4294967295",
                                       "4294967296",
                                       "99999999999999999999",
                                       "1e3",
                                       "0x10",
                                       "+1",
                                       " 1"};
constexpr char kOddBytes[] = {' ', '\t', '\r', '\n', '\x1b', '\x7f', '\x80', '\xff', ':',
                              '/', '"',  '\\', '\0', '=',    ';',    ',',    '@'};

template <typename T, size_t N>
const T& Of(FuzzChoices& c, const T (&options)[N]) {
  return options[c.Pick(N)];
}

// The input's choices, with how often a field is odd, chosen once per call:
// never, so that the usual offer is the fuzzer's starting point, or once in
// so many fields, so that some odd offers still get past the checks to the
// library.
class Choices : public FuzzChoices {
 public:
  using FuzzChoices::FuzzChoices;
  bool Odd() { return odd_one_in_ != 0 && OneIn(odd_one_in_); }
  void set_odd_one_in(size_t odd_one_in) { odd_one_in_ = odd_one_in; }

 private:
  size_t odd_one_in_ = 0;
};

// The first of `options` as a rule, the others when a field turns odd.
template <size_t N>
std::string Usually(Choices& c, const char* const (&options)[N]) {
  return c.Odd() ? options[c.Pick(N)] : options[0];
}

std::string Filler(FuzzChoices& c) {
  const size_t length = Of(c, kLengths);
  const std::string unit = Of(c, kFillers);
  std::string text;
  while (text.size() < length) text += unit;
  text.resize(length);
  return text;
}

// `typical`, or now and then something at an edge.
std::string Vary(Choices& c, const std::string& typical) {
  if (!c.Odd()) return typical;
  switch (c.Pick(5)) {
    case 0:
      return Filler(c);
    case 1:
      return typical + Filler(c);
    case 2:
      return Of(c, kOddNumbers);
    case 3: {
      std::string odd = typical;
      odd.insert(c.Pick(odd.size() + 1), 1, Of(c, kOddBytes));
      return odd;
    }
    default:
      return "";
  }
}

std::string Decimal(uint32_t number) {
  return std::to_string(number);
}

// Format parameters with distinct names ("p0=0;p1=1;..."), as many as fit
// a length from the table: each becomes an entry of the codec's parameter
// map, which the library writes out in several of its texts.
std::string ManyParameters(FuzzChoices& c) {
  const size_t length = Of(c, kLengths);
  std::string parameters;
  for (uint32_t i = 0;; ++i) {
    const std::string parameter = "p" + Decimal(i) + "=" + Decimal(i) + ";";
    if (parameters.size() + parameter.size() > length) return parameters;
    parameters += parameter;
  }
}

std::string TestAddress(Choices& c) {
  const uint32_t n = c.Number();
  switch (c.Pick(8)) {
    case 1:
      return "2001:2::" + Decimal(n % 9999);
    case 2:
      return "0d3b7f5e-4c1a-4b0e-9a53-" + Decimal(n % 1000000) + ".local";
    case 3:
      return "0.0.0.0";
    case 4:
      return Filler(c) + ".local";
    case 5:
      return Filler(c);
    case 6:
      return "::";
    default:
      return "198." + Decimal(18 + (n >> 16) % 2) + "." + Decimal((n >> 8) % 256) + "." +
             Decimal(n % 256);
  }
}

std::string CandidateLine(Choices& c, const std::string& ufrag) {
  constexpr const char* kTransports[] = {"udp", "UDP", "tcp", "TCP", "ssltcp", "sctp"};
  constexpr const char* kTypes[] = {"host", "srflx", "prflx", "relay", "local"};
  // RTCP's, which Firefox gathers, now and then.
  constexpr const char* kComponents[] = {"1", "2"};
  const std::string transport = Vary(c, Usually(c, kTransports));
  const std::string type = Vary(c, Usually(c, kTypes));
  std::string line = "candidate:" + Vary(c, Decimal(c.Number())) + " " +
                     Vary(c, Usually(c, kComponents)) + " " +
                     transport + " " + Vary(c, Decimal(2122260223 - c.Pick(256))) + " " +
                     TestAddress(c) + " " + Vary(c, Decimal(1024 + c.Number() % 60000)) + " " +
                     Vary(c, "typ") + " " + type;
  if (type != "host" || c.Odd()) {
    line += " raddr " + TestAddress(c) + " rport " + Vary(c, Decimal(c.Number() % 65536));
  }
  if (transport == "tcp" || transport == "TCP") line += " tcptype " + Vary(c, "passive");
  const size_t extensions = c.Odd() ? c.Pick(20) : c.Pick(4);
  constexpr const char* kExtensions[] = {"generation", "ufrag", "network-id", "network-cost",
                                         "x-extra"};
  line += " generation " + Vary(c, "0");
  for (size_t i = 0; i < extensions; ++i) {
    const std::string name = Of(c, kExtensions);
    line += " " + Vary(c, name) + " " + Vary(c, name == "ufrag" ? ufrag : Decimal(c.Pick(16)));
  }
  return c.Odd() ? Vary(c, line) : line;
}

struct Codec {
  int payload_type;
  const char* encoding;
  const char* fmtp;
};

constexpr Codec kAudioCodecs[] = {
    {111, "opus/48000/2", "minptime=10;useinbandfec=1"},
    {63, "red/48000/2", "111/111"},
    {9, "G722/8000", nullptr},
    {0, "PCMU/8000", nullptr},
    {8, "PCMA/8000", nullptr},
    {13, "CN/8000", nullptr},
    {110, "telephone-event/48000", nullptr},
    {126, "telephone-event/8000", nullptr},
};
constexpr Codec kVideoCodecs[] = {
    {96, "VP8/90000", nullptr},
    {97, "rtx/90000", "apt=96"},
    {102, "H264/90000", "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"},
    {98, "VP9/90000", "profile-id=0"},
    {45, "AV1/90000", nullptr},
    {127, "red/90000", nullptr},
    {125, "ulpfec/90000", nullptr},
};
constexpr const char* kExtensionUris[] = {
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level",
    "urn:ietf:params:rtp-hdrext:csrc-audio-level",
    "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time",
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
    "urn:ietf:params:rtp-hdrext:sdes:mid",
    "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id",
    "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id",
    "urn:ietf:params:rtp-hdrext:toffset",
    "urn:3gpp:video-orientation",
};

template <size_t N>
void AddCodecs(Choices& c, const Codec (&codecs)[N], std::vector<std::string>* lines,
               std::string* payload_types) {
  std::vector<Codec> chosen(std::begin(codecs), std::end(codecs));
  // Extra payload types with the same codecs, as offers with many formats
  // have.
  for (size_t extra = c.Odd() ? c.Pick(100) : 0; extra > 0; --extra) {
    Codec copy = Of(c, codecs);
    copy.payload_type = 35 + static_cast<int>(extra % 93);
    chosen.push_back(copy);
  }
  for (const Codec& codec : chosen) {
    const std::string pt = Vary(c, Decimal(codec.payload_type));
    *payload_types += " " + pt;
    lines->push_back("a=rtpmap:" + pt + " " + Vary(c, codec.encoding));
    if (codec.fmtp != nullptr || c.Odd()) {
      const std::string usual = codec.fmtp != nullptr ? codec.fmtp : "";
      lines->push_back("a=fmtp:" + pt + " " +
                       (c.Odd() ? usual + ManyParameters(c) : Vary(c, usual)));
    }
    constexpr const char* kFeedback[] = {"transport-cc", "nack", "nack pli", "ccm fir",
                                         "goog-remb"};
    if (c.OneIn(3)) lines->push_back("a=rtcp-fb:" + pt + " " + Vary(c, Of(c, kFeedback)));
  }
}

void AddMediaSection(Choices& c, size_t index, const std::string& mid, const std::string& ufrag,
                     std::vector<std::string>* lines) {
  constexpr const char* kKinds[] = {"audio", "video", "application"};
  const std::string kind = index == 0 && !c.Odd() ? "audio" : Of(c, kKinds);
  std::vector<std::string> body;
  std::string formats;
  if (kind == "application") {
    formats = " webrtc-datachannel";
    body.push_back("a=sctp-port:" + Vary(c, "5000"));
    body.push_back("a=max-message-size:" + Vary(c, "262144"));
  } else if (kind == "video") {
    AddCodecs(c, kVideoCodecs, &body, &formats);
  } else {
    AddCodecs(c, kAudioCodecs, &body, &formats);
  }
  const std::string protocol = kind == "application" ? "UDP/DTLS/SCTP" : "UDP/TLS/RTP/SAVPF";
  lines->push_back("m=" + kind + " " + Vary(c, "9") + " " + Vary(c, protocol) + formats);
  lines->push_back("c=IN IP4 " + Vary(c, "0.0.0.0"));
  if (c.Odd()) lines->push_back("b=" + Vary(c, "AS") + ":" + Vary(c, "64"));
  if (kind != "application") lines->push_back("a=rtcp:9 IN IP4 " + Vary(c, "0.0.0.0"));
  lines->push_back("a=ice-ufrag:" + Vary(c, ufrag));
  lines->push_back("a=ice-pwd:" + Vary(c, "4X1nKh0BWsUa2r7mQe9pLd5c"));
  lines->push_back("a=ice-options:" + Vary(c, "trickle"));
  constexpr const char* kHashes[] = {"sha-256", "sha-1", "sha-512", "md5"};
  lines->push_back("a=fingerprint:" + Vary(c, Usually(c, kHashes)) + " " +
                   Vary(c,
                        "0F:D6:F7:41:E2:DF:CA:29:E7:DC:9C:C7:48:55:95:73:D7:7D:8C:5F:F9:B4:46:"
                        "56:4D:3E:99:E6:62:73:CC:F8"));
  constexpr const char* kSetups[] = {"actpass", "active", "passive", "holdconn"};
  lines->push_back("a=setup:" + Vary(c, Usually(c, kSetups)));
  lines->push_back("a=mid:" + mid);
  if (kind != "application") {
    for (size_t i = c.Pick(9); i > 0; --i) {
      lines->push_back("a=extmap:" + Vary(c, Decimal(i)) + " " + Vary(c, Of(c, kExtensionUris)));
    }
    constexpr const char* kDirections[] = {"sendrecv", "sendonly", "recvonly", "inactive"};
    lines->push_back("a=" + Vary(c, Usually(c, kDirections)));
    lines->push_back("a=msid:" + Vary(c, "stream") + " " + Vary(c, "track" + mid));
    if (!c.Odd()) lines->push_back("a=rtcp-mux");
    if (c.OneIn(2)) lines->push_back("a=rtcp-rsize");
    lines->insert(lines->end(), body.begin(), body.end());
    const std::string ssrc = Vary(c, Decimal(1000 + index));
    lines->push_back("a=ssrc:" + ssrc + " cname:" + Vary(c, "browsercname"));
    if (c.OneIn(2)) lines->push_back("a=ssrc:" + ssrc + " msid:" + Vary(c, "stream track"));
    if (c.OneIn(4)) lines->push_back("a=ssrc-group:FID " + ssrc + " " + Vary(c, "2001"));
    if (c.Odd()) {
      // A group of many streams, as simulcast signals them.
      std::string group = "a=ssrc-group:" + Vary(c, "SIM");
      for (size_t i = c.Pick(40); i > 0; --i) group += " " + Decimal(3000 + i);
      lines->push_back(group);
    }
    if (kind == "audio" && c.Odd()) {
      lines->push_back("a=ptime:" + Vary(c, "20"));
      lines->push_back("a=maxptime:" + Vary(c, "120"));
    }
    if (kind == "video" && c.OneIn(3)) {
      for (const char* rid : {"h", "m", "l"}) lines->push_back("a=rid:" + Vary(c, rid) + " send");
      lines->push_back("a=simulcast:send " + Vary(c, "h;m;l"));
    }
  } else {
    lines->insert(lines->end(), body.begin(), body.end());
  }
  for (size_t i = c.Pick(4); i > 0; --i) lines->push_back("a=" + CandidateLine(c, ufrag));
  if (c.OneIn(4)) lines->push_back("a=end-of-candidates");
}

// Repeats, drops, swaps and adds lines, as a careless or hostile peer would.
void Shuffle(Choices& c, std::vector<std::string>* lines) {
  for (size_t edits = c.Odd() ? c.Pick(5) : 0; edits > 0 && !lines->empty(); --edits) {
    const size_t at = c.Pick(lines->size());
    switch (c.Pick(4)) {
      case 0:
        lines->insert(lines->begin() + static_cast<long>(at), (*lines)[at]);
        break;
      case 1:
        lines->erase(lines->begin() + static_cast<long>(at));
        break;
      case 2:
        std::swap((*lines)[at], (*lines)[c.Pick(lines->size())]);
        break;
      default:
        lines->insert(lines->begin() + static_cast<long>(at),
                      Vary(c, "a") + "=" + Vary(c, "x-attribute") + ":" + Filler(c));
        break;
    }
  }
}

}  // namespace

GeneratedCall GenerateCall(const uint8_t* data, size_t size) {
  Choices c(data, size);
  constexpr size_t kOddOneIn[] = {0, 0, 1024, 256, 128, 64, 32, 16, 8, 4};
  c.set_odd_one_in(Of(c, kOddOneIn));
  GeneratedCall call;
  const std::string ufrag = Vary(c, "Tq3v");
  const size_t sections = 1 + (c.Odd() ? c.Pick(8) : c.Pick(3));
  std::vector<std::string> mids;
  for (size_t i = 0; i < sections; ++i) mids.push_back(Vary(c, Decimal(i)));

  std::vector<std::string> lines = {
      "v=" + Vary(c, "0"),
      "o=- " + Vary(c, "4611731400430051336") + " 2 IN IP4 " + Vary(c, "127.0.0.1"),
      "s=" + Vary(c, "-"),
      "t=0 0",
  };
  if (!c.Odd()) {
    std::string bundle = "a=group:BUNDLE";
    for (const std::string& mid : mids) bundle += " " + mid;
    lines.push_back(Vary(c, bundle));
  }
  if (c.OneIn(4)) lines.push_back("a=extmap-allow-mixed");
  if (c.Odd()) lines.push_back("a=ice-lite");
  lines.push_back("a=msid-semantic: WMS" + (c.OneIn(2) ? " " + Vary(c, "stream") : ""));
  for (size_t i = 0; i < sections; ++i) AddMediaSection(c, i, mids[i], ufrag, &lines);
  Shuffle(c, &lines);

  const char* line_end = c.Odd() ? "\n" : "\r\n";
  for (const std::string& line : lines) call.offer_sdp += line + line_end;
  if (c.Odd() && c.OneIn(8)) call.offer_sdp = c.RawBytes(8192);

  constexpr int kIndexes[] = {0, 1, 2, -1, 255, 256, INT_MAX, INT_MIN};
  // One trickled candidate as a rule.
  for (size_t i = c.Odd() ? c.Pick(6) : 1; i > 0; --i) {
    GeneratedCandidate candidate;
    candidate.sdp_mid = Vary(c, mids[c.Pick(mids.size())]);
    candidate.sdp_mline_index = c.Odd() ? Of(c, kIndexes) : 0;
    candidate.line = CandidateLine(c, ufrag);
    call.candidates.push_back(std::move(candidate));
  }
  return call;
}

}  // namespace peergate
