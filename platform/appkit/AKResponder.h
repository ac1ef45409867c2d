// The responder chain: views pass the events they do not handle to their superview, the content
// view to its window. Every event method's default hands the event on.
#pragma once

#include "platform/appkit/AKObject.h"

class AKEvent;

class AKResponder : public AKObject {
 public:
  virtual AKResponder* GetNextResponder() const { return nextResponder_; }
  void SetNextResponder(AKResponder* responder) { nextResponder_ = responder; }

  virtual void MouseDown(AKEvent* e) { Forward(&AKResponder::MouseDown, e); }
  virtual void MouseUp(AKEvent* e) { Forward(&AKResponder::MouseUp, e); }
  virtual void MouseDragged(AKEvent* e) { Forward(&AKResponder::MouseDragged, e); }
  virtual void MouseMoved(AKEvent* e) { Forward(&AKResponder::MouseMoved, e); }
  virtual void MouseEntered(AKEvent* e) { Forward(&AKResponder::MouseEntered, e); }
  virtual void MouseExited(AKEvent* e) { Forward(&AKResponder::MouseExited, e); }
  virtual void RightMouseDown(AKEvent* e) { Forward(&AKResponder::RightMouseDown, e); }
  virtual void RightMouseUp(AKEvent* e) { Forward(&AKResponder::RightMouseUp, e); }
  virtual void RightMouseDragged(AKEvent* e) { Forward(&AKResponder::RightMouseDragged, e); }
  virtual void OtherMouseDown(AKEvent* e) { Forward(&AKResponder::OtherMouseDown, e); }
  virtual void OtherMouseUp(AKEvent* e) { Forward(&AKResponder::OtherMouseUp, e); }
  virtual void OtherMouseDragged(AKEvent* e) { Forward(&AKResponder::OtherMouseDragged, e); }
  virtual void ScrollWheel(AKEvent* e) { Forward(&AKResponder::ScrollWheel, e); }
  virtual void KeyDown(AKEvent* e) { Forward(&AKResponder::KeyDown, e); }
  virtual void KeyUp(AKEvent* e) { Forward(&AKResponder::KeyUp, e); }
  virtual void FlagsChanged(AKEvent* e) { Forward(&AKResponder::FlagsChanged, e); }
  virtual void CursorUpdate(AKEvent* e) { Forward(&AKResponder::CursorUpdate, e); }

  // Key equivalents travel down the view tree before the key goes to the first responder.
  virtual bool PerformKeyEquivalent(AKEvent*) { return false; }

  virtual bool AcceptsFirstResponder() const { return false; }
  virtual bool BecomeFirstResponder() { return true; }
  virtual bool ResignFirstResponder() { return true; }

 protected:
  void Forward(void (AKResponder::*method)(AKEvent*), AKEvent* e) {
    if (AKResponder* next = GetNextResponder()) (next->*method)(e);
  }

 private:
  AKResponder* nextResponder_ = nullptr;  // not retained: the chain follows ownership upwards
};
