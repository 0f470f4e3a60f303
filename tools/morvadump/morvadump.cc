// morvadump: prints one line for every UDP datagram addressed to the device's
// audio port (8208, or the call's own with -p), captured live on an interface
// or read from a saved capture.
#include <getopt.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device_link/link_format.h"
#include "tools/morvadump/captured_frame.h"
#include "tools/morvadump/frame_line_writer.h"
#include "tools/morvadump/morva_protocol.h"
#include "version/version.h"

namespace {

constexpr int kDeviceNameBytes = 128;
constexpr int kSnapshotBytes = 65535;
// With immediate delivery the kernel ring must still absorb bursts: with the
// default size a burst of 100 datagrams lost most of them.
constexpr int kCaptureBufferBytes = 16 << 20;

int detail = 0;

struct CaptureContext {
  int link_type;
  morvadump::FrameLineWriter* writer;
  // A live capture is watched as it happens, so its lines must not wait in
  // the block buffer that stdout gets when it is a pipe or a file.
  bool flush_each_line;
};

void usage() {
  std::fputs(
      "Usage:./morvadump -i device -s host ip -d destination ip\n"
      " -i,  #ethernet device name\n"
      " -s, #source ip address\n"
      " -d, #destination ip address\n",
      stdout);
}

// The exit status of an answer printed to standard output: it has to have
// got there (a full disk, a closed pipe fails it).
int StatusOfWhatWasPrinted() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "morvadump: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

// The device name buffer needs room for the terminating zero.
void copy_device_name(char* device, int size, const char* name) {
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(size)) {
    std::printf("error: interface name of %zu bytes is too long (at most %d)\n", length, size - 1);
    std::exit(1);
  }
  std::memcpy(device, name, length + 1);
}

// The first device that libpcap lists, as its retired default-device lookup
// chose it: libpcap lists loopback devices last, so a loopback device first
// means there is no other, which that lookup reported as no device at all.
void find_default_device(char* device, int size, char* error_text) {
  pcap_if_t* devices = nullptr;
  const int listed = pcap_findalldevs(&devices, error_text);
  if (listed != 0 || devices == nullptr || (devices->flags & PCAP_IF_LOOPBACK) != 0) {
    if (listed == 0) {
      std::snprintf(error_text, PCAP_ERRBUF_SIZE, "no suitable device found");
    }
    if (devices != nullptr) pcap_freealldevs(devices);
    std::printf("%s", error_text);
    std::exit(-1);
  }
  // Copied before the list is freed, and refused if too long, so the exit
  // path does not leak the list either.
  const std::string name = devices->name;
  pcap_freealldevs(devices);
  copy_device_name(device, size, name.c_str());
}

// pcap_open_live's parameters and its error text, with immediate delivery:
// with a read time-out of 0 and no immediate mode, datagrams at a low rate
// wait in the ring until a whole block fills, which may be never.
pcap_t* open_live_immediate(const char* device, char* error_text) {
  pcap_t* handle = pcap_create(device, error_text);
  if (handle == nullptr) return nullptr;
  pcap_set_snaplen(handle, kSnapshotBytes);
  pcap_set_promisc(handle, 1);
  pcap_set_timeout(handle, 0);
  pcap_set_immediate_mode(handle, 1);
  pcap_set_buffer_size(handle, kCaptureBufferBytes);
  const int status = pcap_activate(handle);
  if (status >= 0) return handle;
  if (status == PCAP_ERROR) {
    std::snprintf(error_text, PCAP_ERRBUF_SIZE, "%s: %s", device, pcap_geterr(handle));
  } else if (status == PCAP_ERROR_NO_SUCH_DEVICE || status == PCAP_ERROR_PERM_DENIED ||
             status == PCAP_ERROR_PROMISC_PERM_DENIED) {
    std::snprintf(error_text, PCAP_ERRBUF_SIZE, "%s: %s (%s)", device, pcap_statustostr(status),
                  pcap_geterr(handle));
  } else {
    std::snprintf(error_text, PCAP_ERRBUF_SIZE, "%s: %s", device, pcap_statustostr(status));
  }
  pcap_close(handle);
  return nullptr;
}

void require_supported_link_type(pcap_t* handle) {
  const int link_type = pcap_datalink(handle);
  if (!morvadump::is_supported_link_type(link_type)) {
    const char* name = pcap_datalink_val_to_name(link_type);
    std::printf(
        "error: link type %d (%s) is not supported; use an Ethernet "
        "interface or \"any\"\n",
        link_type, name != nullptr ? name : "unnamed");
    std::exit(1);
  }
}

