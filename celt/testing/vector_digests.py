#!/usr/bin/python3
"""The original's reference vectors as the repository keeps them
(tests/data/celt081), made from the full set and checked against it.

The full set is some 25 MB. The tests need all of its streams and inputs,
which are copied as they are; of the decoded output and the decoder traces
they only need to know whether ours is the same, so those are kept as
CRC-32s (the codec is bit-exact on every one of them):

  SHA256SUMS           the original's own SHA-256 of every copied file
  decoded_crc32.txt    per decoded output (streams/*.dec.s16,
                       robust/random_2000.dec.s16): the CRC-32 of each
                       480-sample frame
  traces/decoder_crc32.txt
                       per decoder trace not copied: for each frame, the
                       CRC-32 of what it coded and derived and of its band
                       energies (format below); its PCM is the decoded
                       output's
  plc/output_crc32.txt per stream and loss pattern: the CRC-32 of each frame
                       of the original's output (stored in the full set as
                       the frames that differ from the loss-free decode)

    vector_digests.py write FULL_DIR    copies and digests, after checking
                                        FULL_DIR against its SHA256SUMS
    vector_digests.py check [FULL_DIR]  the copies against SHA256SUMS; with
                                        FULL_DIR also that the copies and
                                        the digests are what FULL_DIR gives

The decoder trace digest of a frame hashes text, one "key=values" line per
key in sorted order, values comma-separated decimal integers (nested lists
flattened): first the frame's integer keys (DIGESTED_KEYS), then for each
band the line "band" and its keys, and for each event of the band the line
"event TYPE", its keys (without "t" and "iy") and "iy=..." when it has
pulses. The energies' text has one line per energy key, the values as the
hexadecimal bits of their float32. celt/testing/trace_digest.cc writes the
same text from our decoder's trace.
"""

import gzip
import hashlib
import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "data", "celt081"))

SIGNALS = ["clicks", "dc_tone", "music", "quiet_noise", "silence", "sine1k_m40", "sine1k_m6",
           "sine440_m40", "sine440_m6", "speech", "square", "sweep", "switch", "white_noise"]
SETS = ["a", "b", "c"]
LENGTHS = [0, 1, 2, 5, 16, 31, 33, 64, 200]
LOSS_STREAMS = ["speech.a", "music.a", "sine1k_m6.a", "switch.a"]
LOSS_PATTERNS = ["every10", "random5", "burst2", "burst5", "burst30", "first"]
FRAME_BYTES = 960

COPIED = (["mode.json"]
          + ["input/%s.s16" % signal for signal in SIGNALS]
          + ["streams/%s.%s.bit" % (signal, s) for signal in SIGNALS for s in SETS]
          + ["traces/%s.jsonl.gz" % name for name in (
              "dec_speech.b.first40", "dec_clicks.a", "dec_random_2000.first40",
              "enc_speech.a.first40", "enc_clicks.a")]
          + ["robust/random_2000.bin", "robust/lengths.json", "robust/lengths_trace.jsonl.gz"]
          + ["robust/len_%s_%d.bin" % (src, n) for src in ("random", "speech_a_f100")
             for n in LENGTHS]
          + ["robust/len_%s_%d.dec.s16" % (src, n) for src in ("random", "speech_a_f100")
             for n in LENGTHS if n > 0]
          + ["plc/%s.mask" % pattern for pattern in LOSS_PATTERNS]
          + ["plc/states.bin", "plc/states.json"])
DECODED = (["streams/%s.%s.dec.s16" % (signal, s) for signal in SIGNALS for s in SETS]
           + ["robust/random_2000.dec.s16"])
DIGESTED_TRACES = ["dec_speech.a", "dec_speech.b", "dec_sweep.a", "dec_sweep.b.first200",
                   "dec_music.a.first200", "dec_music.b.first200", "dec_random_2000.first200"]

