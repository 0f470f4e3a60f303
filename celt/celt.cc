// The public C interface: thin wrappers that check their arguments and
// forward to the codec's classes.
#include "celt/celt.h"

#include <cstdarg>
#include <new>

#include "celt/decoder.h"
#include "celt/encoder.h"
#include "celt/mode.h"

// Puts opaque C handles over the C++ codec classes. A mode handle holds the codec's mode by value;
// an encoder or decoder handle holds its codec object and a borrowed pointer to the mode handle it
// was made from. A caller creates the mode first, then states from it through create_state, and
// must keep the mode alive for as long as CELT_GET_MODE may hand that pointer back. Frame calls
// pass through with_state, and control requests common to both sides end in shared_request.
struct CELTMode {
  celt081::Mode mode;
};

struct CELTEncoder {
  explicit CELTEncoder(const celt081::Mode& mode) : encoder(mode) {}
  celt081::Encoder encoder;
  // Not owned, so destroying the encoder leaves the mode alone. It points to the handle, not to
  // the mode inside, because CELT_GET_MODE must return the very pointer the caller passed at
  // creation.
  const CELTMode* owner = nullptr;
};

struct CELTDecoder {
  explicit CELTDecoder(const celt081::Mode& mode) : decoder(mode) {}
  celt081::Decoder decoder;
  const CELTMode* owner = nullptr;
};

namespace {

// A caller who does not want the reason passes a null error, so the create functions report
// through here.
void set_error(int* error, int code) {
  if (error != nullptr) *error = code;
}

// Both sides serve one channel; the stereo coding is not part of this codec.
int check_channels(int channels) {
  return channels == 1 ? CELT_OK : CELT_BAD_ARG;
}

// The null check on mode comes first because mode->mode is read below; a null mode with two
// channels therefore reports CELT_INVALID_MODE, not CELT_BAD_ARG.
template <typename State>
State* create_state(const CELTMode* mode, int channels, int* error) {
  if (mode == nullptr) {
    set_error(error, CELT_INVALID_MODE);
    return nullptr;
  }
  if (check_channels(channels) != CELT_OK) {
    set_error(error, CELT_BAD_ARG);
    return nullptr;
  }
  // With nothrow, a failed allocation of the handle gives null, which becomes CELT_ALLOC_FAIL,
  // instead of an exception crossing the C interface.
  State* st = new (std::nothrow) State(mode->mode);
  if (st == nullptr) {
    set_error(error, CELT_ALLOC_FAIL);
    return nullptr;
  }
  st->owner = mode;
  set_error(error, CELT_OK);
  return st;
}

// Runs call on a live state; a null one is the caller's mistake.
template <typename State, typename Call>
int with_state(State* st, Call call) {
  // The result passes through unchanged, so an encoder's byte count and a negative error code both
  // reach the caller.
  return st == nullptr ? CELT_INVALID_STATE : call(*st);
}

// The requests encoders and decoders both answer.
template <typename State, typename Codec>
int shared_request(State& st, Codec& codec, int request, va_list ap) {
  // ap must arrive with the request's argument still unread; va_start and va_end stay with the
  // calling function.
  switch (request) {
    case CELT_GET_MODE_REQUEST: {
      // The type read here has to match the cast in the CELT_GET_MODE macro, since a variadic
      // argument carries no type.
      const CELTMode** out = va_arg(ap, const CELTMode**);
      if (out == nullptr) return CELT_BAD_ARG;
      *out = st.owner;
      return CELT_OK;
    }
    case CELT_RESET_STATE_REQUEST:
      codec.reset();
      return CELT_OK;
    default:
      return CELT_UNIMPLEMENTED;
  }
}

}  // namespace

