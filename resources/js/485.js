// Slide-show player, part 4: which picture is on show at a moment of the composition.
function qvObjectAt(composition, time) {
  var objects = composition.objects || [];
  for (var i = 0; i < objects.length; i++) {
    if (time >= objects[i].start && time < objects[i].stop) return objects[i];
  }
  return null;
}

function qvTimeAt(composition, elapsed) {
  var duration = composition.duration || 0;
  if (duration <= 0) return 0;
  if (project.loops && project.loops > 0) return elapsed % duration;
  // Played once: the last picture stays.
  return Math.min(elapsed, duration - 1);
}
