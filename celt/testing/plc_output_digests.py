#!/usr/bin/python3
"""Writes output_crc32.txt from the full CELT 0.8.1 vectors.

The original's output for each stream and loss pattern is stored in the
vectors as the frames that differ from the stream's loss-free decode. The
tests only need to know whether our output is the same, so this keeps one
CRC-32 per 480-sample frame of the rebuilt output instead of the PCM.

    plc_output_digests.py VECTORS_DIR > tests/data/celt081/plc/output_crc32.txt
"""
import sys
import zlib

STREAMS = ["speech.a", "music.a", "sine1k_m6.a", "switch.a"]
PATTERNS = ["every10", "random5", "burst2", "burst5", "burst30", "first"]
FRAME_BYTES = 960


def rebuilt_output(vectors, stream, pattern):
    output = bytearray(open(f"{vectors}/streams/{stream}.dec.s16", "rb").read())
    stem = f"{vectors}/plc/{stream}.{pattern}.frames"
    frames = [int(line) for line in open(stem + ".txt").read().split()]
    stored = open(stem + ".s16", "rb").read()
    assert len(stored) == len(frames) * FRAME_BYTES
    for i, k in enumerate(frames):
        output[k * FRAME_BYTES:(k + 1) * FRAME_BYTES] = stored[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]
    return bytes(output)


def main():
    vectors = sys.argv[1]
    print("# stream pattern, then the CRC-32 of each frame of the original's output")
    for stream in STREAMS:
        for pattern in PATTERNS:
            output = rebuilt_output(vectors, stream, pattern)
            crcs = [zlib.crc32(output[at:at + FRAME_BYTES]) for at in range(0, len(output), FRAME_BYTES)]
            print(stream, pattern, " ".join(f"{crc:08x}" for crc in crcs))


if __name__ == "__main__":
    main()
