// Slide-show player, part 5: start and frame loop.
function qvFrame() {
  var composition = qvPlayer.composition;
  var elapsed = qvNow() - qvPlayer.startTime;
  var object = qvObjectAt(composition, qvTimeAt(composition, elapsed));
  if (object) qvDrawObject(object);
  var ended = !(project.loops > 0) && elapsed >= composition.duration;
  if (!ended) window.requestAnimationFrame(qvFrame);
}

function loadMedia() {
  qvPlayer.canvas = document.getElementById("mainCanvas");
  if (!qvPlayer.canvas || !qvPlayer.canvas.getContext || typeof project === "undefined") return;
  qvPlayer.context = qvPlayer.canvas.getContext("2d");
  qvPlayer.composition = project.active();
  qvPlayer.startTime = qvNow();
  var first = qvObjectAt(qvPlayer.composition, 0);
  if (first) qvDrawObject(first);
  window.requestAnimationFrame(qvFrame);
}