# Keys of a decoder trace line that the digests leave out: the frame's place,
# the spectra (not compared: the energies and the output cover them) and the
# PCM (the decoded output's digests cover it).
LEFT_OUT = {"frame", "X", "X_shaped", "pitch_freq", "transient_shift_coded", "pcm", "bands"}
ENERGY_KEYS = ["bandE", "oldBandE", "oldBandE_coarse", "oldBandE_finalise", "oldBandE_fine",
               "oldBandE_prev"]


def flat(value):
    if isinstance(value, list):
        return [v for item in value for v in flat(item)]
    return [value]


def integers(values, key):
    numbers = flat(values[key])
    if not all(isinstance(v, int) for v in numbers):
        sys.exit("%s: not all integers: %r" % (key, values[key]))
    return ",".join(str(v) for v in numbers)


def key_lines(values, keys):
    return "".join("%s=%s\n" % (key, integers(values, key)) for key in sorted(keys))


def coded_text(line):
    text = key_lines(line, set(line) - LEFT_OUT - set(ENERGY_KEYS))
    for band in line.get("bands", []):
        text += "band\n" + key_lines(band, set(band) - {"ev"})
        for event in band["ev"]:
            text += "event %s\n" % event["t"] + key_lines(event, set(event) - {"t", "iy"})
            if event.get("iy"):
                text += key_lines(event, ["iy"])
    return text


def energies_text(line):
    return "".join("%s=%s\n" % (key, ",".join(struct.pack("<f", v)[::-1].hex() for v in line[key]))
                   for key in ENERGY_KEYS)


def crc(data):
    return "%08x" % zlib.crc32(data)


def frame_crcs(pcm):
    return [crc(pcm[at:at + FRAME_BYTES]) for at in range(0, len(pcm), FRAME_BYTES)]


def read(folder, relative):
    with open(os.path.join(folder, relative), "rb") as f:
        return f.read()


def trace_lines(folder, relative):
    with gzip.open(os.path.join(folder, relative), "rt") as f:
        return [json.loads(line) for line in f if line.strip()]


def sha256sums(full):
    """relative path -> sha256, from the full set's SHA256SUMS files."""
    sums = {}
    for prefix in ("", "plc/"):
        for line in read(full, prefix + "SHA256SUMS").decode().splitlines():
            digest, name = line.split(None, 1)
            sums[prefix + name.lstrip("*").removeprefix("./")] = digest
    return sums


def check_full_set(full):
    sums = sha256sums(full)
    for relative in COPIED + DECODED + ["traces/%s.jsonl.gz" % t for t in DIGESTED_TRACES]:
        if hashlib.sha256(read(full, relative)).hexdigest() != sums.get(relative):
            sys.exit("%s in %s is not the original's (its SHA256SUMS)" % (relative, full))
    return sums


def decoded_digests(full):
    lines = ["# the original's decoded output: the file, then the CRC-32 of each 480-sample frame"]
    for relative in DECODED:
        lines.append(" ".join([relative] + frame_crcs(read(full, relative))))
    return "\n".join(lines) + "\n"