extern "C" {

CELTMode* celt_mode_create(celt_int32 Fs, int frame_size, int* error) {
  CELTMode* mode = new (std::nothrow) CELTMode;
  if (mode == nullptr) {
    set_error(error, CELT_ALLOC_FAIL);
    return nullptr;
  }
  // Fills the new handle in place. On failure the handle is freed and the status passed on, so the
  // caller gets null and has nothing to destroy.
  const int status = celt081::mode_init(&mode->mode, Fs, frame_size);
  if (status != CELT_OK) {
    delete mode;
    set_error(error, status);
    return nullptr;
  }
  set_error(error, CELT_OK);
  return mode;
}

void celt_mode_destroy(CELTMode* mode) {
  delete mode;
}

int celt_mode_info(const CELTMode* mode, int request, celt_int32* value) {
  // Both pointers are checked before the request, so a null value gives CELT_BAD_ARG even for an
  // unknown request.
  if (mode == nullptr || value == nullptr) return CELT_BAD_ARG;
  switch (request) {
    case CELT_GET_FRAME_SIZE:
      *value = mode->mode.frame_size;
      return CELT_OK;
    case CELT_GET_LOOKAHEAD:
      *value = mode->mode.overlap;
      return CELT_OK;
    case CELT_GET_SAMPLE_RATE:
      *value = mode->mode.Fs;
      return CELT_OK;
    case CELT_GET_BITSTREAM_VERSION:
      *value = celt081::kBitstreamVersion;
      return CELT_OK;
    default:
      return CELT_UNIMPLEMENTED;
  }
}

CELTEncoder* celt_encoder_create(const CELTMode* mode, int channels, int* error) {
  return create_state<CELTEncoder>(mode, channels, error);
}

void celt_encoder_destroy(CELTEncoder* st) {
  delete st;
}

int celt_encode_float(CELTEncoder* st, const float* pcm, int frame_size, unsigned char* compressed,
                      int nbCompressedBytes) {
  return with_state(st, [&](CELTEncoder& s) {
    return s.encoder.encode(pcm, frame_size, compressed, nbCompressedBytes);
  });
}

int celt_encode(CELTEncoder* st, const celt_int16* pcm, int frame_size, unsigned char* compressed,
                int nbCompressedBytes) {
  return with_state(st, [&](CELTEncoder& s) {
    return s.encoder.encode(pcm, frame_size, compressed, nbCompressedBytes);
  });
}

int celt_encoder_ctl(CELTEncoder* st, int request, ...) {
  // Returning before va_start means this path owes no va_end.
  if (st == nullptr) return CELT_INVALID_STATE;
  va_list ap;
  va_start(ap, request);
  int status;
  // The cases set status and break instead of returning, so that va_end below runs for each
  // request.
  switch (request) {
    case CELT_SET_COMPLEXITY_REQUEST:
      status = st->encoder.set_complexity(va_arg(ap, celt_int32));
      break;
    case CELT_SET_PREDICTION_REQUEST:
      status = st->encoder.set_prediction(va_arg(ap, celt_int32));
      break;
    case CELT_SET_VBR_RATE_REQUEST:
      // Constant bit rate only: every frame has the size the caller asks for.
      status = va_arg(ap, celt_int32) == 0 ? CELT_OK : CELT_UNIMPLEMENTED;
      break;
    default:
      status = shared_request(*st, st->encoder, request, ap);
      break;
  }
  va_end(ap);
  return status;
}

CELTDecoder* celt_decoder_create(const CELTMode* mode, int channels, int* error) {
  return create_state<CELTDecoder>(mode, channels, error);
}

void celt_decoder_destroy(CELTDecoder* st) {
  delete st;
}

int celt_decode_float(CELTDecoder* st, const unsigned char* data, int len, float* pcm,
                      int frame_size) {
  return with_state(st,
                    [&](CELTDecoder& s) { return s.decoder.decode(data, len, pcm, frame_size); });
}

int celt_decode(CELTDecoder* st, const unsigned char* data, int len, celt_int16* pcm,
                int frame_size) {
  return with_state(st,
                    [&](CELTDecoder& s) { return s.decoder.decode(data, len, pcm, frame_size); });
}

int celt_decoder_ctl(CELTDecoder* st, int request, ...) {
  if (st == nullptr) return CELT_INVALID_STATE;
  va_list ap;
  va_start(ap, request);
  // The decoder has no settings of its own: CELT_SET_COMPLEXITY, for one, falls to the default
  // there and gives CELT_UNIMPLEMENTED.
  const int status = shared_request(*st, st->decoder, request, ap);
  va_end(ap);
  return status;
}

const char* celt_strerror(int error) {
  // Indexed by the negated code, so the order must follow the CELT_* values: CELT_CORRUPTED_DATA
  // is -4 and picks entry 4, "corrupted stream".
  static const char* const kMessages[] = {
      "success",          "invalid argument",        "invalid mode",  "internal error",
      "corrupted stream", "request not implemented", "invalid state", "memory allocation failed"};
  // Keeps the index within 0 to 7; the lower bound has to move whenever a message is added.
  if (error > 0 || error < -7) return "unknown error";
  return kMessages[-error];
}

}  // extern "C"
