/*
 * Creates mono Opus encoders and decoders and maps an application name to the library's constant.
 * Both creators hold the new object in a local owning pointer and move it out as the last step. A
 * failure on the way therefore frees it and leaves the caller's pointer as it was.
 */
#include "bench/bare_call/opus_voice.h"

namespace bare_call {

int ParseOpusApplication(const std::string& name, int* application) {
  if (application == nullptr) {
    return -1;
  }
  if (name == "voip") {
    *application = OPUS_APPLICATION_VOIP;
  } else if (name == "lowdelay") {
    *application = OPUS_APPLICATION_RESTRICTED_LOWDELAY;
  } else {
    // The match is exact and case-sensitive; an unknown name leaves *application unchanged.
    return -1;
  }
  return 0;
}

int CreateVoiceEncoder(const OpusVoiceSettings& settings, OpusEncoderPointer* encoder) {
  if (encoder == nullptr) {
    return OPUS_BAD_ARG;
  }
  int error = OPUS_OK;
  OpusEncoderPointer created(
      opus_encoder_create(kOpusSampleRateHz, 1, settings.application, &error));
  if (error != OPUS_OK) {
    return error;
  }
  // The requests run in the order written and all are issued before a result is looked at; the
  // first error in that order is returned.
  const int requests[] = {
      opus_encoder_ctl(created.get(), OPUS_SET_COMPLEXITY(settings.complexity)),
      opus_encoder_ctl(created.get(), OPUS_SET_BITRATE(settings.bitrate)),
      opus_encoder_ctl(created.get(), OPUS_SET_VBR(1)),
      opus_encoder_ctl(created.get(), OPUS_SET_INBAND_FEC(1)),
      opus_encoder_ctl(created.get(), OPUS_SET_PACKET_LOSS_PERC(0)),
      opus_encoder_ctl(created.get(), OPUS_SET_DTX(0)),
  };
  for (const int result : requests) {
    if (result != OPUS_OK) {
      return result;
    }
  }
  *encoder = std::move(created);
  return OPUS_OK;
}

int CreateVoiceDecoder(OpusDecoderPointer* decoder) {
  if (decoder == nullptr) {
    return OPUS_BAD_ARG;
  }
  int error = OPUS_OK;
  OpusDecoderPointer created(opus_decoder_create(kOpusSampleRateHz, 1, &error));
  if (error != OPUS_OK) {
    return error;
  }
  *decoder = std::move(created);
  return OPUS_OK;
}

}  // namespace bare_call
