// Images: pictures from data: URIs or from files beside the SVG, sized by preserveAspectRatio,
// kept in the page as PNG files.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/settings/LBase64.h"
#include "base/threads/LMemory.h"
#include "codecs/LMemoryOutput.h"
#include "image/model/LImageBuffer.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/svg/SvgReaderInternal.h"

namespace {

constexpr uint64_t kMaxPictureFileBytes = 256ull << 20;

// The memory image type a data: subtype or a file extension names; PNG for anything unknown.
int MemoryTypeOf(std::string name) {
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    int type;
  } kTypes[] = {{"bmp", 2},  {"gif", 3},  {"icns", 4},  {"ico", 5},   {"x-icon", 5}, {"jpg", 0},
                {"jpeg", 1}, {"jpe", 1},  {"jfif", 1},  {"pjpeg", 1}, {"pcx", 6},    {"pnm", 8},
                {"pbm", 9},  {"pgm", 10}, {"ppm", 11},  {"psd", 12},  {"psb", 13},   {"ras", 14},
                {"tga", 16}, {"tif", 17}, {"tiff", 17}, {"wbmp", 21}, {"png", 7}};
  for (const auto& t : kTypes) {
    if (name == t.name) return t.type;
  }
  return 7;
}

// Decodes %XX escapes of a URL path; false for an escape of a NUL or a malformed one.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || !isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      return false;
    }
    const int v = std::stoi(in.substr(i + 1, 2), nullptr, 16);
    if (v == 0) return false;
    *out += char(v);
    i += 2;
  }
  return true;
}

// Whether the picture is an SVG document: by its type, or by its text where the type says
// nothing a raster decoder knows.
bool IsSvgPicture(const std::string& bytes, const std::string& type) {
  if (type == "svg+xml" || type == "svg" || type == "svgz") return true;
  size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= ' ') ++i;
  if (bytes.compare(i, 4, "<svg") == 0) return true;
  return bytes.compare(i, 5, "<?xml") == 0 &&
         bytes.find("<svg", i) < std::min<size_t>(bytes.size(), i + 4096);
}

// Nested documents (pictures that are SVG documents themselves) below one another, and in all,
// at most.
constexpr uint32_t kMaxImageNesting = 4;
constexpr uint32_t kMaxNestedDocuments = 64;

}  // namespace

std::unique_ptr<LDrawingPage> LSVGReader::ReadNestedDocument(const std::string& bytes,
                                                             const std::string& path) {
  // A document that shows itself, or one that shows it, is not read again.
  if (imageDepth_ >= kMaxImageNesting || *documentCount_ >= kMaxNestedDocuments ||
      (!path.empty() &&
       std::find(documentChain_.begin(), documentChain_.end(), path) != documentChain_.end())) {
    return nullptr;
  }
  ++*documentCount_;
  LSVGReader nested(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dpi_);
  nested.baseFolder_ = baseFolder_;
  nested.imageDepth_ = imageDepth_ + 1;
  nested.documentChain_ = documentChain_;
  if (!path.empty()) nested.documentChain_.push_back(path);
  nested.documentCount_ = documentCount_;
  // Nesting and the work bounds count the documents together.
  nested.depth_ = depth_;
  nested.itemLimit_ = itemLimit_ > itemCount_ ? itemLimit_ - itemCount_ : 0;
  nested.visitLimit_ = visitLimit_ > visits_ ? visitLimit_ - visits_ : 0;
  auto page = std::make_unique<LDrawingPage>();
  int result = nested.ParseSource(progress_);
  if (result == 0) result = nested.BuildPage(progress_, page.get());
  itemCount_ += nested.itemCount_;
  visits_ += nested.visits_;
  if (itemCount_ > itemLimit_ || visits_ > visitLimit_) failed_ = true;
  if (result != 0) return nullptr;
  return page;
}

