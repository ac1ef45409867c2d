/*
 * Does the matrix arithmetic, reference counting and state stacking that output devices build on.
 * One current state is changed in place; SaveState pushes it on a linked stack and goes on with a
 * clone, and RestoreState pops it and compares it with the state it replaces to choose the
 * notifications. Clip records live outside the states in one list, and a state holds only how many
 * of them apply to it, so the list and that count must change together.
 */
#include "pdf/content/LPDFGraphicsDevice.h"

#include <cfloat>
#include <cmath>
#include <new>

// Near 1, neighbouring doubles lie about 2.2e-16 apart, far more than DBL_MIN, so this is in
// practice an exact comparison. A NaN on either side compares false and counts as unchanged.
bool PDFValueChanged(double a, double b) { return std::fabs(a - b) > DBL_MIN; }

bool LPDFMatrix::Invert() {
  const double a = m[0], b = m[1], c = m[4], d = m[5], e = m[12], f = m[13];
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  // The translation is carried back through the inverse too: [2 0 0 4 10 20] has determinant 8 and
  // gives [0.5 0 0 0.25 -5 -5], which takes (12, 24) back to (1, 1).
  const double v[6] = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det,
                       (b * e - a * f) / det};
  SetAffine(v);
  return true;
}

bool LPDFMatrix::IsIdentity() const {
  return !PDFValueChanged(m[0], 1) && !PDFValueChanged(m[5], 1) && !PDFValueChanged(m[1], 0) &&
         !PDFValueChanged(m[4], 0) && !PDFValueChanged(m[12], 0) && !PDFValueChanged(m[13], 0);
}

bool LPDFMatrix::SameAffine(const LPDFMatrix& o) const {
  return !PDFValueChanged(m[0], o.m[0]) && !PDFValueChanged(m[1], o.m[1]) &&
         !PDFValueChanged(m[4], o.m[4]) && !PDFValueChanged(m[5], o.m[5]) &&
         !PDFValueChanged(m[12], o.m[12]) && !PDFValueChanged(m[13], o.m[13]);
}

double LPDFMatrix::GetScale() const {
  const double r0 = std::sqrt(m[0] * m[0] + m[1] * m[1]);
  const double r1 = std::sqrt(m[4] * m[4] + m[5] * m[5]);
  return r0 > r1 ? r0 : r1;
}

LPDFGraphicsState::LPDFGraphicsState() {
  // One new DeviceRGB space serves both, as a fresh state has no other.
  LPDFColorSpace* rgb = new (std::nothrow) LPDFDeviceRGBColorSpace();
  // Each slot needs a reference of its own because each is released separately. When the
  // allocation fails, both stay null.
  if (rgb) {
    TakeFirstRef(rgb);
    fillSpace = rgb;
    AddRef(rgb);
    strokeSpace = rgb;
  }
}

LPDFGraphicsState::~LPDFGraphicsState() {
  ReleaseRef(&fillSpace);
  ReleaseRef(&strokeSpace);
  ReleaseRef(&fillShading);
  ReleaseRef(&strokeShading);
}

// An object still at count zero gets its first reference, one already held gets another. This
// happens before the old object is released, since that release could drop the last other hold on
// the new one. Null empties the slot.
void LPDFGraphicsState::SetRef(LPDFColorSpace** slot, LPDFColorSpace* object) {
  if (*slot == object) return;
  if (object) {
    if (object->GetRefCount() == 0)
      TakeFirstRef(object);
    else
      AddRef(object);
  }
  ReleaseRef(slot);
  *slot = object;
}

void LPDFGraphicsState::SetRef(LPDFObject** slot, LPDFObject* object) {
  if (*slot == object) return;
  if (object) {
    if (object->GetRefCount() == 0)
      TakeFirstRef(object);
    else
      AddRef(object);
  }
  ReleaseRef(slot);
  *slot = object;
}

LPDFGraphicsState* LPDFGraphicsState::Clone() const {
  // The copy takes this state's spaces: no default space is made for it first.
  LPDFGraphicsState* copy = new (std::nothrow) LPDFGraphicsState(NoSpaces{});
  if (!copy) return nullptr;
  copy->ctm = ctm;
  copy->font = font;
  copy->fontSize = fontSize;
  copy->charSpacing = charSpacing;
  copy->wordSpacing = wordSpacing;
  copy->leading = leading;
  copy->rise = rise;
  copy->horizontalScaling = horizontalScaling;
  copy->flatness = flatness;
  copy->lineWidth = lineWidth;
  copy->lineCap = lineCap;
  copy->lineJoin = lineJoin;
  copy->miterLimit = miterLimit;
  // The setters give the copy its own references; plain pointer assignment would let two
  // destructors release the same one.
  copy->SetFillColorSpace(fillSpace);
  copy->SetStrokeColorSpace(strokeSpace);
  copy->fillColour = fillColour;
  copy->strokeColour = strokeColour;
  copy->fillComponents = fillComponents;
  copy->strokeComponents = strokeComponents;
  copy->SetFillShading(fillShading);
  copy->SetStrokeShading(strokeShading);
  copy->strokeAlpha = strokeAlpha;
  copy->fillAlpha = fillAlpha;
  copy->blendMode = blendMode;
  copy->renderMode = renderMode;
  copy->text = text;
  copy->clipCount = clipCount;
  for (int i = 0; i < kMaxDashes; ++i) copy->dashes[i] = dashes[i];
  copy->dashCount = dashCount;
  copy->softMask = softMask;
  copy->dashPhase = dashPhase;
  return copy;
}

