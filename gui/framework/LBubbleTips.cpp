// Bubble tips pointing at controls, plain floating tips, and control tooltips that end with the
// control's keyboard shortcut.
#include <cstdio>
#include <cstring>

#include "gui/framework/LKey.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

// Creates the tip on first use and keeps it afterwards. The shape counts only at creation: callers
// here pass 1 for bubble tips and 0 for plain ones.
void EnsureTip(AKRef<LCocoaTooltipImpl>& tip, int shape) {
  if (!tip) tip = AKMake<LCocoaTooltipImpl>("", shape);
}

// Copies at most 259 bytes, never cutting a character.
void CopyCut(char* out, const char* text) {
  size_t n = strlen(text);
  if (n > 259) {
    // text[259] would be the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut moves back to the character's first byte: with a three-byte character at bytes 258
    // to 260, n goes from 259 to 258 and the whole character is left out.
    n = 259;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  memcpy(out, text, n);
  // The caller's buffer needs 260 bytes: up to 259 of text and this terminator.
  out[n] = 0;
}

}  // namespace

void LWindow::ShowBubbleTip(BubbleTip* tip, int id, const char* text) {
  if (!IsValid() || !tip) return;
  EnsureTip(tip->tipView, 1);
  // The old control is forgotten and the tip hidden before the lookup, so an id without a control
  // leaves the tip hidden instead of pointing at the previous control.
  tip->controlView = nullptr;
  tip->tipView->Hide();
  tip->controlView = FindControl(id);
  if (!tip->controlView) return;
  SetBubbleTipText(tip, text);
  ShowBubbleTipAtControl(tip);
}

void LWindow::SetBubbleTipText(BubbleTip* tip, const char* text) {
  if (!IsValid() || !tip) return;
  EnsureTip(tip->tipView, 1);
  // A window without an nsWindow of its own uses the one that hosts its view.
  tip->tipView->SetParentWindow(nsWindow ? nsWindow.Get() : view->GetWindow());
  tip->tipView->SetText(text);
}

// Needs the tip view and control that ShowBubbleTip or ShowControlBubbleTipAt stored earlier;
// without either it does nothing.
void LWindow::ShowBubbleTipAtControl(BubbleTip* tip) {
  if (!IsValid() || !tip || !tip->tipView || !tip->controlView) return;
  tip->tipView->SetParentWindow(nsWindow ? nsWindow.Get() : view->GetWindow());
  if (IsVisible()) {
    tip->tipView->MoveToControl(tip->controlView);
    tip->tipView->Show();
  } else {
    tip->tipView->Hide();
  }
}

void LWindow::ShowControlBubbleTipAt(BubbleTip* tip, AKView* control, const char* text, int x,
                                     int y, int, const char* tipTitle) {
  if (!IsValid() || !tip) return;
  EnsureTip(tip->tipView, 1);
  tip->controlView = nullptr;
  tip->tipView->Hide();
  // Must be set before the move below, because MoveBubbleTipToScreenPixel returns early without a
  // control. The position itself comes from x and y, not from the control.
  tip->controlView = control;
  if (!control) return;
  char combined[260];
  if (tipTitle && *tipTitle) {
    char buffer[1024];
    // snprintf may split a character at the end of its 1023 bytes, but CopyCut keeps at most the
    // first 259, so that split doesn't reach the tip.
    snprintf(buffer, sizeof buffer, "%s\r\n%s", tipTitle, text ? text : "");
    CopyCut(combined, buffer);
  } else {
    CopyCut(combined, text ? text : "");
  }
  SetBubbleTipText(tip, combined);
  MoveBubbleTipToScreenPixel(tip, x, y);
}

void LWindow::ShowControlBubbleTipWithFontSize(BubbleTip* tip, AKView* control, const char* text,
                                               int x, int y, float size, int ignored,
                                               const char* tipTitle) {
  if (!IsValid() || !tip) return;
  EnsureTip(tip->tipView, 1);
  // The size is a multiple of the character height, rounded to whole pixels and then turned into
  // points: 1.5 with a height of 16 gives int(24.5) = 24 pixels, or 12 points at a backing scale
  // of 2.
  tip->tipView->SetFontSizePts(float(int(size * charHeightPixels + 0.5f) / GetBackingScaleFactor()));
  ShowControlBubbleTipAt(tip, control, text, x, y, ignored, tipTitle);
}

void LWindow::ShowControlBubbleTipWithMaxWidth(BubbleTip* tip, AKView* control, const char* text,
                                               int x, int y, float size, int ignored,
                                               const char* tipTitle, int maxWidth) {
  if (!IsValid() || !tip) return;
  EnsureTip(tip->tipView, 1);
  // The width arrives in pixels and the tip takes points: 600 at a backing scale of 2 gives 300.
  // It is set before the calls that set the text and show the tip.
  tip->tipView->SetMaxWidthPts(float(maxWidth / GetBackingScaleFactor()));
  ShowControlBubbleTipWithFontSize(tip, control, text, x, y, size, ignored, tipTitle);
}

