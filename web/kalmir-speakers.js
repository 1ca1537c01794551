// What reaches the speakers: an AnalyserNode where the page's sound meets the audio context's
// destination, looked at now and then, so the page (and its browser test) can tell real,
// moving samples from NaN and from silence. Each look takes the analyser's last window of
// output samples.
'use strict';

window.kalmirSpeakers = (function () {
  const WINDOW = 2048;
  // A window counts as sound when it reaches this level and changes this often.
  const AUDIBLE_PEAK = 0.01;
  const MOVING_CHANGES = 100;

  // Connects `source` to the destination through the analyser; returns the tap to look at.
  function connect(context, source) {
    const analyser = context.createAnalyser();
    analyser.fftSize = WINDOW;
    source.connect(analyser);
    analyser.connect(context.destination);
    return { analyser, data: new Float32Array(WINDOW) };
  }

  // The counts a page keeps: windows looked at, with NaN in them, silent, and moving.
  function stats() {
    return { looks: 0, nan: 0, silent: 0, moving: 0, peak: 0, changes: 0 };
  }

  function look(tap, into) {
    tap.analyser.getFloatTimeDomainData(tap.data);
    let nan = 0;
    let changes = 0;
    let peak = 0;
    let previous = tap.data[0];
    for (let i = 0; i < tap.data.length; ++i) {
      const value = tap.data[i];
      if (Number.isNaN(value)) {
        ++nan;
        continue;
      }
      if (value !== previous) ++changes;
      previous = value;
      peak = Math.max(peak, Math.abs(value));
    }
    ++into.looks;
    if (nan > 0) ++into.nan;
    else if (peak >= AUDIBLE_PEAK && changes >= MOVING_CHANGES) ++into.moving;
    else ++into.silent;
    into.peak = nan > 0 ? NaN : peak;
    into.changes = changes;
  }

  return { connect, stats, look };
})();