void LSVGReader::PlaceNestedDocument(LDrawingPage* document, float width, float height,
                                     const float viewport[4], float x, float y, float w, float h) {
  const LSVGStyleState& s = Top();
  auto frame = std::make_unique<LDrawingGroup>();
  frame->SetId(s.id.c_str());
  // The document's page box onto its place, under the element's transform.
  const float sx = w / width, sy = h / height;
  memcpy(frame->transform, s.transform, sizeof frame->transform);
  float t[16];
  svg::SetTranslation(t, x, y);
  ConcatDrawingMatrix(frame->transform, t);
  svg::SetScale(t, sx, sy);
  ConcatDrawingMatrix(frame->transform, t);
  // What lies outside both the page box and the element's viewport is cut away.
  const float x0 = std::max(0.0f, (viewport[0] - x) / sx);
  const float y0 = std::max(0.0f, (viewport[1] - y) / sy);
  const float x1 = std::min(width, (viewport[0] + viewport[2] - x) / sx);
  const float y1 = std::min(height, (viewport[1] + viewport[3] - y) / sy);
  if (!(x1 > x0) || !(y1 > y0)) return;
  const float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  frame->clip.AddLines(corners, 4);
  frame->clip.CloseFigure();
  frame->clip.winding = true;
  // Each item of the document under the document's own frame (its view box).
  for (LDrawingItem* item = document->items.First(); item; item = item->next) {
    float placed[16];
    memcpy(placed, document->pageTransform, sizeof placed);
    ConcatDrawingMatrix(placed, item->transform);
    memcpy(item->transform, placed, sizeof placed);
  }
  frame->items.AppendAll(document->items);
  if (s.clipIndex >= 0) {
    // The element's clip path holds in page space, around the frame.
    auto clipped = std::make_unique<LDrawingGroup>();
    if (!AttachClip(clipped.get())) return;
    clipped->items.Append(frame.release());
    AddItem(clipped.release());
    return;
  }
  AddItem(frame.release());
}

bool LSVGReader::ReadPictureBytes(std::string* bytes, std::string* type, std::string* path) {
  const LSVGStyleState& s = Top();
  type->clear();
  path->clear();
  if (s.hrefIsData) {
    // data:[<type>][;parameters][;base64],<payload>
    const size_t comma = s.href.find(',');
    if (comma == std::string::npos) return false;
    const std::string header = s.href.substr(5, comma - 5);
    const size_t slash = header.find('/');
    const size_t semicolon = header.find(';');
    if (slash != std::string::npos && slash < semicolon)
      *type = header.substr(slash + 1, semicolon == std::string::npos ? semicolon : semicolon - slash - 1);
    for (char& c : *type) c = char(tolower(static_cast<unsigned char>(c)));
    if (header.find(";base64") == std::string::npos) {
      // Markup may stand in the URI as it is, with its reserved characters escaped.
      return *type == "svg+xml" && PercentDecode(s.href.substr(comma + 1), bytes) && !bytes->empty();
    }
    LByteBuffer decoded;
    const char* payload = s.href.c_str() + comma + 1;
    if (!DecodeBase64(payload, s.href.size() - comma - 1, decoded) || decoded.length == 0)
      return false;
    bytes->assign(reinterpret_cast<const char*>(decoded.data.Get()), decoded.length);
    return true;
  }
  // A linked picture is read only from the SVG's own folder or below it: never an absolute
  // path, a URL, a way up with "..", or a link that leads out.
  if (baseFolder_.empty() || s.href.empty() || s.href[0] == '/' || s.href[0] == '\\') return false;
  const size_t colon = s.href.find(':');
  if (colon != std::string::npos) return false;
  std::string relative;
  if (!PercentDecode(s.href.substr(0, s.href.find_first_of("?#")), &relative)) return false;
  if (relative.empty() || relative[0] == '/') return false;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (relative.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  char folder[PATH_MAX], resolved[PATH_MAX];
  if (!realpath(baseFolder_.c_str(), folder)) return false;
  const std::string joined = std::string(folder) + "/" + relative;
  if (!realpath(joined.c_str(), resolved)) return false;
  const size_t folderLength = strlen(folder);
  if (strncmp(resolved, folder, folderLength) != 0 || resolved[folderLength] != '/') return false;
  const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            uint64_t(info.st_size) <= kMaxPictureFileBytes &&
            IsCheckedAllocationAllowed(uint64_t(info.st_size));
  if (ok) {
    bytes->resize(size_t(info.st_size));
    ok = ReadFully(fd, &(*bytes)[0], bytes->size()) == bytes->size();
  }
  close(fd);
  if (!ok) return false;
  *path = resolved;
  const size_t dot = relative.rfind('.');
  if (dot != std::string::npos) *type = relative.substr(dot + 1);
  for (char& c : *type) c = char(tolower(static_cast<unsigned char>(c)));
  return true;
}

bool LSVGReader::DecodePicture(const std::string& bytes, const std::string& type,
                               LMemoryBlock* png, int* width, int* height) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // A PNG file is already what the page keeps.
  if (GetPngSize(data, bytes.size(), width, height)) {
    if (uint64_t(*width) * uint64_t(*height) > kDrawingPictureMaxPixels) return false;
    LMemoryWriter writer;
    writer.Open(png);
    return writer.Write(data, bytes.size()) == bytes.size();
  }
  LImageBuffer picture;
  if (!DecodeDrawingPicture(data, bytes.size(), MemoryTypeOf(type), &picture)) return false;
  *width = picture.GetWidth();
  *height = picture.GetHeight();
  return EncodeDrawingPicture(picture, png);
}

