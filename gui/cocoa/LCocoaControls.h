// The native control classes of the framework: each is a view-model control that also carries
// the framework's kind (LCocoaControlKind), its owning window and the commands it reports to
// that window. LWindow's control operations create them under numeric identifiers (their tags).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/framework/LControlFlags.h"
#include "gui/framework/LWindowTypes.h"
#include "graphics/LGeometry.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKDatePicker.h"
#include "platform/appkit/AKOutlineView.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTabView.h"
#include "platform/appkit/AKTextField.h"
#include "platform/appkit/AKTextView.h"

// Keys under which a control keeps the commands it sends (SetViewCommandId).
struct LCommandKeys {
  static const char kButtonUp, kButtonDown, kTextChanged, kEditingEnded, kSliderChanged,
      kSliderReleased, kScrollBarChanged, kRightClick, kPasteAttempted, kMenuOpening, kMenuClosed,
      kDateChanged, kSliderPressed, kMaximumLength, kSelectionChanged, kDoubleClick, kFocusGained, kClick;
};

// Copies UTF-8 text into a buffer of size bytes (terminated), cut on a character boundary.
void CopyUtf8Bounded(const std::string& text, char* buffer, size_t size);
// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// ---- buttons and simple controls

class LCoolButtonContainer;

class LCocoaButtonImpl : public AKButton, public LCocoaControlKind {
 public:
  LCocoaButtonImpl(const AKRect& frame, LWindow* window);

  Kind GetKind() const override { return kButton; }
  AKSize GetControlIntrinsicSize() const override { return GetIntrinsicContentSize(); }
  bool GetControlText(std::string* out) const override;
  bool IsCheckBox() const override { return IsTypeCheckBox(); }
  bool BecomeDefaultButton() override;
  void AdjustPlacementRect(double scale, const LWindow*, int* x, int* y, int* w, int* h) override;

  // The identifier: the tag and the up command.
  void SetID(int id);
  void SetCommandUp(int command);
  void SetCommandDown(int command);
  void SendCommandDown();
  void SendCommandUp();
  void SetText(const char* text) { SetTitle(text ? text : ""); }

  void SetTypePushButton();
  void SetTypeCheckBox();
  void SetTypeCheckButton();
  void SetTypeCoolButton();
  void SetTypeRadioButton();
  void SetTypeHelpButton();
  void SetTypeDisclosureTriangle();
  bool IsTypePushButton() const { return storedType_ == 0 && bezelStyle_ == kAKBezelStyleRounded; }
  bool IsTypeCheckBox() const { return storedType_ == kAKButtonTypeSwitch; }
  bool IsTypeCheckButton() const { return storedType_ == kAKButtonTypePushOnPushOff; }
  bool IsTypeCoolButton() const { return storedType_ == kAKButtonTypeMomentaryPushIn; }
  bool IsTypeRadioButton() const { return storedType_ == kAKButtonTypeRadio; }
  bool IsTypeHelpButton() const;
  bool IsTypeDisclosureTriangle() const {
    return storedType_ == kAKButtonTypeOnOff && bezelStyle_ == kAKBezelStyleDisclosure;
  }
  void SetTextAlignmentLeft() { SetAlignment(kAKTextAlignmentLeft); }
  void SetTextBelowImage() { SetImagePosition(kAKImageAbove); }
  void UpdateCheckTypeTextColor();
  bool IsDown() const { return down_ && IsTypeCheckButton(); }
  void SetDown(bool on) { down_ = on; }
  // The container draws the button from now on (null: the button draws itself).
  void HandleCustomDrawWith(LCoolButtonContainer* container) {
    customDraw_ = container;
    SetNeedsDisplay(true);
  }

  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  void HandleClick();
  void SetButtonTypeInt(int type);

  uint64_t storedType_ = 0;
  bool down_ = false;
  LCoolButtonContainer* customDraw_ = nullptr;
};

// The view that holds the radio buttons of one group (they are its subviews).
class LCocoaRadioButtonGroupImpl : public LCocoaViewBase {
 public:
  LCocoaRadioButtonGroupImpl(const AKRect& frame, LWindow* window)
      : LCocoaViewBase(frame, window) {}
  Kind GetKind() const override { return kRadioButtonGroup; }
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override;
  // Clicks between the buttons fall through to the views below.
  AKView* HitTest(const AKPoint& p) override;

 private:
  std::vector<AKRef<AKView>> disabledChildren_;
  bool enabled_ = true;
};

class LCocoaGroupImpl : public AKBox, public LCocoaControlKind {
 public:
  LCocoaGroupImpl(const AKRect& frame, const char* title);
  Kind GetKind() const override { return kGroupBox; }
  void AdjustPlacementRect(double scale, const LWindow*, int* x, int* y, int* w, int* h) override;
  void SetText(const char* title);
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override {
    enabled_ = on;
    SetNeedsDisplay(true);
  }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  bool enabled_ = true;
};

