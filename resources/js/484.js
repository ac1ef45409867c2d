// Slide-show player, part 1: shared state and small helpers.
var qvPlayer = {
  canvas: null,
  context: null,
  composition: null,
  startTime: 0,
  finished: false
};

function qvNow() {
  return (window.performance && window.performance.now) ? window.performance.now() : Date.now();
}

function qvClamp(value, low, high) {
  return value < low ? low : (value > high ? high : value);
}
