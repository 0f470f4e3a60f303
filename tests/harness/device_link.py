"""The audio link between the gateway and the IP audio device, as the tests
and benchmarks speak it: the one place on the Python side where its format
is written down (device_link/link_format.h is the programs' own).
"""

# Audio: 48 kHz mono, signed 16-bit, in 10 ms frames.
SAMPLE_RATE_HZ = 48000
FRAME_SAMPLES = 480
FRAME_PERIOD_S = FRAME_SAMPLES / SAMPLE_RATE_HZ  # 10 ms

# Each frame is one constant-bit-rate CELT 0.8.1 frame of 32 bytes.
FRAME_BYTES = 32

# The datagram, the same both ways: the header 0A 06 06 01, twelve reserved
# bytes sent as zero, then the frame. Receivers judge a datagram by its
# length alone.
HEADER = bytes([0x0A, 0x06, 0x06, 0x01])
RESERVED_BYTES = 12
FRAME_OFFSET = len(HEADER) + RESERVED_BYTES
DATAGRAM_BYTES = FRAME_OFFSET + FRAME_BYTES
# What every sender puts before the frame.
DATAGRAM_HEAD = HEADER + bytes(RESERVED_BYTES)


def datagram(frame):
    """The datagram that carries `frame` (FRAME_BYTES bytes)."""
    return DATAGRAM_HEAD + frame


def frame_of(payload):
    """The frame that a datagram carries."""
    return payload[FRAME_OFFSET:]