class LCocoaSeparatorImpl : public AKBox, public LCocoaControlKind {
 public:
  explicit LCocoaSeparatorImpl(const AKRect& frame);
  Kind GetKind() const override { return kSeparator; }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
};

class LCocoaImageControlImpl : public AKImageView, public LCocoaControlKind {
 public:
  explicit LCocoaImageControlImpl(const AKRect& frame);
  Kind GetKind() const override { return kImageControl; }
  // Sets the image; a view without a size takes the image's.
  void SetImageWithResourceImage(AKImage* image);
};

class LCocoaProgressBarImpl : public AKProgressIndicator, public LCocoaControlKind {
 public:
  explicit LCocoaProgressBarImpl(const AKRect& frame);
  Kind GetKind() const override { return kProgressBar; }
  void EnableIndeterminate(bool on);
};

// ---- sliders

// The status bar's handling of its zoom slider (control 802): set by the library that has the
// status bar; true when the content view has a status bar and it took the change.
using LZoomSliderHook = bool (*)(AKView* contentView, AKView* slider);
void SetStatusBarZoomSliderHook(LZoomSliderHook hook);
constexpr int kControlIdZoomSlider = 802;
// The same for the zoom pop-up (control 803): the status bar takes the chosen item.
void SetStatusBarZoomMenuHook(LZoomSliderHook hook);

class LCocoaTrackBarImpl : public AKSlider, public LCocoaControlKind {
 public:
  LCocoaTrackBarImpl(const AKRect& frame, LWindow* window);
  ~LCocoaTrackBarImpl() override;
  Kind GetKind() const override { return kTrackBar; }
  void SetID(int id) { SetTag(id); }
  // Shows the value in a bubble at the knob while the knob is dragged.
  void SetShowToolTip(bool on) { showToolTip_ = on; }
  bool ShowsToolTip() const { return showToolTip_; }
  // The bubble (null until the first drag that shows it) and where the knob was last drawn.
  LCocoaTooltipImpl* GetValueTooltip() const { return valueTooltip_.Get(); }
  AKRect GetKnobBounds() const { return knobBounds_; }
  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;
  // Its positions are whole numbers: an arrow moves one.
  double KeyIncrement() const override { return AllowsTickMarkValuesOnly() ? AKSlider::KeyIncrement() : 1; }
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 protected:
  void StopTracking() override;
  void DrawKnob(AKGraphicsContext& context, const AKRect& knob) override;
  void DrawTickMarks(AKGraphicsContext& context) override;

 private:
  void TrackBarChanged();
  void UpdateValueTooltip();

  AKRef<LCocoaTooltipImpl> valueTooltip_;
  AKRect knobBounds_;
  bool showToolTip_ = false;
  bool dragged_ = false;
};

// A slider between two icons (low end at the left, high end at the right) that reports its
// changes with its own identifier as the command.
class LCocoaVolumeSliderImpl : public AKView, public LCocoaControlKind {
 public:
  explicit LCocoaVolumeSliderImpl(const AKRect& frame);
  Kind GetKind() const override { return kOtherControl; }
  bool IsFlipped() const override { return true; }
  // Makes the slider and the two icons (interface images by resource number).
  void InitializeControl(LWindow* window, int iconVolMin, int iconVolMax);
  void SetLevel(int level);
  int GetLevel() const;
  void SetMinLevel(int level);
  int GetMinLevel() const;
  void SetMaxLevel(int level);
  int GetMaxLevel() const;
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override;
  // The room the icons take (points).
  int64_t MinimumWidthPoints() const;
  void SetID(int id) { SetTag(id); }
  void SetTag(int64_t tag) override;
  LCocoaTrackBarImpl* GetSlider() const { return slider_.Get(); }
  AKImageView* GetMinIconView() const { return viewVolMin_.Get(); }
  AKImageView* GetMaxIconView() const { return viewVolMax_.Get(); }
  void FrameDidChange(const AKRect& old) override;
  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;

 private:
  void LayoutParts();

  AKRef<LCocoaTrackBarImpl> slider_;
  AKRef<AKImageView> viewVolMin_;
  AKRef<AKImageView> viewVolMax_;
  LToolTip tt_;
  bool enabled_ = true;
};

