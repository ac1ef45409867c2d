// Slide-show player, part 2: the pictures of the page, looked up by the ids of data.js.
function qvImageFor(object) {
  var image = document.getElementById(String(object.id));
  if (!image || !image.complete || !image.naturalWidth) return null;
  return image;
}

function qvOpacityOf(object) {
  if (!object.opacity || !object.opacity.length) return 1;
  var value = object.opacity[0].value;
  return qvClamp(value && value.length ? value[0] : 1, 0, 1);
}
