// The reader's audio stream on the audio thread. The main flow sends blocks of samples at
// 11,025 Hz (as floats); this plays them at the context's rate, holding each value for its
// share of output samples, as the DAC of the original did. An empty queue plays silence; a
// queue grown far beyond the main flow's lead (the two clocks drift apart) drops its oldest.
// `starved` counts the render quanta of a playing stream (samples came, no flush since) that
// ran dry: each is a gap the listener hears.
'use strict';

const SOURCE_RATE = 11025;
const RING = 1 << 15;              // samples, about 3 s at 11,025 Hz
const MOST_QUEUED = SOURCE_RATE * 3 / 4; // more than this is stale (the main flow keeps 0.5 s)

class KalmirAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING);
    this.read = 0;
    this.write = 0;
    this.phase = 0;
    this.step = SOURCE_RATE / sampleRate;
    this.played = 0;
    this.starved = 0;
    this.playing = false;
    this.sinceReport = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  queued() {
    return (this.write - this.read + RING) % RING;
  }

  receive(message) {
    if (message === 'flush') {
      this.read = this.write;
      this.playing = false;
      return;
    }
    this.playing = true;
    const samples = message;
    for (let i = 0; i < samples.length; ++i) {
      this.ring[this.write] = samples[i];
      this.write = (this.write + 1) % RING;
      if (this.write === this.read) this.read = (this.read + 1) % RING;
    }
    const excess = this.queued() - MOST_QUEUED;
    if (excess > 0) this.read = (this.read + excess) % RING;
  }

  process(inputs, outputs) {
    const channel = outputs[0][0];
    let dry = false;
    for (let i = 0; i < channel.length; ++i) {
      if (this.read === this.write) {
        channel[i] = 0;
        dry = true;
        continue;
      }
      channel[i] = this.ring[this.read];
      this.phase += this.step;
      while (this.phase >= 1 && this.read !== this.write) {
        this.phase -= 1;
        this.read = (this.read + 1) % RING;
        ++this.played;
      }
    }
    if (dry && this.playing) ++this.starved;
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(channel);
    this.sinceReport += channel.length;
    // Twice a second: each report wakes the page.
    if (this.sinceReport >= sampleRate / 2) {
      this.sinceReport = 0;
      this.port.postMessage({ played: this.played, starved: this.starved, queued: this.queued() });
    }
    return true;
  }
}

registerProcessor('kalmir-audio', KalmirAudio);