// A free scroll bar: the window's operations keep its range and thumb size here and turn its
// knob position (a fraction of the travel) into the application's position.
class LCocoaScrollBarImpl : public AKScroller, public LCocoaControlKind {
 public:
  LCocoaScrollBarImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kScrollBar; }
  // The tag; from then on the bar reports its moves as the scroll-bar-changed command.
  void SetID(int id);
  int GetMinValue() const { return minValue_; }
  int GetMaxValue() const { return maxValue_; }
  int GetThumbSize() const { return thumbSize_; }
  void SetMinValue(int v) { minValue_ = v; }
  void SetMaxValue(int v) { maxValue_ = v; }
  void SetThumbSize(int v) { thumbSize_ = v; }
  void FrameDidChange(const AKRect& old) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  int minValue_ = 0, maxValue_ = 0, thumbSize_ = 0;
};

// ---- text controls

// The number filter of numeric inputs: integer or decimal style, an optional length limit.
class LNumberValueFormatter : public AKFormatter {
 public:
  explicit LNumberValueFormatter(bool integerStyle) : integer_(integerStyle) {}
  bool IsPartialStringValid(const std::string& partial, std::string* newString,
                            std::string* error) override;
  void SetIntegerStyle(bool on) { integer_ = on; }
  int GetMaximumFractionDigits() const { return integer_ ? 0 : fraction_; }
  void SetMaximumFractionDigits(int n) { fraction_ = n < 0 ? 0 : n; }
  void SetLimit(size_t limit) { limit_ = limit; }
  void ClearPartialString() { partial_.clear(); }
  std::string StringFromNumber(double v) const;

 private:
  std::string partial_;
  size_t limit_ = 0;
  int fraction_ = 0;
  bool integer_;
};

// The limit filter of plain inputs (bytes of UTF-8, 0: none).
class LCocoaTextFieldFormatter : public AKFormatter {
 public:
  bool IsPartialStringValid(const std::string& partial, std::string*, std::string*) override {
    return limit_ == 0 || partial.size() <= limit_;
  }
  void SetLimit(size_t limit) { limit_ = limit; }

 private:
  size_t limit_ = 0;
};

// A static label or a one-line input (or a password input).
class LCocoaTextFieldImpl : public AKTextField, public LCocoaControlKind {
 public:
  enum Role { kStatic, kInput };
  LCocoaTextFieldImpl(const AKRect& frame, LWindow* window, Role role);

  Kind GetKind() const override { return role_ == kStatic ? kTextStatic : kTextField; }
  bool GetControlText(std::string* out) const override {
    *out = GetStringValue();
    return true;
  }
  void SetID(int id) { SetTag(id); }
  // The text set by the program counts as a change for inputs.
  void SetText(const char* text);
  void SetNumberOnly();
  void SetReadOnly();
  void SetMaximumTextLength(size_t bytes);
  void SetPrompt(const char* text) { SetPlaceholder(text ? text : ""); }
  bool IsPassword() const { return password_; }
  void SetPassword(bool on);
  // Hooks of an owning up-down control; drawsOwnBox false when it draws the box round the text.
  std::function<void()> onChanged;
  std::function<void()> onEndEditing;
  std::function<void()> onEditorChange;
  bool drawsOwnBox = true;

  void RightMouseDown(AKEvent* e) override;
  std::string DisplayString() const override;
  AKRect TitleRectForBounds(const AKRect& bounds) const override;

 protected:
  void DrawBezel(AKGraphicsContext& context) override;
  void EditorDidChange() override {
    if (onEditorChange) onEditorChange();
  }
  void TextDidChange() override;
  void TextDidEndEditing(int movement) override;
  void DidFailToValidatePartialString(const std::string& partial, const std::string& error) override;

 private:
  Role role_;
  bool password_ = false;
};

// A static text in the link colour, underlined; a click opens its URL, or without one sends its
// identifier to the window.
class LCocoaHyperLinkImpl : public LCocoaTextFieldImpl {
 public:
  LCocoaHyperLinkImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kHyperlink; }
  void SetURL(const char* url) { url_ = url ? url : ""; }
  const std::string& GetURL() const { return url_; }
  void SetLinkText(const char* text);
  void SetColor(const AKColor& color);
  const AKColor& GetLinkColor() const { return color_; }
  void SetUnderLine(bool on) { underline_ = on; }
  bool IsLinkEnabled() const { return linkEnabled_; }
  void SetEnabled(bool on) override;
  void MouseDown(AKEvent* e) override;
  void UpdateTrackingAreas() override;

 private:
  void UpdateText();
  std::string url_;
  AKColor color_;
  bool underline_ = true;
  bool linkEnabled_ = true;
};

// The date and time picker: it tells its window of the user's changes with the command of the
// date-changed key, never of the program's own (SetDateTime).
class LCocoaDateTimeImpl : public AKDatePicker, public LCocoaControlKind {
 public:
  LCocoaDateTimeImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kDateTime; }
  void SetID(int id) { SetTag(id); }
  void SetDateTime(AKDate date);
  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;
  void KeyDown(AKEvent* e) override;
  void KeyUp(AKEvent* e) override;

  bool bDisableChangedCmd = false;

 private:
  void HandleDatePickerChanged();
};

