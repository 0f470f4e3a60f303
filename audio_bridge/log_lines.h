// Every line the bridge writes to the media library's log, one constant a
// line. Operators and the call-control side grep for the first group, so
// their texts stay exactly as they are, trailing blanks included. The code
// that logs them and the tests that check them both read them from here.
//
// Kept one constant a line, each a char array set from one string literal,
// so that test harnesses outside C++ can read the table with a regular
// expression (and can count the entries it should find).
#ifndef AUDIO_BRIDGE_LOG_LINES_H_
#define AUDIO_BRIDGE_LOG_LINES_H_

namespace webrtc {
namespace log_lines {

// clang-format off

// Playout. The encoder line is kCreateEncoderMode, the sample rate,
// kFrameSize and the frame count.
inline constexpr char kCreateEncoderMode[] = "Create encoder mode: ";
inline constexpr char kFrameSize[] = " Frame size: ";
inline constexpr char kStartedPlayout[] = "Started playout capture to output file: ";
inline constexpr char kStoppedPlayout[] = "Stopped playout capture to output file: ";

// Capture.
inline constexpr char kCreateSocketFailed[] = "create socket failed ";
inline constexpr char kBindSocketFailed[] = "bind socket failed ";
inline constexpr char kCreateSocketSuccess[] = "create socket success ";
inline constexpr char kStartedRecording[] = "Started recording from input file: ";
inline constexpr char kStopRecording[] = "StopRecording: ";
inline constexpr char kStoppedRecording[] = "Stopped recording from input file: ";
// What capture did in the call; FormatCaptureCounters follows it.
inline constexpr char kCaptureSummary[] = "capture summary: ";

// Device queries; SetMicrophoneVolume's line ends with the volume asked for.
inline constexpr char kInitMicrophone[] = "InitMicrophone: ";
inline constexpr char kMicrophoneVolumeIsAvailable[] = "MicrophoneVolumeIsAvailable: ";
inline constexpr char kSetMicrophoneVolume[] = "SetMicrophoneVolume: ";
inline constexpr char kMaxMicrophoneVolume[] = "MaxMicrophoneVolume: ";
inline constexpr char kMinMicrophoneVolume[] = "MinMicrophoneVolume: ";

// The factory and the audio device module: which device the call got.
inline constexpr char kNoDestination[] = "WebRTC configured with WEBRTC_DUMMY_FILE_DEVICES but no device files supplied. Will fall back to dummy audio.";
inline constexpr char kUsingBridgeDevice[] = "Will use file-playing dummy device.";
inline constexpr char kUsingSilentDevice[] = "Dummy Audio APIs will be utilized";

// Faults the lines above do not cover. Where a text ends in ": " the reason
// (the system's error text or a count) follows.
inline constexpr char kPlayoutWithoutBuffer[] = "StartPlayout: no audio buffer attached";
inline constexpr char kRecordingWithoutBuffer[] = "StartRecording: no audio buffer attached";
inline constexpr char kSendSocketFailed[] = "StartPlayout: create socket failed: ";
inline constexpr char kNoFrameEncoder[] = "StartPlayout: no frame encoder, nothing will be sent: CELT error ";
inline constexpr char kSendFailed[] = "send to the device failed: ";
inline constexpr char kSendBurstEnded[] = "sends to the device that failed in a row: ";
inline constexpr char kOpusEncodeFailed[] = "Opus encode toward the browser failed, packets are dropped: ";
inline constexpr char kRealtimePriorityRefused[] = "real-time priority refused for thread ";
inline constexpr char kRealtimePriorityAdvice[] = ": it keeps the 10 ms schedule at normal priority; grant CAP_SYS_NICE (the unit's AmbientCapabilities=) or an RLIMIT_RTPRIO of 98";

// The audio device module's checks, worded as the library's own module words
// them.
inline constexpr char kDeviceInitFailed[] = "Audio device initialization failed.";
inline constexpr char kStereoPlayoutWhileInitialized[] = "unable to set stereo mode while playing side is initialized";
inline constexpr char kStereoPlayoutUnsupported[] = "stereo playout is not supported";
inline constexpr char kStereoRecordingWhileInitialized[] = "unable to set stereo mode after recording is initialized";
inline constexpr char kStereoRecordingUnsupported[] = "failed to change stereo recording";

// clang-format on

}  // namespace log_lines
}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LOG_LINES_H_
