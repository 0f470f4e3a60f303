/* Public interface of the CELT 0.8.1 codec (bitstream version 0x8000000c).
 *
 * The same calls, request numbers and error codes as the 0.8.1 library, so
 * code written for it builds unchanged. Only these celt_* functions have C
 * linkage; everything behind them lives in a C++ namespace of its own, which
 * keeps it apart from the CELT layer inside the Opus library that the media
 * engine links. One channel is supported; asking for two returns
 * CELT_BAD_ARG. */
#ifndef CELT_CELT_H_
#define CELT_CELT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t celt_int16;
typedef int32_t celt_int32;
typedef uint32_t celt_uint32;

#define CELT_OK 0
#define CELT_BAD_ARG -1
#define CELT_INVALID_MODE -2
#define CELT_INTERNAL_ERROR -3
#define CELT_CORRUPTED_DATA -4
#define CELT_UNIMPLEMENTED -5
#define CELT_INVALID_STATE -6
#define CELT_ALLOC_FAIL -7

/* Requests of celt_encoder_ctl / celt_decoder_ctl. Each takes one argument of
 * the type the macro below passes. */
#define CELT_GET_MODE_REQUEST 1
#define CELT_SET_COMPLEXITY_REQUEST 2
#define CELT_SET_PREDICTION_REQUEST 4
#define CELT_SET_VBR_RATE_REQUEST 6
#define CELT_RESET_STATE_REQUEST 8

#define CELT_GET_MODE(x) CELT_GET_MODE_REQUEST, (const CELTMode**)(x)
#define CELT_SET_COMPLEXITY(x) CELT_SET_COMPLEXITY_REQUEST, (celt_int32)(x)
#define CELT_SET_PREDICTION(x) CELT_SET_PREDICTION_REQUEST, (celt_int32)(x)
#define CELT_SET_VBR_RATE(x) CELT_SET_VBR_RATE_REQUEST, (celt_int32)(x)
#define CELT_RESET_STATE CELT_RESET_STATE_REQUEST

/* Requests of celt_mode_info. */
#define CELT_GET_FRAME_SIZE 1000
#define CELT_GET_LOOKAHEAD 1001
#define CELT_GET_SAMPLE_RATE 1003
#define CELT_GET_BITSTREAM_VERSION 2000

typedef struct CELTMode CELTMode;
typedef struct CELTEncoder CELTEncoder;
typedef struct CELTDecoder CELTDecoder;

CELTMode* celt_mode_create(celt_int32 Fs, int frame_size, int* error);
void celt_mode_destroy(CELTMode* mode);
int celt_mode_info(const CELTMode* mode, int request, celt_int32* value);

CELTEncoder* celt_encoder_create(const CELTMode* mode, int channels, int* error);
void celt_encoder_destroy(CELTEncoder* st);
/* Returns the number of bytes written (nbCompressedBytes at constant bit
 * rate) or a negative error code. */
int celt_encode_float(CELTEncoder* st, const float* pcm, int frame_size, unsigned char* compressed,
                      int nbCompressedBytes);
int celt_encode(CELTEncoder* st, const celt_int16* pcm, int frame_size, unsigned char* compressed,
                int nbCompressedBytes);
int celt_encoder_ctl(CELTEncoder* st, int request, ...);

CELTDecoder* celt_decoder_create(const CELTMode* mode, int channels, int* error);
void celt_decoder_destroy(CELTDecoder* st);
/* Returns CELT_OK or a negative error code. */
int celt_decode_float(CELTDecoder* st, const unsigned char* data, int len, float* pcm,
                      int frame_size);
int celt_decode(CELTDecoder* st, const unsigned char* data, int len, celt_int16* pcm,
                int frame_size);
int celt_decoder_ctl(CELTDecoder* st, int request, ...);

const char* celt_strerror(int error);

#ifdef __cplusplus
}
#endif

#endif /* CELT_CELT_H_ */