// The arrows of the up-down: in the dark look a body of the theme's greys whose halves light up
// under the pointer and darken while pressed.
class LCocoaStepperImpl : public AKStepper, public LCocoaControlKind {
 public:
  explicit LCocoaStepperImpl(const AKRect& frame);
  ~LCocoaStepperImpl() override;
  // Under the pointer: 1 the upper arrow (or +), -1 the lower (or −), 0 neither.
  int GetHoveredHalf() const override { return hovered_; }
  void MouseDown(AKEvent* e) override;
  void MouseEntered(AKEvent* e) override;
  void MouseExited(AKEvent* e) override;
  void MouseMoved(AKEvent* e) override;
  void UpdateTrackingAreas() override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  bool Dark() const;
  void TrackHover(AKEvent* e);
  void DrawDark(cairo_t* cr);

  AKRef<AKTrackingArea> area_;
  int hovered_ = 0;
};

// The width (points) of each of a theme's spin button's two buttons in a field of that width
// whose text part needs leastText: the theme's button width, where the text would not fit beside
// it given up down to a square round the icon.
double ThemeSpinButtonWidth(double fieldWidth, double leastText, double themeButton);

// A number input with arrows: the text part (identifier + 1) and a stepper.
// Under the desktop's theme it is the theme's spin button: one box holding the text and, after it,
// − and + buttons.
class LCocoaInputUpDownImpl : public LCocoaViewBase {
 public:
  LCocoaInputUpDownImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kInputUpDown; }
  void FrameDidChange(const AKRect& old) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

  void SetID(int id);
  LCocoaTextFieldImpl* GetTextPart() const { return text_.Get(); }
  LCocoaStepperImpl* GetStepper() const { return stepper_.Get(); }
  void SetMin(double v);
  void SetMax(double v);
  void SetStep(double v) { stepper_->SetIncrement(v); }
  double GetMin() const { return stepper_->GetMinValue(); }
  double GetMax() const { return stepper_->GetMaxValue(); }
  double GetStep() const { return stepper_->GetIncrement(); }
  void SetDecimalPlaces(int n);
  void SetReadOnly(bool on);
  void SetValue(double v);
  double GetValue() const;
  bool PerformKeyEquivalent(AKEvent* e) override;
  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return stepper_->IsEnabled(); }
  void SetEnabled(bool on) override;
  // The width (points) at which the longest number of the range fits beside the buttons at the
  // theme's width, as the desktop's spin button asks for; the frame's own where no theme draws.
  double GetNaturalWidth() const;
  // The least width at which that number still fits: the buttons given up down to a square round
  // their icons, as in a field too narrow for their theme's width.
  double GetLeastWidth() const;

 private:
  void StepperAction();
  void EndEditing();
  bool TextPartIsEditing() const;
  // The width the text part needs for the longest number of the range, with its insets.
  double LeastTextWidth() const;

  AKRef<LCocoaTextFieldImpl> text_;
  AKRef<LCocoaStepperImpl> stepper_;
  AKRef<LNumberValueFormatter> formatter_;
};

// The multi-line text control; it sits in an LCustomCocoaScrollView that carries its identifier.
class LCocoaEditViewImpl : public AKTextView, public LCocoaControlKind, public AKTextViewDelegate {
 public:
  LCocoaEditViewImpl(const AKRect& frame, LWindow* window, const LEditFlags& flags);

  Kind GetKind() const override { return kEditView; }
  AKUndoManager* GetUndoManager() override { return &undo_; }

  void SetText(const char* text);
  void GetText(char* buffer, size_t size) const;
  void SetMaximumTextLength(uint32_t n) { maxLength_ = n; }
  uint32_t GetMaximumTextLength() const { return maxLength_; }
  bool IsTextChanged() const { return textChanged_; }
  void SetTextChanged(bool on) { textChanged_ = on; }
  bool SetRTFText(const std::string& rtf);
  std::string GetRTFText() const;

  // Character formatting by range (UTF-16 units); an empty range sets the typing attributes.
  void SetBold(bool on, AKRange range);
  bool GetBold(AKRange range) const;
  void SetItalic(bool on, AKRange range);
  bool GetItalic(AKRange range) const;
  void SetUnderline(bool on, AKRange range);
  bool GetUnderline(AKRange range) const;

  bool RespondsToEnabled() const override { return true; }
  bool IsEnabled() const override { return enabled_; }
  void SetEnabled(bool on) override;
  void RightMouseDown(AKEvent* e) override;
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;

  bool TextViewShouldChangeText(AKTextView*, AKRange range, const std::u16string& text) override;
  void TextViewDidChangeText(AKTextView*) override;
  bool TextViewDoCommand(AKTextView*, const std::string& selector) override;

