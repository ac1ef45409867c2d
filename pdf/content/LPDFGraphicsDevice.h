// The output-device interface of content interpretation. The interpreter never draws: it keeps
// the graphics state inside the device, tells the device about every change through a
// notification, and hands it paths, glyph runs, images, clips and shadings. The base class holds
// the state stack, the base and accumulated matrices and the clip records every device needs.
#pragma once

#include <cstdint>

#include "base/strings/LVector.h"
#include "pdf/content/LPDFGraphicsState.h"
#include "pdf/content/LPDFPath.h"

class LPDFImage;
class LProgressHandler;

// One clip that took effect: the path, the transformation it was given in, and its rule.
struct LPDFClipRecord {
  LPDFPath path;
  LPDFMatrix ctm;
  bool nonzero = true;
};

// One character code of a shown string.
struct LPDFGlyphRecord {
  // Origin in unscaled text space relative to the start of the string.
  double x = 0;
  double y = 0;
  uint32_t code = 0;
  // UTF-8, empty when the font gives none.
  char text[16] = {0};
  // The advance before scaling by the font size.
  double width = 0;
  // The font's dictionary states the code's width (not a default for codes it leaves out).
  bool widthStated = false;
  // Bytes of the string the code took (1 to 4).
  uint8_t byteCount = 1;
  // A single-byte code 32: word spacing applies.
  bool wordSpace = false;
  // Vertical writing: the glyph's origin (its position vector, in thousandths of text space) lies
  // at the pen, and the pen moves down by advanceY (thousandths, negative moves down).
  bool vertical = false;
  double originX = 0, originY = 0, advanceY = 0;
};

class LPDFGraphicsDevice {
 public:
  LPDFGraphicsDevice();
  virtual ~LPDFGraphicsDevice();
  LPDFGraphicsDevice(const LPDFGraphicsDevice&) = delete;
  LPDFGraphicsDevice& operator=(const LPDFGraphicsDevice&) = delete;

  virtual bool WantsImages() { return true; }
  virtual bool SupportsType3Fonts() { return false; }
  virtual bool DrawsGlyphProcedures() { return false; }
  virtual void BeginText() {}
  virtual bool ShowText(const LPDFGlyphRecord*, uint64_t) { return true; }
  virtual void EndText() {}
  // 0 drawn, 1 cancelled, 2 failed.
  virtual int DrawImage(LProgressHandler*, LPDFImage*) { return 0; }
  // True: the device is done with the path (the interpreter deletes it); false: not used, the
  // interpreter keeps it as its current path.
  virtual bool DrawPath(LPDFPath*, bool /*stroke*/, bool /*fill*/, bool /*nonzero*/) {
    return true;
  }
  // Appends a clip record (a copy of the path) and notifies ClipChanged(false).
  virtual bool AddClip(LPDFPath* path, bool nonzero);

  // An ExtGState "SMask": a soft-mask dictionary (its group drawn with resources, the form's own
  // when it has them), or null for "None". The base keeps no mask.
  virtual void SetSoftMask(LPDFDictionary*, class LPDFResources*) {}

  // Notifications, sent after the new value is in the current state.
  virtual void FontChanged() {}
  virtual void FillColorChanged() {}
  virtual void StrokeColorChanged() {}
  virtual void FillColorSpaceChanged() {}
  virtual void StrokeColorSpaceChanged() {}
  virtual void PaintFillShading() {}
  virtual void PaintStrokeShading() {}
  virtual void LineWidthChanged() {}
  virtual void LineJoinChanged() {}
  virtual void LineCapChanged() {}
  virtual void MiterLimitChanged() {}
  virtual void FlatnessChanged() {}
  virtual void StrokeAlphaChanged() {}
  virtual void FillAlphaChanged() {}
  virtual void MatrixChanged() {}
  virtual void WordSpacingChanged() {}
  virtual void CharSpacingChanged() {}
  virtual void LeadingChanged() {}
  virtual void RiseChanged() {}
  virtual void RenderModeChanged() {}
  virtual void HorizontalScalingChanged() {}
  virtual void TextMatrixChanged() {}
  virtual void DashChanged() {}
  // removed: clips were taken away (a restore), so the device rebuilds its clip from the records.
  virtual void ClipChanged(bool /*removed*/) {}
  virtual void StateSaved() {}
  virtual void StateRestored() {}
  // A transparency group: what is drawn until the end goes to a layer that is then painted at
  // alpha, in the blend mode and through the soft mask of the state at the end. The base draws
  // straight through and says so (false).
  virtual bool BeginTransparencyGroup() { return false; }
  virtual void EndTransparencyGroup(double /*alpha*/) {}
  // A group that is not isolated mixes its modes with what lies under it. Drawn over nothing
  // first, its layer gives the group's own coverage: the device keeps it aside (false: it
  // cannot), and the content is drawn again over a copy of what lies under the group; the end
  // takes that backdrop out again, as the group's own colour at its own coverage, and paints it.
  virtual bool SetIsolatedLayerAside() { return false; }
  virtual bool BeginGroupOverBackdrop() { return false; }
  virtual void EndGroupOverBackdrop(double /*alpha*/) {}
  // The group just begun knocks out: each thing in it is painted over the group's backdrop,
  // replacing what the group holds where it lies, instead of over what the group holds.
  virtual void KnockOutGroup() {}
  // How many things were painted in a blend mode other than Normal so far.
  virtual uint64_t GetBlendedPaintCount() const { return 0; }

  // CTM = M x CTM and accumulated = M x accumulated, unless M is the identity.
  void ConcatMatrix(const LPDFMatrix& m);
  // Saved states beyond this are not kept: each costs memory, and content can ask for millions.
  static constexpr uint64_t kMaxSavedStates = 16384;
  // "q": false when memory ran out or the stack is full (nothing saved; the matching "Q" is
  // then ignored too, so that saves and restores stay paired).
  bool SaveState();
  // "Q": nothing with an empty stack.
  void RestoreState();
  // Replaces the current state by a copy of the given one.
  bool SetState(const LPDFGraphicsState& state);
  void ClearSavedStates();
  // A fresh state on the matrix (also the base matrix), without saved states or clip records.
  void ResetStates(const LPDFMatrix& m);

  LPDFGraphicsState* GetState() const { return state; }
  const LPDFMatrix& GetBaseMatrix() const { return baseMatrix; }
  void SetBaseMatrix(const LPDFMatrix& m) { baseMatrix = m; }
  uint64_t GetSavedStateCount() const { return savedCount; }
  uint64_t GetRefusedSaveCount() const { return refusedSaves; }

 protected:
  LPDFGraphicsState* state = nullptr;
  LPDFGraphicsState* saved = nullptr;
  uint64_t savedCount = 0;
  uint64_t refusedSaves = 0;
  LPDFMatrix baseMatrix;
  LPDFMatrix accumulated;
  LVector<LPDFClipRecord*> clips;
};
