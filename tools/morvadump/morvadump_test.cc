// The program as a user runs it: options, exit statuses and the lines it
// prints for saved captures written here with libpcap.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "tools/morvadump/testing/child_process.h"
#include "tools/morvadump/testing/test_frames.h"
#include "version/version.h"

namespace morvadump::testing {
namespace {

// Runs the built program as a child process and compares its standard output, standard error and
// exit status with exact text or fixed fragments. The option tests need no capture device: they
// end in usage, a version, an error or a failed open. The capture tests wrap Ipv4Datagram values
// in an IP packet and a link header, save them with write_capture and read them back through -r. A
// TempDir must stay in scope until the program has run, since its destructor deletes the capture.
// Where times are printed, TZ is set for the child so the expected hours do not depend on the
// machine.
const std::string kProgram = MORVADUMP_PATH;
const std::string kUsage =
    "Usage:./morvadump -i device -s host ip -d destination ip\n"
    " -i,  #ethernet device name\n"
    " -s, #source ip address\n"
    " -d, #destination ip address\n";

class TempDir {
 public:
  TempDir() {
    // The leading :: is needed: inside morvadump::testing a bare testing would name this
    // namespace, not GoogleTest's. mkdtemp overwrites the six X characters in pattern's own
    // buffer, so the string must be writable.
    std::string pattern = ::testing::TempDir() + "morvadump-test.XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << pattern;
    path_ = made != nullptr ? made : pattern;
  }
  // rmdir removes only an empty directory, so the files go first. A test must get every path it
  // writes from File(); a file created otherwise would keep the directory on disk.
  ~TempDir() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(MorvadumpOptionsTest, UsageAndSourceDestinationLines) {
  struct Case {
    std::vector<std::string> args;
    std::string expected_out;
    std::string expected_err_part;
  };
  // -s and -d print their lines as they are parsed, so output follows the order given and a
  // repeated -d prints twice. The -i lo case expects no "Listen on interface" line: a bad option
  // later on ends the run before the device is opened. Usage after a bad option still exits with
  // 0.
  const Case cases[] = {
      {{"-q"}, kUsage, "invalid option -- 'q'"},
      {{"-s", "10.0.0.1", "-d", "10.0.0.2", "-z"},
       "source ip 10.0.0.1\ndestination ip 10.0.0.2\n" + kUsage,
       "invalid option -- 'z'"},
      {{"-d", "b", "-s", "a", "-x", "-d", "c", "-i"},
       "destination ip b\nsource ip a\ndestination ip c\n" + kUsage,
       "option requires an argument -- 'i'"},
      {{"-s"}, kUsage, "option requires an argument -- 's'"},
      {{"-i", "lo", "-d"}, kUsage, "option requires an argument -- 'd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramResult result = run_program(kProgram, c.args);
    EXPECT_EQ(result.out, c.expected_out);
    // getopt puts the program's name before its message, so only the part after that is looked
    // for.
    EXPECT_NE(result.err.find(c.expected_err_part), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Asked for, the usage comes without the option parser's complaint; before
// anything is opened, after the lines of the options before it.
TEST(MorvadumpOptionsTest, HelpPrintsTheUsageAndSucceeds) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-h"}, kUsage},
      {{"--help"}, kUsage},
      {{"-s", "10.0.0.1", "--help", "-i", "nosuchdev"}, "source ip 10.0.0.1\n" + kUsage},
      {{"-x", "-h", "-r", "/nonexistent"}, kUsage},
  };
  for (const auto& [args, expected_out] : cases) {
    SCOPED_TRACE(args.front());
    const ProgramResult result = run_program(kProgram, args);
    EXPECT_EQ(result.out, expected_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// An answer that cannot be written is a failure, said on standard error.
TEST(MorvadumpOptionsTest, AnAnswerThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    // With sh -c, the argument after the script becomes $0 and the next one $1, so the path and
    // option need no quoting inside the script. exec replaces the shell, which makes the exit
    // status morvadump's own. Writes to /dev/full fail with ENOSPC, hence the "No space left on
    // device" text.
    const ProgramResult result =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", kProgram, option});
    EXPECT_EQ(result.err, "morvadump: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST(MorvadumpOptionsTest, DeviceFailuresEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string expected_out_start;
  };
  const std::string name_128(128, 'e');
  // The device is opened only after all options are read: in the first case the -d line precedes
  // "Listen on interface" although -i came earlier. The last -i wins, and the length limit applies
  // to that one alone, so a 128-byte name followed by nosuchdev3 gets past the check. Expected
  // texts are prefixes because the rest of the message comes from libpcap or the system.
  const Case cases[] = {
      {{"-s", "a", "-i", "nosuchdev9", "-d", "b"},
       "source ip a\ndestination ip b\nListen on interface nosuchdev9\n"
       "error: pcap_open_live(): nosuchdev9: No such device exists"},
      {{"-i", "nosuchdev1", "-i", "nosuchdev2"},
       "Listen on interface nosuchdev2\nerror: pcap_open_live(): nosuchdev2: "},
      {{"-i", name_128}, "error: interface name of 128 bytes is too long (at most 127)\n"},
      {{"-i", name_128, "-i", "nosuchdev3"},
       "Listen on interface nosuchdev3\nerror: pcap_open_live(): nosuchdev3: "},
      {{"-r", "/nonexistent/capture.pcap"},
       "error: pcap_open_offline(): /nonexistent/capture.pcap: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_out_start);
    const ProgramResult result = run_program(kProgram, c.args);
    EXPECT_EQ(result.out.substr(0, c.expected_out_start.size()), c.expected_out_start)
        << result.out;
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST(MorvadumpOptionsTest, PortOptionTakesOnlyAUdpPort) {
  // 0 and 65536 sit just outside the range, and +8208 would pass a plain strtol, so the check has
  // to be on digits too. Because the output must be the port error alone, the test also shows that
  // the port is refused before /nonexistent is opened.
  for (const char* port : {"0", "65536", "82o8", "", "-1", "+8208", "123456"}) {
    SCOPED_TRACE(port);
    const ProgramResult result = run_program(kProgram, {"-p", port, "-r", "/nonexistent"});
    EXPECT_EQ(result.out,
              std::string("error: -p needs a UDP port number (1 to 65535), not '") + port + "'\n");
    EXPECT_EQ(result.exit_status, 1);
  }
}

TEST(MorvadumpOptionsTest, VersionIsTheProjects) {
  const ProgramResult result = run_program(kProgram, {"--version"});
  EXPECT_EQ(result.out, std::string("morvadump ") + peergate::kVersion + "\n");
  EXPECT_EQ(result.exit_status, 0);
}

// -p moves the filter to another port: the call's own audio port.
TEST(MorvadumpSavedFileTest, PortOptionShowsThatPortOnly) {
  TempDir dir;
  const std::string capture = dir.File("ports.pcap");
  Ipv4Datagram to_default;
  to_default.payload = {'a'};
  Ipv4Datagram to_call = to_default;
  to_call.destination_port = 40123;
  to_call.payload = {'b', 'b'};
  ASSERT_TRUE(write_capture(capture, DLT_EN10MB,
                            {{{0, 1}, link_frame(DLT_EN10MB, 0x0800, ipv4_packet(to_default))},
                             {{0, 2}, link_frame(DLT_EN10MB, 0x0800, ipv4_packet(to_call))}}));
  // len counts the 8-byte UDP header: 8 + 1 = 9 here and 8 + 2 = 10 below. The fraction is the
  // microsecond count without zero padding, so 1 microsecond prints as .1, not .000001.
  const std::string default_line = "00:00:00.1  192.0.2.7 ->192.0.2.9  len 9 unknown package!\n";
  const std::string call_line = "00:00:00.2  192.0.2.7 ->192.0.2.9  len 10 unknown package!\n";
  EXPECT_EQ(run_program(kProgram, {"-r", capture}, {"TZ=UTC0"}).out, default_line);
  EXPECT_EQ(run_program(kProgram, {"-p", "40123", "-r", capture}, {"TZ=UTC0"}).out, call_line);
  // Naming 8208 explicitly must give the same line as no -p at all, which ties the default port to
  // that number.
  EXPECT_EQ(run_program(kProgram, {"-p", "8208", "-r", capture}, {"TZ=UTC0"}).out, default_line);
}

TEST(MorvadumpSavedFileTest, RefusesCapturesOfOtherLinkTypes) {
  TempDir dir;
  const std::string raw = dir.File("raw.pcap");
  // A raw capture has no link header, so the IP packet is written as it is. The 12 in the message
  // is libpcap's DLT_RAW value on Linux, not the number stored in the file header.
  ASSERT_TRUE(write_capture(raw, DLT_RAW, {{{0, 0}, ipv4_packet(Ipv4Datagram())}}));
  const ProgramResult result = run_program(kProgram, {"-r", raw});
  EXPECT_EQ(result.out,
            "error: link type 12 (RAW) is not supported; use an Ethernet "
            "interface or \"any\"\n");
  EXPECT_EQ(result.exit_status, 1);
}

TEST(MorvadumpSavedFileTest, DamagedCaptureKeepsTheLinesBeforeTheDamage) {
  TempDir dir;
  const std::string capture = dir.File("cut.pcap");
  Ipv4Datagram datagram;
  datagram.payload = {'h', 'i'};
  const Bytes frame = link_frame(DLT_EN10MB, 0x0800, ipv4_packet(datagram));
  ASSERT_TRUE(write_capture(capture, DLT_EN10MB, {{{0, 1}, frame}, {{0, 2}, frame}}));
  // Keeps the 24-byte file header, the first record (16-byte header plus frame), then the second
  // record's header and 5 bytes of its frame. The cut must fall inside the second record: cutting
  // exactly between records would look like a normal end of file.
  ASSERT_EQ(truncate(capture.c_str(), 24 + 16 + frame.size() + 16 + 5), 0);
  const ProgramResult result = run_program(kProgram, {"-r", capture}, {"TZ=UTC0"});
  EXPECT_EQ(result.out, "00:00:00.1  192.0.2.7 ->192.0.2.9  len 10 unknown package!\n");
  EXPECT_EQ(result.err.substr(0, 30), "pcap_loop: truncated dump file");
  EXPECT_EQ(result.exit_status, 1);
}

class MorvadumpSavedCaptureTest : public ::testing::TestWithParam<int> {};

TEST_P(MorvadumpSavedCaptureTest, PrintsOneLinePerDatagramToPort8208) {
  const int link_type = GetParam();
  Bytes frame(device_link::kCeltFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(0x91 + 3 * i);
  const Bytes audio = audio_datagram(frame);
  // 22 payload bytes give the len 30 expected below (8 + 22).
  const Bytes short_audio(audio.begin(), audio.begin() + 22);
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};

  Ipv4Datagram plain;
  plain.payload = audio;
  Ipv4Datagram with_options = plain;
  with_options.source = "198.51.100.1";
  // Eight option bytes lengthen the IPv4 header from 20 to 28 bytes, so the UDP header is found
  // only if the header length field is honoured. len stays 56, as options are not part of the UDP
  // length.
  with_options.options = {0x94, 0x04, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00};
  Ipv4Datagram other_port = plain;
  other_port.destination_port = device_link::kDefaultAudioPort + 1;
  Ipv4Datagram undecodable = plain;
  undecodable.payload = hello;
  Ipv4Datagram truncated = plain;
  truncated.payload = short_audio;
  Ipv4Datagram tcp = plain;
  tcp.protocol = 6;

  // 10:02:03 local time in a zone two hours ahead of UTC.
  const time_t ten_past = 20 * 86400 + 8 * 3600 + 2 * 60 + 3;
  auto at = [&](long seconds_later, long microseconds) {
    return timeval{ten_past + seconds_later, microseconds};
  };
  auto ipv4 = [&](const Ipv4Datagram& datagram) {
    return link_frame(link_type, 0x0800, ipv4_packet(datagram));
  };
  const std::vector<SavedFrame> frames = {
      {at(0, 45), ipv4(plain)},
      {at(1, 123456), ipv4(with_options)},
      {at(2, 0),
       link_frame(link_type, 0x86dd, ipv6_udp_packet(device_link::kDefaultAudioPort, audio))},
      {at(3, 0), ipv4(other_port)},
      {at(4, 7), ipv4(undecodable)},
      {at(5, 999999), ipv4(truncated)},
      {at(6, 0), ipv4(tcp)},
  };
  TempDir dir;
  const std::string capture = dir.File("frames.pcap");
  ASSERT_TRUE(write_capture(capture, link_type, frames));

  for (bool full_text : {false, true}) {
    SCOPED_TRACE(full_text);
    // Seven frames go in and four timed lines come out. The bare "unknown package!" belongs to the
    // IPv6 frame, which passes the port filter but gets no time or addresses. The frames to the
    // next port and with protocol 6 print nothing.
    const std::string expected =
        "10:02:03.45  192.0.2.7 ->192.0.2.9  len 56 " + printed_text(audio, full_text) +
        "10:02:04.123456  198.51.100.1 ->192.0.2.9  len 56 " + printed_text(audio, full_text) +
        "unknown package!\n"
        "10:02:07.7  192.0.2.7 ->192.0.2.9  len 13 unknown package!\n"
        "10:02:08.999999  192.0.2.7 ->192.0.2.9  len 30 " +
        printed_text(short_audio, full_text);
    std::vector<std::string> args = {"-s", "192.0.2.7", "-r", capture};
    if (full_text) args.push_back("-x");
    // POSIX TZ offsets count westward, so XYZ-2 is two hours ahead of UTC and 08:02:03 UTC prints
    // as 10:02:03.
    const ProgramResult result = run_program(kProgram, args, {"TZ=XYZ-2"});
    EXPECT_EQ(result.out, "source ip 192.0.2.7\n" + expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// The 10th frame of a tone as the link codes it: a frame of steady audio.
Bytes tone_frame(double frequency_hz) {
  std::unique_ptr<device_link::FrameEncoder> encoder;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function returning Bytes. After a failed Create the caller gets a zero-filled frame
  // and the test is already marked as failed.
  EXPECT_EQ(device_link::FrameEncoder::Create(&encoder), 0);
  Bytes frame(device_link::kCeltFrameBytes);
  if (!encoder) return frame;
  std::vector<int16_t> pcm(device_link::kFrameSamples);
  for (int n = 0; n < 10; ++n) {
    for (int i = 0; i < device_link::kFrameSamples; ++i) {
      // The sample index runs on across frames, so the sine has no phase jump at a frame boundary.
      // One encoder codes all ten frames and each Encode overwrites frame, leaving the last.
      const double t = (n * device_link::kFrameSamples + i) / double{device_link::kSampleRateHz};
      pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency_hz * t));
    }
    EXPECT_EQ(encoder->Encode(pcm.data(), frame.data()), 0);
  }
  return frame;
}

// docs/operating.md shows what a healthy call looks like: a datagram of a
// tone each way between a gateway and its device. Its lines must be what
// morvadump prints for them.
TEST(MorvadumpSavedFileTest, OperatorsGuideSampleLinesAreRealOutput) {
  std::ifstream guide(PEERGATE_SOURCE_DIR "/docs/operating.md");
  ASSERT_TRUE(guide) << "docs/operating.md";
  // Matches only whole lines indented by exactly four spaces; group 1 drops the indent. Any line
  // of this shape in the guide counts, so another sample elsewhere in it would fail the
  // comparison.
  const std::regex sample_line(R"(    (\d\d:\d\d:\d\d\.\d+  .*))");
  std::string documented;
  std::smatch match;
  for (std::string line; std::getline(guide, line);) {
    if (std::regex_match(line, match, sample_line)) documented += match[1].str() + "\n";
  }

  Ipv4Datagram to_device;
  to_device.source = "192.0.2.10";
  to_device.destination = "192.0.2.77";
  to_device.payload = audio_datagram(tone_frame(440));
  Ipv4Datagram from_device = to_device;
  std::swap(from_device.source, from_device.destination);
  from_device.payload = audio_datagram(tone_frame(1000));
  const time_t at = 10 * 3600 + 2 * 60 + 3;
  TempDir dir;
  const std::string capture = dir.File("call.pcap");
  ASSERT_TRUE(write_capture(
      capture, DLT_EN10MB,
      {{{at, 450117}, link_frame(DLT_EN10MB, 0x0800, ipv4_packet(to_device))},
       {{at, 452098}, link_frame(DLT_EN10MB, 0x0800, ipv4_packet(from_device))}}));
  const ProgramResult result = run_program(kProgram, {"-r", capture}, {"TZ=UTC0"});
  EXPECT_EQ(result.exit_status, 0);
  // Changing the tones, addresses, times or the encoder's output means updating the guide as well.
  // A guide with no matching lines fails too, since documented would be empty.
  EXPECT_EQ(documented, result.out) << "docs/operating.md's sample lines";
}

// A link type added here must also be one that link_frame can build.
INSTANTIATE_TEST_SUITE_P(LinkTypes, MorvadumpSavedCaptureTest,
                         ::testing::Values(DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives test names such as EN10MB instead of an index.
                           // pcap_datalink_val_to_name returns null for a type libpcap does not
                           // know, which std::string cannot take, so list only known types.
                           return std::string(pcap_datalink_val_to_name(info.param));
                         });

}  // namespace
}  // namespace morvadump::testing