 private:
  // Changes the attributes of a non-empty range and registers the exact old runs for undo.
  void ChangeRange(AKRange range, const std::function<AKTextAttributes(const AKTextAttributes&)>& f);
  void RestoreRuns(AKRange range, std::shared_ptr<AKTextStorage> runs);
  bool RangeInside(AKRange range) const;
  // Changes the attributes of the range (the typing attributes for an empty one); every record
  // the change sees has a font.
  void Format(AKRange range, const std::function<void(AKTextAttributes*)>& change);
  // Whether every run of the range (the typing attributes for an empty one) passes the test.
  bool Query(AKRange range, const std::function<bool(const AKTextAttributes&)>& test) const;
  bool AllRuns(AKRange range, const std::function<bool(const AKTextAttributes&)>& test) const;
  void Notify();

  AKUndoManager undo_;
  uint32_t maxLength_;
  bool upper_, lower_, digits_, singleLine_;
  bool textChanged_ = false;
  bool handlingChange_ = false;
  bool enabled_ = true;
};

// ---- lists

class LCocoaListViewImpl;

// A pull-down list: the chosen item's tag is its index unless the program gave it another.
class LCocoaPullDownListImpl : public AKPopUpButton, public LCocoaControlKind {
 public:
  LCocoaPullDownListImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kPullDownList; }
  void AdjustPlacementRect(double scale, const LWindow*, int* x, int* y, int* w, int* h) override;
  void SetID(int id) { SetTag(id); }
  // Adds an item (a separator for "-"), its tag the next index; answers its index.
  int AddItem(const char* text);
  // Inserts before the index and renumbers the index tags of the items after it.
  void InsertItem(int index, const char* text);
  void DeleteItem(int index);
  int GetCurSel() const { return GetIndexOfSelectedItem(); }
  void SetCurSel(int index);
  // Opens the menu as a click does.
  void Open();

  // The list whose drop-down cell this is (not retained): a choice goes to it, not to a window.
  LCocoaListViewImpl* listCell = nullptr;

 protected:
  void ItemChosen(AKMenuItem* item) override;
  // The menu opens in the list's own look: dark when the list is.
  void WillPopUpMenu() override;

 private:
  void Renumber();
};

// A combo box with a history of texts: a text entered again moves to the top.
class LCocoaComboBoxImpl : public AKComboBox, public LCocoaControlKind {
 public:
  LCocoaComboBoxImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kComboBox; }
  void AdjustPlacementRect(double scale, const LWindow*, int* x, int* y, int* w, int* h) override;
  void SetID(int id) { SetTag(id); }
  void SetHistoryLimit(int n) { limit_ = n; }
  // Puts the text at the top of the items, removing an equal one below.
  void AddToHistory(const std::string& text);
  std::vector<std::string> GetItems() const { return items_; }
  void SetItems(const std::vector<std::string>& items);
  AKRect TitleRectForBounds(const AKRect& bounds) const override;

 protected:
  void TextDidChange() override;

 private:
  int limit_ = 20;
};

// Natural order of texts: digit runs compare as numbers, letters without case.
int CompareNatural(const std::string& a, const std::string& b);

class LCocoaListViewImpl;
class LListViewHandlerLink;
class LListViewDragHandler;
class LListViewDropDownHandler;
class LListViewLabelEditHandler;
class LListviewMouseHoverHandler;
class LListViewSorter;
class LGuiCocoaImage;
class AKImage;
struct LVDropDownCol;
struct LPoint;

// The check box of a row in a list's check-box column: a click stores the state in the row and
// reports it to the list.
class LCocoaListViewCheckButton : public LCocoaButtonImpl {
 public:
  LCocoaListViewCheckButton(const AKRect& frame, LWindow* window);
  void HandleCheckboxClick();

  AKObject* row = nullptr;                     // not retained: the row model
  LCocoaListViewImpl* listViewManager = nullptr;  // not retained
};

// A button inside a cell that leaves shift- and command-clicks, and presses that turn into a
// drag, to the list (so that it extends the selection or drags the row).
class LCocoaListViewClickableButton : public AKButton {
 public:
  explicit LCocoaListViewClickableButton(const AKRect& frame) : AKButton(frame) {}
  void MouseDown(AKEvent* e) override;
};

// A list view: rows of text cells in columns, sortable by a header click, with an optional
// check-box column (view position 0), drop-down cells, in-place editing of editable columns,
// row drags for a drag handler and hover reports for a hover handler.
class LCocoaListViewImpl : public AKOutlineView, public LCocoaControlKind, public AKOutlineViewDataSource {
 public:
  static const char* const kCheckboxColumnID;  // "LV_CHECKBOX_COLUMN"
  // The type of the rows a list drags.
  static const char* const kRowPasteboardType;