// Ends the process when the open failed, naming the call that failed.
pcap_t* require_opened(pcap_t* handle, const char* open_call, const char* error_text) {
  if (handle == nullptr) {
    std::printf("error: %s(): %s\n", open_call, error_text);
    std::exit(1);
  }
  require_supported_link_type(handle);
  return handle;
}

pcap_t* openDev(char* device, int size) {
  char error_text[PCAP_ERRBUF_SIZE] = {};
  if (device[0] == '\0') find_default_device(device, size, error_text);
  std::printf("Listen on interface %s\n", device);
  return require_opened(open_live_immediate(device, error_text), "pcap_open_live", error_text);
}

pcap_t* open_saved_capture(const char* path) {
  char error_text[PCAP_ERRBUF_SIZE] = {};
  return require_opened(pcap_open_offline(path, error_text), "pcap_open_offline", error_text);
}

// "udp and dst port 8208": the datagrams to the device's own port, or to
// the call's audio port that -p names.
std::string filter_text(uint16_t port) {
  return "udp and dst port " + std::to_string(port);
}

// -p takes a UDP port: decimal digits only, 1 to 65535.
uint16_t require_port(const char* text) {
  long port = 0;
  const size_t length = std::strlen(text);
  bool digits = length > 0 && length <= 5;
  for (size_t i = 0; digits && i < length; ++i) {
    digits = text[i] >= '0' && text[i] <= '9';
    port = port * 10 + (text[i] - '0');
  }
  if (!digits || port < 1 || port > 65535) {
    std::printf("error: -p needs a UDP port number (1 to 65535), not '%s'\n", text);
    std::exit(1);
  }
  return static_cast<uint16_t>(port);
}

void install_filter(pcap_t* handle, bpf_program* filter, uint16_t port) {
  if (pcap_compile(handle, filter, filter_text(port).c_str(), 1, 0) != 0) {
    std::printf("error: pcap_compile(): %s\n", pcap_geterr(handle));
    std::exit(1);
  }
  if (pcap_setfilter(handle, filter) != 0) {
    std::printf("error: pcap_setfilter(): %s\n", pcap_geterr(handle));
    std::exit(1);
  }
}

void ethernet_protocol_callback(u_char* user, const pcap_pkthdr* header, const u_char* frame) {
  const auto* context = reinterpret_cast<const CaptureContext*>(user);
  morvadump::CapturedFrame captured;
  morvadump::read_captured_frame(context->link_type, frame, header->caplen, &captured);
  context->writer->Write(header->ts, captured);
  if (context->flush_each_line) std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("morvadump %s\n", peergate::kVersion);
    return StatusOfWhatWasPrinted();
  }
  char device[kDeviceNameBytes] = {};
  // Only the last -i counts, so its length is judged once the options are read.
  const char* interface_name = "";
  const char* saved_capture = nullptr;
  uint16_t port = device_link::kDefaultAudioPort;
  // -h and --help ask for the usage, so they get it without a complaint.
  static const struct option kLongOptions[] = {{"help", no_argument, nullptr, 'h'}, {}};
  int option;
  while ((option = getopt_long(argc, argv, "i:s:d:xr:p:h", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'i':
        interface_name = optarg;
        break;
      case 's':
        std::printf("source ip %s\n", optarg);
        break;
      case 'd':
        std::printf("destination ip %s\n", optarg);
        break;
      case 'x':
        detail = 1;
        break;
      case 'r':
        saved_capture = optarg;
        break;
      case 'p':
        port = require_port(optarg);
        break;
      case 'h':
        usage();
        std::exit(StatusOfWhatWasPrinted());
      default:
        usage();
        std::exit(0);
    }
  }

  const bool live = saved_capture == nullptr;
  if (live) copy_device_name(device, sizeof(device), interface_name);
  pcap_t* handle = live ? openDev(device, sizeof(device)) : open_saved_capture(saved_capture);
  bpf_program filter{};
  install_filter(handle, &filter, port);

  std::unique_ptr<morvadump::FrameLineWriter> writer;
  morvadump::FrameLineWriter::Create(stdout, parsePacket, detail == 1, &writer);
  CaptureContext context{pcap_datalink(handle), writer.get(), live};
  if (live) std::fflush(stdout);
  const int result =
      pcap_loop(handle, -1, ethernet_protocol_callback, reinterpret_cast<u_char*>(&context));
  if (result < 0 && live) std::perror("pcap_loop");
  // A damaged file leaves no system error behind, only libpcap's text.
  if (result < 0 && !live) std::fprintf(stderr, "pcap_loop: %s\n", pcap_geterr(handle));
  pcap_freecode(&filter);
  pcap_close(handle);
  // A saved capture read to its end is a success; a live capture only ends
  // when it fails.
  return !live && result == 0 ? 0 : 1;
}
