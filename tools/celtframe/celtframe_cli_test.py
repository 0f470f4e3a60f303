#!/usr/bin/python3
"""The celtframe program as a user meets it: its files, its errors, its exit codes.

usage: celtframe_cli_test.py PATH_TO_CELTFRAME
"""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy

CELTFRAME = None
RATE = 48000


def write_wav(path, samples, rate=RATE, channels=1):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(numpy.asarray(samples, dtype="<i2").tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert (w.getnchannels(), w.getframerate(), w.getsampwidth()) == (1, RATE, 2)
        return numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def tone(freq, seconds, amplitude=8000):
    t = numpy.arange(int(RATE * seconds)) / RATE
    return (amplitude * numpy.sin(2 * numpy.pi * freq * t)).astype(numpy.int16)


def dominant_frequency(samples):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.argmax(spectrum) * RATE / len(samples)


def run(*args):
    return subprocess.run([CELTFRAME, *args], capture_output=True, text=True, timeout=30)


class CeltframeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_tone_keeps_its_frequency_through_encode_and_decode(self):
        for freq in (440, 1000, 3000):
            with self.subTest(freq=freq):
                write_wav(self.path("in.wav"), tone(freq, 1.0))
                r = run("encode", self.path("in.wav"), self.path("t.celt"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.path.getsize(self.path("t.celt")), 100 * 32)
                r = run("decode", self.path("t.celt"), self.path("out.wav"))
                self.assertEqual(r.returncode, 0, r.stderr)
                out = read_wav(self.path("out.wav")).astype(float)
                self.assertEqual(len(out), RATE)
                steady = out[RATE // 10:]
                self.assertAlmostEqual(dominant_frequency(steady), freq, delta=10)
                # Not just the right peak: most of the tone's energy survives.
                self.assertGreater(numpy.sqrt(numpy.mean(steady ** 2)), 8000 / numpy.sqrt(2) / 2)

    def test_raw_input_and_output_by_name_and_padding_of_the_last_frame(self):
        tone(1000, 0.015).astype("=i2").tofile(self.path("in.raw"))  # 1.5 frames
        r = run("encode", self.path("in.raw"), self.path("t.celt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.path("t.celt")), 2 * 32)
        r = run("decode", self.path("t.celt"), self.path("out.s16"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.path("out.s16")), 2 * 480 * 2)

    def test_info_prints_one_line_per_frame(self):
        write_wav(self.path("in.wav"), tone(700, 0.05))
        self.assertEqual(run("encode", self.path("in.wav"), self.path("t.celt")).returncode, 0)
        r = run("info", self.path("t.celt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 5)
        for i, line in enumerate(lines):
            self.assertTrue(line.startswith("frame %d: " % i), line)

    def test_errors_name_the_problem_and_exit_nonzero(self):
        write_wav(self.path("44k.wav"), tone(1000, 0.1, 1000)[:4410], rate=44100)
        write_wav(self.path("stereo.wav"), numpy.zeros(960, numpy.int16), channels=2)
        with open(self.path("odd.celt"), "wb") as f:
            f.write(bytes(33))
        missing = self.path("missing.wav")
        cases = [
            (("encode", missing, self.path("x.celt")), 1, "cannot read '%s'" % missing),
            (("encode", self.path("44k.wav"), self.path("x.celt")), 1, "44100 Hz"),
            (("encode", self.path("stereo.wav"), self.path("x.celt")), 1, "2 channel(s)"),
            (("decode", self.path("odd.celt"), self.path("x.wav")), 1,
             "33 bytes, not a whole number of 32-byte frames"),
            (("info", self.path("odd.celt")), 1, "not a whole number"),
            (("decode", self.path("missing.celt"), self.path("x.wav")), 1, "cannot read"),
            (("encode", self.path("44k.wav")), 2, "usage:"),
            (("transcode", "a", "b"), 2, "usage:"),
            ((), 2, "usage:"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("celtframe encode", r.stdout)


if __name__ == "__main__":
    CELTFRAME = sys.argv.pop(1)
    unittest.main()