  LCocoaListViewImpl(const AKRect& frame, LWindow* window);
  ~LCocoaListViewImpl() override;
  Kind GetKind() const override { return kListView; }

  void AddColumn(const char* title, int width, int alignment);
  // Columns from a description: minimum widths in characters, widths read from the settings
  // section ("ColumnWidth1"...) when one is given.
  void AddColumns(const LVColDynamicGlobal* columns, const char* settingsSection);
  // Fits the columns to the list: fixed columns keep their width, stretching ones share the rest.
  void AdjustColumns(const LVColDynamicGlobal* columns);
  // Column widths by the visible data columns in view order, numbered from 1.
  void SaveColumnWidths(const char* section) const;
  void LoadColumnWidths(const char* section);
  // Data columns (the check-box column is none of them).
  int GetColumnCount() const { return dataColumns_; }
  // Rows: appended rows are shown once per batch (one reload when the batch ends).
  // image: the index of the first column's icon (-1 none).
  int AddRow(const std::vector<std::string>& cells, int64_t data = 0, int image = -1);
  void BeginBatch() { ++batch_; }
  void EndBatch();
  void DeleteRow(int row);
  void DeleteAllRows();
  // Moves a row to another position (the rows between shift); the selection stays on its rows.
  void MoveRow(int from, int to);
  // Inserts before the row (appends at or past the end); the row's index.
  int InsertRow(int index, const std::vector<std::string>& cells, int64_t data, int image = -1);
  void SetRowData(int row, int64_t data);
  // ---- images: the list holds them; cells show them by index (-1 none)
  // Interface images by resource number, up to a 0, each loaded when a cell first shows it (a
  // list that is never shown loads none); one that does not load keeps its place, showing nothing.
  void SetImages(const int* resourceIds);
  int AddImage(const LGuiCocoaImage& image);
  int GetImageCount() const { return int(images_.size()); }
  void SetCellImage(int row, int column, int image);
  int GetCellImage(int row, int column) const;
  // The first row from start (-1 counts as 0) whose cell equals the text, or whose data is the
  // value; -1 when none.
  int FindRowWithText(const char* text, int column, int start) const;
  int FindRowWithData(int64_t data) const;
  void ShowColumn(int column, bool show);
  bool IsColumnHidden(int column) const;
  // Widths in points by data column (0 for a column not in the view).
  int GetColumnWidth(int column) const;
  void SetColumnWidth(int width, int column);
  void SetColumnHeaderTitle(const char* title, int column);
  // The header row above the columns, or none.
  void ShowHeader(bool show);
  // Moves the data columns into the given view order (the first count positions).
  void RearrangeColumns(int count, const int* order);
  // The first row from start whose cell begins with the text (without case when asked).
  int FindRowWithTextPartialMatch(const char* text, int column, int start, bool ignoreCase) const;
  void DeleteRowWithText(const char* text);
  // Shown centred near the top while the list has no rows.
  void SetDefaultText(const char* text);
  // A picture at the bottom right of the visible rows, over them at 60 % (null: none).
  void SetBackgroundImage(AKImage* image);
  void LayoutBackgroundImage();
  // A row's rectangle in backing pixels; all zero for a row outside the list.
  LRectangle GetRowBounds(int row);
  // A cell's rectangle (row, view column) in the list's points; zero outside the list.
  LRectangle GetCellBounds(int row, int column);
  const std::string& GetDefaultText() const { return defaultText_; }
  // The row object behind a row (for iterations that outlive row numbers), null when none.
  AKObject* RowObject(int row) const;
  int RowOfObject(const AKObject* object) const { return RowForItem(object); }
  // Selection changes reported once for a stretch of changes (iterations that delete rows).
  void BeginSelectionBatch();
  void EndSelectionBatch();
  void SetLvSorter(LListViewSorter* sorter);
  LListViewSorter* GetLvSorter() const { return sorter_; }
  int GetRowCount() const { return int(rows_.size()); }
  std::string GetCellText(int row, int column) const;
  void SetCellText(int row, int column, const char* text);
  int64_t GetRowData(int row) const;
  int GetReloadCount() const { return reloads_; }
  // Sorts by the column (naturally), keeping the selected rows selected.
  void SortByColumn(int column, bool ascending);
  int GetSortColumn() const { return sortColumn_; }
  bool IsSortAscending() const { return ascending_; }
  void SelectRow(int row, bool extend);
  std::vector<int> GetSelection() const { return GetSelectedRows(); }