int LSVGReader::ImageElement(const LXmlNode& node) {
  LSVGStyleState& s = Top();
  ApplyAttributes(node);
  if (!s.display || s.mode != 2) return 0;
  const float x = ResolveX(s.x), y = ResolveY(s.y);
  std::string bytes, type, path;
  if (!ReadPictureBytes(&bytes, &type, &path)) return 0;
  LMemoryBlock png;
  int pictureW = 0, pictureH = 0;
  std::unique_ptr<LDrawingPage> document;
  if (IsSvgPicture(bytes, type)) {
    document = ReadNestedDocument(bytes, path);
    if (!document) return 0;
    pictureW = int(std::min(document->width, 1e6f));
    pictureH = int(std::min(document->height, 1e6f));
    if (failed_) return 2;
  } else if (!DecodePicture(bytes, type, &png, &pictureW, &pictureH)) {
    return 0;
  }
  if (pictureW <= 0 || pictureH <= 0) return 0;
  // Without a size the picture takes its own.
  const float w = s.width.present ? ResolveX(s.width) : float(pictureW);
  const float h = s.height.present ? ResolveY(s.height) : float(pictureH);
  if (!(w > 0) || !(h > 0)) return 0;
  const float box[4] = {x, y, w, h};
  memcpy(s.bbox, box, sizeof box);
  ExtendBounds(x, y);
  ExtendBounds(x + w, y + h);
  if (!s.clipReference.empty() && ApplyClipPath(s.clipReference.c_str(), box) != 0) return 0;
  if (!s.visible) return 0;

  // The picture's place: stretched, or scaled to fit (meet) or to cover (slice) and aligned.
  float dx = x, dy = y, dw = w, dh = h;
  const bool slice = s.aspectAlign != 0 && !s.aspectMeet;
  if (s.aspectAlign != 0) {
    const float sx = w / float(pictureW), sy = h / float(pictureH);
    const float scale = s.aspectMeet ? std::min(sx, sy) : std::max(sx, sy);
    dw = float(pictureW) * scale;
    dh = float(pictureH) * scale;
    const int column = (s.aspectAlign - 1) % 3, row = (s.aspectAlign - 1) / 3;
    dx = x + (w - dw) * 0.5f * float(column);
    dy = y + (h - dh) * 0.5f * float(row);
  }
  if (document) {
    PlaceNestedDocument(document.get(), float(pictureW), float(pictureH), box, dx, dy, dw, dh);
    return 0;
  }
  auto image = std::make_unique<LDrawingImage>();
  BeginItem(image.get());
  image->x.value = dx;
  image->y.value = dy;
  image->width.value = dw;
  image->height.value = dh;
  image->bounds[0] = x, image->bounds[1] = y, image->bounds[2] = x + w, image->bounds[3] = y + h;
  image->data.bytes = static_cast<LArray<uint8_t>&&>(png.bytes);
  image->data.size = png.size;
  if (!AttachClip(image.get())) return 0;
  if (slice && image->clip.IsEmpty()) {
    // What overflows the viewport is cut away.
    const float corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
    image->clip.AddLines(corners, 4);
    image->clip.CloseFigure();
    image->clip.winding = true;
  }
  AddItem(image.release());
  return 0;
}
