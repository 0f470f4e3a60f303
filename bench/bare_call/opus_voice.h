// The Opus encoder and decoder of one call's voice: 48 kHz mono, as the
// gateway's engine runs them (VOIP, complexity 9, 32 kbit/s VBR, in-band
// FEC on at 0 % expected loss so nothing is coded, DTX off), or Opus's
// CELT-only low-delay mode.
#ifndef BENCH_BARE_CALL_OPUS_VOICE_H_
#define BENCH_BARE_CALL_OPUS_VOICE_H_

#include <opus/opus.h>

#include <memory>
#include <string>

namespace bare_call {

inline constexpr int kOpusSampleRateHz = 48000;
// The longest packet a browser sends: 120 ms.
inline constexpr int kOpusMaxFrameSamples = 5760;
inline constexpr int kOpusMaxPacketBytes = 1500;

struct OpusVoiceSettings {
  int application = OPUS_APPLICATION_VOIP;
  int complexity = 9;
  int bitrate = 32000;
  int frame_ms = 10;
};

// "voip" or "lowdelay" (OPUS_APPLICATION_RESTRICTED_LOWDELAY, CELT only).
// Returns 0 and sets *application, or -1.
int ParseOpusApplication(const std::string& name, int* application);

struct OpusEncoderDeleter {
  void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};
struct OpusDecoderDeleter {
  void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
};
using OpusEncoderPointer = std::unique_ptr<OpusEncoder, OpusEncoderDeleter>;
using OpusDecoderPointer = std::unique_ptr<OpusDecoder, OpusDecoderDeleter>;

// Returns OPUS_OK and sets *encoder, or an Opus error code.
int CreateVoiceEncoder(const OpusVoiceSettings& settings, OpusEncoderPointer* encoder);
// Returns OPUS_OK and sets *decoder, or an Opus error code.
int CreateVoiceDecoder(OpusDecoderPointer* decoder);

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_OPUS_VOICE_H_
