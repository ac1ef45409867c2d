#include "effects/EffectRows.h"

#include <algorithm>
#include <cstring>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "effects/EffectsPipeline.h"
#include "image/geometry/ImageFlip.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/EffectNames.h"
#include "options/EffectsOptions.h"

namespace {

// Rows may be asked up to a step past those said done: twice a step of rooms never hands out a
// room whose row is still to be passed on.
constexpr int kRingRows = 2 * LRowScaler::kRowsPerStep;

}  // namespace

bool EffectsWorkByRows(const EffectsOptions& options, bool resized) {
  for (int index = 0; index < kEffectNameCount; ++index) {
    if (!options.IsEffectIndexActive(index)) continue;
    switch (index) {
      case EffectResize:
        if (!resized) return false;
        break;
      case EffectFlip:
        // A mirror keeps each row; the other flips reverse their order.
        if (options.flip != 1) return false;
        break;
      case EffectTemperature:
      case EffectBrightness:
      case EffectContrast:
      case EffectExposure:
      case EffectSaturation:
      case EffectColorCurves:
        break;
      default:
        return false;
    }
  }
  return true;
}

struct LEffectRows::State {
  // Only the row effects, so that the pixel stage runs nothing else on a band of rows.
  EffectsOptions adjustments;
  bool mirror = false;
  int width = 0, height = 0;
  uint64_t rowBytes = 0;
  std::unique_ptr<uint8_t[]> ring;
  LImageBuffer band;
  int done = 0;
  LScaledRowTarget* next = nullptr;
  // The file's stop and its messages; its progress belongs to the decoder that hands the rows.
  struct StopsOnly final : LProgressForwarder {
    explicit StopsOnly(LProgressHandler* target) : LProgressForwarder(target) {}
  } progress;

  explicit State(LProgressHandler* target) : progress(target) {}
};

LEffectRows::LEffectRows(std::unique_ptr<State> s) : state(std::move(s)) {}
LEffectRows::~LEffectRows() = default;

std::unique_ptr<LEffectRows> LEffectRows::Make(const EffectsOptions& options, int width, int height,
                                               LProgressHandler* progress) {
  if (width <= 0 || height <= 0 || !progress) return nullptr;
  auto s = std::make_unique<State>(progress);
  s->adjustments.SetDefaults();
  s->adjustments.temperature = options.temperature;
  s->adjustments.brightness = options.brightness;
  s->adjustments.contrast = options.contrast;
  s->adjustments.exposure = options.exposure;
  s->adjustments.saturation = options.saturation;
  s->adjustments.colorCurves = options.colorCurves;
  s->mirror = options.flip == 1;
  s->width = width;
  s->height = height;
  s->rowBytes = uint64_t(width) * 4;
  s->ring.reset(NewArrayChecked<uint8_t>(s->rowBytes * kRingRows));
  if (!s->ring || !s->band.Create(width, LRowScaler::kRowsPerStep, PixelFormatBGRA32))
    return nullptr;
  return std::unique_ptr<LEffectRows>(new LEffectRows(std::move(s)));
}

void LEffectRows::PassTo(LScaledRowTarget* next) { state->next = next; }

uint8_t* LEffectRows::Row(int y) {
  return state->ring.get() + uint64_t(y % kRingRows) * state->rowBytes;
}

void LEffectRows::RowsDone(int end) {
  State& s = *state;
  end = std::min(end, s.height);
  if (!s.next) failed = true;
  while (!failed && s.done < end) {
    // The effects see the rows a step at a time, as a picture of their own.
    const int first = s.done, count = std::min(end - first, LRowScaler::kRowsPerStep);
    LImageBuffer& band = s.band;
    if (band.GetHeight() != count && !band.Create(s.width, count, PixelFormatBGRA32)) {
      failed = true;
      break;
    }
    for (int i = 0; i < count; ++i) {
      std::memcpy(band.GetWritablePixels() + uint64_t(i) * band.GetStride(), Row(first + i),
                  s.rowBytes);
    }
    if (s.mirror && FlipImageBufferInPlace(ImageFlip(FlipMode(1)), nullptr, band) != 0) {
      failed = true;
      break;
    }
    if (ApplyPixelEffects(s.progress, band, s.adjustments) != 0 || !band.IsValid() ||
        band.GetPixelFormat() != PixelFormatBGRA32) {
      failed = true;
      break;
    }
    for (int i = 0; i < count; ++i) {
      std::memcpy(s.next->Row(first + i), band.GetPixels() + uint64_t(i) * band.GetStride(),
                  s.rowBytes);
    }
    s.done = first + count;
    s.next->RowsDone(s.done);
  }
}