  // ---- check-box column
  void SetHasCheckboxColumn(bool on);
  bool HasCheckboxColumn() const { return hasCheckboxColumn_; }
  // Sets the shown box of the row (the row's stored state stays: a rebuilt cell shows it again).
  void ChangeCheckState(int row, bool checked);
  bool IsRowChecked(int row);
  void ShowCheck(int row, bool show);
  void SetCheckStateChangeCommand(int command) { checkCommand_ = command; }
  // A row's box was clicked: the row keeps the state and the window hears the command once.
  void CheckButtonClicked(LCocoaListViewCheckButton* button);

  // ---- drop-down columns
  void SetDropDownColumns(const LVDropDownCol* columns);
  void SetDropDownColumnsHandler(LListViewDropDownHandler* handler);
  LListViewDropDownHandler* GetDropDownColumnsHandler() const { return dropDownHandler_; }
  // The cell's menu item was chosen.
  void HandlePDLItemSelection(LCocoaPullDownListImpl* cell);
  LCocoaPullDownListImpl* GetOpenedPDL() const { return openedPDL_; }
  // Adds a choice to the cell whose menu is being filled; its index, -1 when none is.
  int AddDropDownItem(const char* text);
  // The data column of a cell view (-1 for the check-box column or no cell).
  int DataColumnForView(const AKView* view) const;

  // ---- editing
  void SetListEditable(bool on);
  void SetEditHandler(LListViewLabelEditHandler* handler);
  LListViewLabelEditHandler* GetEditHandler() const { return editHandler_; }
  // Starts editing the text of the cell (row, view column).
  void EditItem(int row, int column);
  void SetColumnEditable(int column, bool editable);

  // ---- dragging rows and hovering
  void SetLvDragHandler(LListViewDragHandler* handler);
  LListViewDragHandler* GetLvDragHandler() const { return dragHandler_; }
  void SetMouseHoverHandler(LListviewMouseHoverHandler* handler);
  LListviewMouseHoverHandler* GetMouseHoverHandler() const { return hoverHandler_; }
  // A screen point in pixels of the owning window's content view.
  LPoint ScreenPointsToWindowPixels(AKPoint screen) const;
  // A handler going away.
  void ForgetHandler(LListViewHandlerLink* link);

  // Data source.
  int NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) override;
  AKObject* ChildOfItem(AKOutlineView*, int index, AKObject* item) override;
  bool IsItemExpandable(AKOutlineView*, AKObject*) override { return false; }
  AKRef<AKView> ViewForItem(AKOutlineView*, AKTableColumn* column, AKObject* item) override;
  void SelectionDidChange(AKOutlineView*) override;
  void SortDescriptorsDidChange(AKOutlineView*, const std::vector<AKSortDescriptor>& old) override;
  AKRef<AKPasteboardItem> PasteboardWriterForItem(AKOutlineView*, AKObject* item) override;
  void DraggingSessionWillBegin(AKOutlineView*, AKDraggingSession* session, AKPoint screen,
                                const std::vector<AKObject*>& items) override;
  void DraggingSessionMoved(AKOutlineView*, AKDraggingSession* session, AKPoint screen) override;
  void DraggingSessionEnded(AKOutlineView*, AKDraggingSession* session, AKPoint screen,
                            unsigned operation) override;

  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void MouseDown(AKEvent* e) override;
  void RightMouseDown(AKEvent* e) override;
  void MouseMoved(AKEvent* e) override;
  void MouseEntered(AKEvent* e) override;
  void MouseExited(AKEvent* e) override;

  // The cell text field's editing (called by the list's own cell fields).
  void CellEditingBegan();
  void CellEditingEnded(const std::string& text);

 private:
  struct Row : AKObject {
    std::vector<std::string> cells;
    std::vector<int> images;  // by data column
    int64_t data = 0;
    bool checked = false;
    bool showCheckBox = true;
  };
  class PullDownMenuDelegate;
  void Reload();
  // The data column of a table column (-1 for the check-box column).
  int DataColumnOf(const AKTableColumn* column) const;
  void ReportHover(AKEvent* e);
  void SetLink(LListViewHandlerLink** slot, LListViewHandlerLink* link);
  // The image at the index, loaded now when it was given by resource number; null when none.
  AKImage* ImageAt(int index);

  std::vector<AKRef<Row>> rows_;
  std::vector<AKRef<AKImage>> images_;
  std::vector<int> imageResources_;  // by index into images_: the resource still to load, or 0
  int dataColumns_ = 0;
  int batch_ = 0;
  int reloads_ = 0;
  int sortColumn_ = -1;
  int checkCommand_ = -1;
  bool ascending_ = true;
  bool pendingReload_ = false;
  bool hasCheckboxColumn_ = false;
  bool editable_ = false;
  std::vector<std::string> dropDownColumnIds_;
  LListViewDropDownHandler* dropDownHandler_ = nullptr;
  LListViewLabelEditHandler* editHandler_ = nullptr;
  LListViewDragHandler* dragHandler_ = nullptr;
  LListviewMouseHoverHandler* hoverHandler_ = nullptr;
  // The same handlers as the links they unhook through.
  LListViewHandlerLink* dragLink_ = nullptr;
  LListViewHandlerLink* dropDownLink_ = nullptr;
  LListViewHandlerLink* editLink_ = nullptr;
  LListViewHandlerLink* hoverLink_ = nullptr;
  LListViewHandlerLink* sorterLink_ = nullptr;
  LListViewSorter* sorter_ = nullptr;
  std::string defaultText_;
  AKRef<AKImageView> backgroundImage_;
  int selectionBatch_ = 0;
  bool selectionChangedInBatch_ = false;
  std::vector<int> selectionBeforeBatch_;
  LCocoaPullDownListImpl* openedPDL_ = nullptr;  // not retained: the cell whose menu is open
  std::unique_ptr<PullDownMenuDelegate> menuDelegate_;
  AKRef<AKTrackingArea> hoverArea_;
  AKRef<AKDraggingSession> dragSession_;
  std::vector<AKRef<AKObject>> draggedRows_;
};

