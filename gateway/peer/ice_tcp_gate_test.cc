#include "gateway/peer/ice_tcp_gate.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/peer/gated_packet_socket_factory.h"
#include "gateway/peer/testing/connectivity_check.h"
#include "rtc_base/thread.h"
#include "testing/log_capture.h"

namespace {

using peergate::ConnectivityCheck;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kUfrag[] = "gwUf";
constexpr char kPassword[] = "gateway-ice-password-24ch";
constexpr milliseconds kDeadline{400};
// How long the gateway may take to close what it closes at once.
constexpr milliseconds kAtOnce{150};

std::string ValidCheck() {
  return ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword);
}

// A packet as ICE-TCP frames it: its length in two bytes first.
std::string Framed(const std::string& packet) {
  return std::string{static_cast<char>(packet.size() >> 8), static_cast<char>(packet.size())} +
         packet;
}

// What the library's ICE-TCP port would get: the connections handed on,
// and every packet they bring.
class LibraryPort : public sigslot::has_slots<> {
 public:
  void OnNewConnection(rtc::AsyncListenSocket*, rtc::AsyncPacketSocket* socket) {
    connections.emplace_back(socket);
    socket->SignalReadPacket.connect(this, &LibraryPort::OnReadPacket);
  }
  void OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                    const rtc::SocketAddress& source, const int64_t&) {
    packets.emplace_back(data, size);
    sources.push_back(source);
  }

  std::vector<std::unique_ptr<rtc::AsyncPacketSocket>> connections;
  std::vector<std::string> packets;
  std::vector<rtc::SocketAddress> sources;
};

class IceTcpGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_gate_->SetLocalCredentials({{kUfrag, kPassword}});
    ASSERT_TRUE(thread_->Start());
    thread_->BlockingCall([this] {
      factory_ = std::make_unique<GatedPacketSocketFactory>(thread_->socketserver(), source_gate_,
                                                            tcp_gate_);
      listener_.reset(factory_->CreateServerTcpSocket(rtc::SocketAddress("127.0.0.1", 0), 0, 0, 0));
      ASSERT_NE(listener_, nullptr);
      listener_->SignalNewConnection.connect(&library_, &LibraryPort::OnNewConnection);
      port_ = listener_->GetLocalAddress().port();
    });
  }

  void TearDown() override {
    for (int fd : clients_) close(fd);
    thread_->BlockingCall([this] {
      library_.connections.clear();
      listener_.reset();
      factory_.reset();
    });
    thread_->Stop();
  }

  // A connection to the port from `source` (a loopback address), from
  // `source_port` (0: any) when given.
  int Connect(const char* source = "127.0.0.1", uint16_t source_port = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(source_port);
    inet_pton(AF_INET, source, &from.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)), 0) << source;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    clients_.push_back(fd);
    return fd;
  }

  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  static uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }

  // Whether the gateway closes the connection within `within`.
  static bool ClosedByGateway(int fd, milliseconds within) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(within.count())) != 1) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  }

  // Waits until the gate holds `count` connections; false if it does not
  // within a second.
  bool HoldsSoon(size_t count) {
    for (int round = 0; round < 100; ++round) {
      if (thread_->BlockingCall([this] { return tcp_gate_->held(); }) == count) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  template <typename Value>
  Value OnNetworkThread(std::function<Value()> read) {
    return thread_->BlockingCall(read);
  }

  webrtc::LogCapture log_;
  std::shared_ptr<peergate::RemoteCandidateBudget> budget_ =
      std::make_shared<peergate::RemoteCandidateBudget>();
  std::shared_ptr<IceSourceGate> source_gate_ = std::make_shared<IceSourceGate>(budget_);
  std::shared_ptr<IceTcpGate> tcp_gate_ =
      std::make_shared<IceTcpGate>(source_gate_, webrtc::TimeDelta::Millis(kDeadline.count()));
  std::unique_ptr<rtc::Thread> thread_ = rtc::Thread::CreateWithSocketServer();
  std::unique_ptr<GatedPacketSocketFactory> factory_;
  std::unique_ptr<rtc::AsyncListenSocket> listener_;
  LibraryPort library_;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST_F(IceTcpGateTest, ValidCheckFirstHandsTheConnectionOnWithEveryPacket) {
  const int browser = Connect();
  // The check and what follows it in one segment: both reach the library,
  // in order, once the connection is its own.
  const std::string check = ValidCheck();
  Send(browser, Framed(check) + Framed("after the check"));
  for (int round = 0;
       round < 100 && OnNetworkThread<size_t>([this] { return library_.packets.size(); }) < 2;
       ++round) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  thread_->BlockingCall([&] {
    ASSERT_EQ(library_.connections.size(), 1u);
    EXPECT_EQ(library_.packets, (std::vector<std::string>{check, "after the check"}));
    EXPECT_EQ(library_.sources.front(), rtc::SocketAddress("127.0.0.1", LocalPort(browser)));
    EXPECT_TRUE(budget_->Knows("tcp", library_.sources.front()));
    EXPECT_EQ(tcp_gate_->held(), 0u);
    EXPECT_EQ(tcp_gate_->handed_on(), 1u);
  });
  EXPECT_FALSE(ClosedByGateway(browser, milliseconds(0)));
  EXPECT_EQ(tcp_gate_->closed(), 0u);
  thread_->BlockingCall([&] {
    library_.connections.clear();  // the library is done with it
    EXPECT_EQ(tcp_gate_->handed_on(), 0u);
  });
}

TEST_F(IceTcpGateTest, AnythingButAValidCheckFirstIsClosed) {
  const std::string valid = Framed(ValidCheck());
  const struct {
    const char* what;
    std::string sent;
    bool at_once;  // a whole first packet; otherwise at the deadline
  } refused[] = {
      {"a packet that is no STUN", Framed("\x80\x6f media"), true},
      {"a check signed with another password",
       Framed(ConnectivityCheck(std::string(kUfrag) + ":browser", "guessed")), true},
      {"a binding response",
       Framed(ConnectivityCheck(std::string(kUfrag) + ":browser", kPassword,
                                cricket::STUN_BINDING_RESPONSE)),
       true},
      {"nothing", "", false},
      {"a check cut short (the rest never comes)", valid.substr(0, valid.size() - 1), false},
      {"an HTTP request (a frame of 18,245 bytes announced)", "GET / HTTP/1.1\r\n\r\n", false},
  };
  for (const auto& attempt : refused) {
    const int fd = Connect();
    const auto started = steady_clock::now();
    Send(fd, attempt.sent);
    EXPECT_TRUE(ClosedByGateway(fd, kDeadline + milliseconds(500))) << attempt.what;
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
    if (attempt.at_once) {
      EXPECT_LT(took, kAtOnce) << attempt.what;
    } else {
      EXPECT_GE(took, kDeadline - milliseconds(50)) << attempt.what;
    }
  }
  EXPECT_TRUE(HoldsSoon(0));
  EXPECT_EQ(OnNetworkThread<size_t>([this] { return library_.connections.size(); }), 0u);
  EXPECT_EQ(tcp_gate_->closed(), std::size(refused));
  // One warning for the call, the rest counted.
  EXPECT_EQ(log_.Count(rtc::LS_WARNING, peergate::kIceTcpClosed), 1);
}

TEST_F(IceTcpGateTest, CrowdsCloseTheirOldestAndLeaveRoomForABrowser) {
  // From one address: the oldest go as newer ones come.
  std::vector<int> one_address;
  for (size_t n = 0; n < IceTcpGate::kMaxHeldPerSource + 2; ++n) {
    one_address.push_back(Connect("127.0.0.2"));
    ASSERT_TRUE(HoldsSoon(std::min(n + 1, IceTcpGate::kMaxHeldPerSource)));
  }
  EXPECT_TRUE(ClosedByGateway(one_address[0], kAtOnce));
  EXPECT_TRUE(ClosedByGateway(one_address[1], kAtOnce));
  EXPECT_FALSE(ClosedByGateway(one_address[2], milliseconds(0)));
  // From many: no more than the gate's share in all.
  std::vector<int> many;
  for (size_t n = 0; n < IceTcpGate::kMaxHeld + 3; ++n) {
    many.push_back(Connect(("127.0.1." + std::to_string(n % 200 + 1)).c_str()));
  }
  ASSERT_TRUE(HoldsSoon(IceTcpGate::kMaxHeld));
  // The browser's connection, arriving in the crowd, gets in.
  const int browser = Connect("127.0.0.9");
  Send(browser, Framed(ValidCheck()));
  for (int round = 0;
       round < 100 && OnNetworkThread<size_t>([this] { return library_.connections.size(); }) == 0;
       ++round) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(OnNetworkThread<size_t>([this] { return library_.connections.size(); }), 1u);
  EXPECT_FALSE(ClosedByGateway(browser, milliseconds(0)));
  // The crowd is gone at the deadline.
  EXPECT_TRUE(ClosedByGateway(many.back(), kDeadline + milliseconds(500)));
  EXPECT_TRUE(HoldsSoon(0));
}

TEST_F(IceTcpGateTest, ConnectionsTheCallTakesAreBounded) {
  // Each new source port with a valid check is a candidate learned from
  // checks: the budget's share of them, and no more.
  std::vector<int> admitted;
  for (int n = 0; n < peergate::kMaxLearnedCandidates; ++n) {
    admitted.push_back(Connect());
    Send(admitted.back(), Framed(ValidCheck()));
  }
  const int one_too_many = Connect();
  Send(one_too_many, Framed(ValidCheck()));
  EXPECT_TRUE(ClosedByGateway(one_too_many, kAtOnce));
  EXPECT_EQ(OnNetworkThread<size_t>([this] { return library_.connections.size(); }),
            static_cast<size_t>(peergate::kMaxLearnedCandidates));
  EXPECT_EQ(budget_->dropped(), 1u);
  // A source the call knows comes back on new connections (its port
  // reused), while the library still holds the ones before: only so many.
  const uint16_t known_port = LocalPort(admitted.front());
  const linger reset{1, 0};
  setsockopt(admitted.front(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(admitted.front());
  clients_.erase(std::find(clients_.begin(), clients_.end(), admitted.front()));
  int refused = -1;
  for (size_t n = peergate::kMaxLearnedCandidates; n <= IceTcpGate::kMaxHandedOn; ++n) {
    const int again = Connect("127.0.0.1", known_port);
    Send(again, Framed(ValidCheck()));
    if (ClosedByGateway(again, kAtOnce)) {
      refused = static_cast<int>(n);
      break;
    }
    setsockopt(again, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(again);
    clients_.pop_back();
  }
  EXPECT_EQ(refused, static_cast<int>(IceTcpGate::kMaxHandedOn));
}

}  // namespace
