#!/usr/bin/python3
"""The celtframe program as a user meets it: its files, its errors, its exit codes.

usage: celtframe_cli_test.py PATH_TO_CELTFRAME
"""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy

from audio_analysis import dominant_frequency
from audio_files import read_wav, tone, write_wav
from device_link import FRAME_BYTES, FRAME_SAMPLES, SAMPLE_RATE_HZ

CELTFRAME = None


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
                self.assertEqual(os.path.getsize(self.path("t.celt")), 100 * FRAME_BYTES)
                r = run("decode", self.path("t.celt"), self.path("out.wav"))
                self.assertEqual(r.returncode, 0, r.stderr)
                out = read_wav(self.path("out.wav")).astype(float)
                self.assertEqual(len(out), SAMPLE_RATE_HZ)
                steady = out[SAMPLE_RATE_HZ // 10:]
                self.assertAlmostEqual(dominant_frequency(steady)[0], freq, delta=10)
                # Not just the right peak: most of the tone's energy survives.
                self.assertGreater(numpy.sqrt(numpy.mean(steady ** 2)), 8000 / numpy.sqrt(2) / 2)

    def test_raw_input_and_output_by_name_and_padding_of_the_last_frame(self):
        tone(1000, 0.015).astype("=i2").tofile(self.path("in.raw"))  # 1.5 frames
        r = run("encode", self.path("in.raw"), self.path("t.celt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.path("t.celt")), 2 * FRAME_BYTES)
        r = run("decode", self.path("t.celt"), self.path("out.s16"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.path("out.s16")), 2 * FRAME_SAMPLES * 2)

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
        write_wav(self.path("stereo.wav"), numpy.zeros(2 * FRAME_SAMPLES, numpy.int16), channels=2)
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