// The tree view: one column of items addressed by their tree nodes (a null parent is the root),
// each with a text, a data value and an optional check box.
class LCocoaTreeViewImpl : public AKOutlineView, public LCocoaControlKind, public AKOutlineViewDataSource {
 public:
  struct Row : AKObject {
    std::string text;
    int64_t data = 0;
    int image = -1;
    bool checked = false;
    bool showCheckBox = true;
  };
  enum : uint32_t { kEditable = 0x8, kCheckBoxes = 0x100 };

  LCocoaTreeViewImpl(const AKRect& frame, LWindow* window, uint32_t flags);
  ~LCocoaTreeViewImpl() override;
  Kind GetKind() const override { return kTreeView; }

  // Inserts after the given child of the parent (appended without one, or when it is no child).
  AKTreeNode* AddItem(const char* text, AKTreeNode* parent, AKTreeNode* after, int image, int64_t data);
  AKTreeNode* AddItemFirst(const char* text, AKTreeNode* parent, int image, int64_t data);
  void DeleteItem(AKTreeNode* node);
  void DeleteAllItems();
  void SetText(AKTreeNode* node, const char* text);
  char* GetText(AKTreeNode* node, char* buffer) const;
  void SetData(AKTreeNode* node, int64_t data);
  int64_t GetData(AKTreeNode* node) const;
  AKTreeNode* GetRoot() const { return FirstChild(nullptr); }
  AKTreeNode* FirstChild(AKTreeNode* node) const;
  AKTreeNode* NextSibling(AKTreeNode* node) const;
  AKTreeNode* PreviousSibling(AKTreeNode* node) const;
  AKTreeNode* GetItem(int row) const;
  int GetItemIndex(AKTreeNode* node) const;
  AKTreeNode* GetSelectedItem() const;
  void SelectItem(AKTreeNode* node);
  void ExpandAncestors(AKTreeNode* node);
  void EnsureVisible(AKTreeNode* node);
  void ChangeCheckState(int row, bool checked);
  bool IsRowChecked(int row) const;
  void SetCheckStateChangeCommand(int command) { checkCommand_ = command; }

  int NumberOfChildrenOfItem(AKOutlineView*, AKObject* item) override;
  AKObject* ChildOfItem(AKOutlineView*, int index, AKObject* item) override;
  bool IsItemExpandable(AKOutlineView*, AKObject* item) override;
  AKRef<AKView> ViewForItem(AKOutlineView*, AKTableColumn* column, AKObject* item) override;
  void SelectionDidChange(AKOutlineView*) override;
  void RightMouseDown(AKEvent* e) override;
  void MouseDown(AKEvent* e) override;

 private:
  AKTreeNode* NodeOf(AKTreeNode* parent) const { return parent ? parent : root_.Get(); }
  Row* RowOf(AKTreeNode* node) const;
  void Reload(AKTreeNode* show);

  AKRef<AKTreeNode> root_;
  AKTableColumn* column_ = nullptr;
  int checkCommand_ = -1;
  bool checkBoxes_;
};

class LCocoaTabViewImpl : public AKTabView, public LCocoaControlKind, public AKTabViewDelegate {
 public:
  LCocoaTabViewImpl(const AKRect& frame, LWindow* window);
  Kind GetKind() const override { return kTabView; }
  void AdjustPlacementRect(double scale, const LWindow*, int* x, int* y, int* w, int* h) override;
  // A new selection sends the change command (SetTabViewChangeCommand) to the window.
  void TabViewDidSelect(AKTabView*, AKTabViewItem*) override;
};