// Shows a tip at a screen pixel while the window is visible, hides it otherwise.
static void PlaceTipAt(LWindow* w, LCocoaTooltipImpl* tip, int x, int y) {
  tip->SetParentWindow(w->nsWindow ? w->nsWindow.Get() : w->view->GetWindow());
  if (w->IsVisible()) {
    tip->MoveToScreenPixel(x, y);
    tip->Show();
  } else {
    tip->Hide();
  }
}

// Requires a control as well as a tip view. ShowBubbleTipAtScreenPixel does the same without a
// control, which ShowWindowBubbleTip depends on because it sets none.
void LWindow::MoveBubbleTipToScreenPixel(BubbleTip* tip, int x, int y) {
  if (!IsValid() || !tip || !tip->tipView || !tip->controlView) return;
  PlaceTipAt(this, tip->tipView.Get(), x, y);
}

void LWindow::ShowWindowBubbleTip(const char* text, int x, int y) {
  if (!IsValid()) return;
  EnsureTip(bubbleTip.tipView, 1);
  bubbleTip.tipView->Hide();
  SetBubbleTipText(&bubbleTip, text);
  ShowBubbleTipAtScreenPixel(&bubbleTip, x, y);
}

void LWindow::ShowBubbleTipAtScreenPixel(BubbleTip* tip, int x, int y) {
  if (!IsValid() || !tip || !tip->tipView) return;
  PlaceTipAt(this, tip->tipView.Get(), x, y);
}

// ---- plain tips

void LWindow::ShowPlainTip(LToolTip* holder, const char* text, int x, int y) {
  if (!IsValid() || !holder) return;
  EnsureTip(holder->cocoaTipImpl, 0);
  SetPlainTipText(holder, text);
  MovePlainTipToScreenPixel(holder, x, y);
}

void LWindow::ShowPlainTipAtClientPoint(LToolTip* holder, int, const char* text, int x, int y) {
  if (!IsValid()) return;
  int point[2] = {x, y};
  // Converts the point in place, since ShowPlainTip expects screen pixels. A null holder is caught
  // there.
  ClientToScreen(view, point);
  ShowPlainTip(holder, text, point[0], point[1]);
}

void LWindow::SetPlainTipText(LToolTip* holder, const char* text) {
  if (!IsValid() || !holder) return;
  EnsureTip(holder->cocoaTipImpl, 0);
  holder->cocoaTipImpl->SetParentWindow(nsWindow ? nsWindow.Get() : view->GetWindow());
  holder->cocoaTipImpl->SetText(text);
}

// Does nothing until ShowPlainTip or SetPlainTipText has created the tip.
void LWindow::MovePlainTipToScreenPixel(LToolTip* holder, int x, int y) {
  if (!IsValid() || !holder || !holder->cocoaTipImpl) return;
  PlaceTipAt(this, holder->cocoaTipImpl.Get(), x, y);
}

// Unlike the other plain-tip methods this has no IsValid check, so a tip can still be hidden when
// the window is no longer valid.
void LWindow::HidePlainTip(LToolTip* holder) {
  if (holder && holder->cocoaTipImpl) holder->cocoaTipImpl->Hide();
}

// ---- control tooltips

void LWindow::SetControlToolTip(int id, const char* text, const LAcceleratorEntry* table,
                                int count) {
  AKView* control = FindControl(id);
  if (!control) return;
  const char* t = text ? text : "";
  char tip[260];
  CopyCut(tip, t);
  // The first entry whose command equals the control's id supplies the shortcut, and later matches
  // are ignored. With a null table or no match the tooltip is the text alone.
  for (int i = 0; table && i < count; ++i) {
    if (table[i].command != id) continue;
    char shortcut[260];
    LKey key(table[i].key, false);
    LKey::GetShortcutText(key, shortcut);
    char buffer[600];
    snprintf(buffer, sizeof buffer, "%s (%s)", t, shortcut);
    // The limit applies to the joined text, and the shortcut comes last, so a text close to 259
    // bytes leaves less room for it.
    CopyCut(tip, buffer);
    break;
  }
  control->SetToolTip(tip);
}

void LWindow::SetControlToolTips(const LToolTipEntry* tips, int tipCount,
                                 const LAcceleratorEntry* table, int count) {
  for (int i = 0; tips && i < tipCount; ++i) SetControlToolTip(tips[i].id, tips[i].text, table, count);
}

void LWindow::SetViewToolTip(AKView* v, const char* text, const LAcceleratorEntry* table,
                             int count) {
  // The tag serves as the control id and is looked up again through FindControl, so the tooltip
  // goes to the control this window finds under that tag.
  if (v) SetControlToolTip(int(v->GetTag()), text, table, count);
}