def trace_digests(full):
    keys = None
    band_keys = set()
    event_keys = {}
    rows = []
    decoded = {}
    for name in DIGESTED_TRACES:
        stream = "robust/random_2000" if "random_2000" in name else \
            "streams/" + name[len("dec_"):].split(".first")[0]
        if stream not in decoded:
            decoded[stream] = frame_crcs(read(full, stream + ".dec.s16"))
        for line in trace_lines(full, "traces/%s.jsonl.gz" % name):
            frame_keys = sorted(set(line) - LEFT_OUT - set(ENERGY_KEYS))
            if keys not in (None, frame_keys):
                sys.exit("%s: frame %d has other keys than the frames before" % (name, line["frame"]))
            keys = frame_keys
            for band in line["bands"]:
                band_keys |= set(band) - {"ev"}
                for event in band["ev"]:
                    event_keys.setdefault(event["t"], set()).update(set(event) - {"t", "iy"})
            pcm = b"".join(struct.pack("<h", v) for v in line["pcm"])
            if crc(pcm) != decoded[stream][line["frame"]]:
                sys.exit("%s: frame %d's pcm is not the decoded output's" % (name, line["frame"]))
            rows.append("%s %d %s %s" % (name, line["frame"], crc(coded_text(line).encode()),
                                         crc(energies_text(line).encode())))
    header = [
        "# the original decoder's traces that are not copied: the trace, the frame, the CRC-32 of",
        "# what it coded and derived and of its band energies (celt/testing/vector_digests.py)",
        "# keys: " + " ".join(keys),
        "# band keys: " + " ".join(sorted(band_keys)),
        "# energy keys: " + " ".join(ENERGY_KEYS),
    ] + ["# %s event keys: %s" % (t, " ".join(sorted(k))) for t, k in sorted(event_keys.items())]
    return "\n".join(header + rows) + "\n"


def concealment_digests(full):
    lines = ["# stream pattern, then the CRC-32 of each frame of the original's output"]
    for stream in LOSS_STREAMS:
        for pattern in LOSS_PATTERNS:
            output = bytearray(read(full, "streams/%s.dec.s16" % stream))
            stem = "plc/%s.%s.frames" % (stream, pattern)
            frames = [int(k) for k in read(full, stem + ".txt").split()]
            stored = read(full, stem + ".s16")
            assert len(stored) == len(frames) * FRAME_BYTES
            for i, k in enumerate(frames):
                output[k * FRAME_BYTES:(k + 1) * FRAME_BYTES] = \
                    stored[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]
            lines.append(" ".join([stream, pattern] + frame_crcs(bytes(output))))
    return "\n".join(lines) + "\n"


def derived(full, sums):
    return {
        "SHA256SUMS": "".join("%s  %s\n" % (sums[relative], relative) for relative in COPIED),
        "decoded_crc32.txt": decoded_digests(full),
        "traces/decoder_crc32.txt": trace_digests(full),
        "plc/output_crc32.txt": concealment_digests(full),
    }


def write(full):
    sums = check_full_set(full)
    for relative in COPIED:
        os.makedirs(os.path.dirname(os.path.join(REPOSITORY, relative)), exist_ok=True)
        with open(os.path.join(REPOSITORY, relative), "wb") as f:
            f.write(read(full, relative))
    for relative, text in derived(full, sums).items():
        with open(os.path.join(REPOSITORY, relative), "w") as f:
            f.write(text)


def check(full):
    wrong = []
    listed = set()
    for line in read(REPOSITORY, "SHA256SUMS").decode().splitlines():
        digest, relative = line.split("  ", 1)
        listed.add(relative)
        path = os.path.join(REPOSITORY, relative)
        if not os.path.exists(path) or hashlib.sha256(read(REPOSITORY, relative)).hexdigest() != digest:
            wrong.append("%s is not the original's file (SHA256SUMS)" % relative)
    if full is not None:
        sums = check_full_set(full)
        if listed != set(COPIED):
            wrong.append("SHA256SUMS lists other files than the copied ones")
        for relative, text in derived(full, sums).items():
            if read(REPOSITORY, relative).decode() != text:
                wrong.append("%s is not what %s gives" % (relative, full))
    for line in wrong:
        print(line)
    print("%s: %d copied files%s" % (
        "wrong" if wrong else "ok", len(listed),
        "" if full is None else ", and the copies and digests are those of " + full))
    return not wrong


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) in (2, 3) and sys.argv[1] == "check":
        sys.exit(0 if check(sys.argv[2] if len(sys.argv) == 3 else None) else 1)
    else:
        sys.exit("usage: vector_digests.py write FULL_DIR | check [FULL_DIR]")


if __name__ == "__main__":
    main()
