// Slide-show player, part 3: one picture drawn into the canvas, scaled to fit and centred.
function qvDrawObject(object) {
  var canvas = qvPlayer.canvas;
  var context = qvPlayer.context;
  context.clearRect(0, 0, canvas.width, canvas.height);
  var image = qvImageFor(object);
  if (!image) return;
  var scale = Math.min(canvas.width / image.naturalWidth, canvas.height / image.naturalHeight);
  var w = image.naturalWidth * scale;
  var h = image.naturalHeight * scale;
  context.save();
  context.globalAlpha = qvOpacityOf(object);
  context.drawImage(image, (canvas.width - w) / 2, (canvas.height - h) / 2, w, h);
  context.restore();
}
