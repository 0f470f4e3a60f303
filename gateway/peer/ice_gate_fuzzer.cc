// Feeds the first packets of new sources to the call's gates: as UDP
// datagrams (IceSourceGate::Admits) and as the first packet of an ICE-TCP
// connection (IceSourceGate::AdmitsTcpConnection, which IceTcpGate asks).
// The input's first byte picks the transport, the source port, and whether
// the rest goes as it is or as attributes of a check for the call's user
// fragment signed with its ICE password, which reaches the remote candidate
// budget behind the signature. A fresh gate and budget per input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/transport/stun.h"
#include "gateway/peer/ice_source_gate.h"
#include "gateway/peer/remote_candidate_budget.h"
#include "rtc_base/crc32.h"
#include "rtc_base/message_digest.h"

namespace {

constexpr char kUfrag[] = "gwUf";
constexpr char kPassword[] = "gateway-ice-password-24ch";

void PutUInt16(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

void AppendAttribute(std::string& bytes, uint16_t type, const std::string& value) {
  bytes.append(4, '\0');
  PutUInt16(bytes, bytes.size() - 4, type);
  PutUInt16(bytes, bytes.size() - 2, value.size());
  bytes += value;
  bytes.append((4 - value.size() % 4) % 4, '\0');
}

// A binding request with the username `ufrag:` and the input's bytes up to
// a zero, then the rest of the input as they stand (further attributes, or
// anything), with a MESSAGE-INTEGRITY of the call's ICE password and a
// FINGERPRINT over them: the gate's parser reads the input's attributes
// behind a valid signature.
std::string SignedCheck(const uint8_t* data, size_t size) {
  size_t at = 0;
  std::string username = std::string(kUfrag) + ":";
  while (at < size && data[at] != 0) username += static_cast<char>(data[at++]);
  const size_t rest = std::min(at + 1, size);
  std::string bytes(4, '\0');
  PutUInt16(bytes, 0, cricket::STUN_BINDING_REQUEST);
  bytes += std::string("\x21\x12\xa4\x42") + "0123456789ab";
  AppendAttribute(bytes, cricket::STUN_ATTR_USERNAME, username);
  bytes.append(reinterpret_cast<const char*>(data) + rest, size - rest);
  // Each over the message up to it, with the length counting it in.
  PutUInt16(bytes, 2, bytes.size() - 20 + 4 + 20);
  char hmac[20];
  rtc::ComputeHmac(rtc::DIGEST_SHA_1, kPassword, sizeof(kPassword) - 1, bytes.data(), bytes.size(),
                   hmac, sizeof(hmac));
  AppendAttribute(bytes, cricket::STUN_ATTR_MESSAGE_INTEGRITY, std::string(hmac, sizeof(hmac)));
  PutUInt16(bytes, 2, bytes.size() - 20 + 8);
  const uint32_t crc = rtc::ComputeCrc32(bytes) ^ 0x5354554e;
  AppendAttribute(bytes, cricket::STUN_ATTR_FINGERPRINT,
                  std::string{static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                              static_cast<char>(crc >> 8), static_cast<char>(crc)});
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  auto budget = std::make_shared<peergate::RemoteCandidateBudget>();
  IceSourceGate gate(budget);
  gate.SetLocalCredentials({{kUfrag, kPassword}});
  const std::string packet = (mode & 1) != 0
                                 ? SignedCheck(data, size)
                                 : std::string(reinterpret_cast<const char*>(data), size);
  const rtc::SocketAddress source("198.18.0.7", 1000 + (mode >> 2));
  const bool admitted = (mode & 2) != 0
                            ? gate.AdmitsTcpConnection(source, packet.data(), packet.size())
                            : gate.Admits(source, packet.data(), packet.size());
  // Taken or not, the budget and the gate agree on it.
  if (admitted != budget->Knows((mode & 2) != 0 ? "tcp" : "udp", source)) __builtin_trap();
  return 0;
}