LPDFGraphicsDevice::LPDFGraphicsDevice() { state = new (std::nothrow) LPDFGraphicsState(); }

LPDFGraphicsDevice::~LPDFGraphicsDevice() {
  for (LPDFClipRecord* r : clips) delete r;
  ClearSavedStates();
  delete state;
}

void LPDFGraphicsDevice::ClearSavedStates() {
  while (LPDFGraphicsState* s = LPDFGraphicsState::Pop(&saved)) delete s;
  savedCount = 0;
  refusedSaves = 0;
}

void LPDFGraphicsDevice::ResetStates(const LPDFMatrix& m) {
  ClearSavedStates();
  // The fresh state's clipCount is 0, so the record list has to be emptied with it.
  for (LPDFClipRecord* r : clips) delete r;
  clips.Clear();
  LPDFGraphicsState fresh;
  SetState(fresh);
  if (state) state->ctm = m;
  baseMatrix = m;
}

bool LPDFGraphicsDevice::AddClip(LPDFPath* path, bool nonzero) {
  if (!path || !state) return true;
  LPDFClipRecord* record = new (std::nothrow) LPDFClipRecord();
  if (!record) return true;
  if (!record->path.CopyFrom(*path) || !clips.Add(record)) {
    delete record;
    return true;
  }
  // The path's coordinates belong to the matrix in force now, so later changes of the CTM must not
  // move this clip.
  record->ctm = state->ctm;
  record->nonzero = nonzero;
  state->clipCount += 1;
  ClipChanged(false);
  return true;
}

void LPDFGraphicsDevice::ConcatMatrix(const LPDFMatrix& m) {
  if (!state || m.IsIdentity()) return;
  // The new matrix applies first: a move by (10, 0) under a scale of 2 puts the origin at (20, 0).
  state->ctm = m.Then(state->ctm);
  accumulated = m.Then(accumulated);
  MatrixChanged();
}

bool LPDFGraphicsDevice::SaveState() {
  if (!state) return false;
  if (savedCount >= kMaxSavedStates) {
    ++refusedSaves;
    return false;
  }
  // Cloning comes first so that a failure changes nothing. The original object goes on the stack,
  // so a pointer taken from GetState earlier now refers to the saved state.
  LPDFGraphicsState* copy = state->Clone();
  if (!copy) return false;
  LPDFGraphicsState::Push(&saved, state);
  ++savedCount;
  state = copy;
  StateSaved();
  return true;
}

void LPDFGraphicsDevice::RestoreState() {
  // Saves are refused only while the stack is full, so the refused ones are the innermost: with
  // 16384 kept and 2 refused, the next two calls only count down and the third pops.
  if (refusedSaves > 0) {
    --refusedSaves;
    return;
  }
  LPDFGraphicsState* restored = LPDFGraphicsState::Pop(&saved);
  if (!restored) return;
  --savedCount;
  LPDFGraphicsState* discarded = state;
  state = restored;
  // Records are appended in order, so those added since the save form the tail: with 5 records and
  // a restored count of 3, indexes 4 and 3 go, and one notification covers both.
  if (clips.size > restored->clipCount) {
    while (clips.size > restored->clipCount) {
      delete clips[clips.size - 1];
      clips.SetSize(clips.size - 1);
    }
    ClipChanged(true);
  }
  if (discarded) {
    if (restored->font != discarded->font ||
        PDFValueChanged(restored->fontSize, discarded->fontSize))
      FontChanged();
    const auto differs = [](const LRGBColor& a, const LRGBColor& b) {
      return a.red != b.red || a.green != b.green || a.blue != b.blue;
    };
    if (differs(restored->fillColour, discarded->fillColour)) FillColorChanged();
    if (differs(restored->strokeColour, discarded->strokeColour)) StrokeColorChanged();
    // Pattern and colour-space changes made inside the saved section must reach a device that
    // keeps brushes built from them.
    if (restored->fillSpace != discarded->fillSpace) FillColorSpaceChanged();
    if (restored->strokeSpace != discarded->strokeSpace) StrokeColorSpaceChanged();
    if (PDFValueChanged(restored->lineWidth, discarded->lineWidth)) LineWidthChanged();
    if (restored->lineJoin != discarded->lineJoin) LineJoinChanged();
    if (restored->lineCap != discarded->lineCap) LineCapChanged();
    if (PDFValueChanged(restored->miterLimit, discarded->miterLimit)) MiterLimitChanged();
    if (restored->flatness != discarded->flatness) FlatnessChanged();
    if (PDFValueChanged(restored->strokeAlpha, discarded->strokeAlpha)) StrokeAlphaChanged();
    if (PDFValueChanged(restored->fillAlpha, discarded->fillAlpha)) FillAlphaChanged();
    if (!restored->ctm.SameAffine(discarded->ctm)) MatrixChanged();
  }
  StateRestored();
  // Deleted last, because the comparisons read it and its references keep the replaced colour
  // spaces alive during the notifications.
  delete discarded;
}

bool LPDFGraphicsDevice::SetState(const LPDFGraphicsState& from) {
  // Copying before deleting lets the current state itself be passed in.
  LPDFGraphicsState* copy = from.Clone();
  if (!copy) return false;
  delete state;
  state = copy;
  return true;
}
