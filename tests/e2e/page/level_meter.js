// An audio worklet that measures its input in windows of 10 ms (480 frames
// at 48 kHz) and posts the RMS of each, a second's worth at a time, with the
// index of the first window, so that the test sees every window in order.
'use strict';

class LevelMeter extends AudioWorkletProcessor {
  constructor() {
    super();
    this.window = Math.round(sampleRate / 100);
    this.sum = 0;
    this.count = 0;
    this.index = 0;
    this.batch = [];
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    for (const sample of channel) {
      this.sum += sample * sample;
      if (++this.count === this.window) {
        this.batch.push(Math.sqrt(this.sum / this.window));
        this.sum = 0;
        this.count = 0;
        if (this.batch.length === 100) {
          this.port.postMessage({first: this.index, rms: this.batch});
          this.index += this.batch.length;
          this.batch = [];
        }
      }
    }
    return true;
  }
}

registerProcessor('level-meter', LevelMeter);
