// The crop rectangle dragged over the effects preview: eight handles resize it (keeping a locked
// aspect ratio when one is set), its inside moves it, and every drag stays inside the shown
// image. It tells its owner window through messages 1235 (rectangle changed), 1234 (drag step)
// and 1233 (drag ended), and converts between its preview pixels and the crop settings.
#pragma once

class EffectsOptions;
class LWindow;

enum : int {
  kCropMessageEnded = 1233,
  kCropMessageStep = 1234,
  kCropMessageChanged = 1235,
};

class QVCropTracker {
 public:
  enum Cursor { CursorArrow, CursorVertical, CursorHorizontal, CursorMove, CursorNWSE, CursorNESW };

  virtual ~QVCropTracker() = default;

  void OnLButtonDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnLButtonUp();
  void OnMouseLeave() { OnLButtonUp(); }

  void Normalise();
  void LayoutAreas();
  int HitTest(int x, int y);

  // The crop size in the settings from the rectangle ("Crop anchor point" becomes 9); true when
  // the width or height changed. W x H: the picture's size when the crop applies.
  bool ApplyToSettings(EffectsOptions& options, int W, int H) const;
  // The same without touching the anchor, for a resize change; true when stored anew.
  bool FollowResize(EffectsOptions& options, int W, int H) const;
  // Each painting with the crop shown: new image rectangle and paint size, the preview image's
  // size Pw x Ph and the picture's W x H.
  void Synchronise(EffectsOptions& options, int left, int top, int right, int bottom, int paintW,
                   int paintH, int Pw, int Ph, int W, int H);
  // After a settings change: the next painting places the rectangle from the settings.
  void ResetFromSettings(const EffectsOptions& options);

  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
  int paintWidth = 0, paintHeight = 0;
  float aspectRatio = -1.0f;
  bool frameDashed = true;
  bool handleDashed = false;
  int areas[9][4] = {};  // left, top, right, bottom
  int left = 0, top = 0, right = 0, bottom = 0;
  int anchorX = 0, anchorY = 0;
  int activeHandle = -1;
  LWindow* owner = nullptr;
  Cursor cursor = CursorArrow;
  int handleSize = 0;  // set by LayoutAreas

 protected:
  // Sends the message to the owner window; tests override it.
  virtual void Send(int message);

 private:
  void SetCursorKind(Cursor kind);
  void Drag(int x, int y);
};
