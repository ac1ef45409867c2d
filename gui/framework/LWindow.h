// The base of every window, dialog and embedded panel. A window owns one content view (its
// handle for messages), usually one native window whose delegate is its window manager, a list of
// objects deleted with it, a balloon tip, and the character metrics dialogs are measured in. It
// is driven by numeric commands; everything runs on the main thread.
//
// Sizes and positions of this class are device pixels with the origin at the top left (the
// global pixel space for screen positions); points appear only where the view model is called.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings/LString.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LWindowTypes.h"
#include "platform/appkit/AKObject.h"
#include "platform/appkit/AKView.h"

class AKWindow;
class AKScreen;
class LCocoaTooltipImpl;
class LCocoaWindowContentView;
class LMacWindowManager;
class LScrollView;
class LResizable;
class LGuiFont;
class AKTextView;
class LCocoaTreeViewImpl;
class LCocoaListViewImpl;
class LIconList;
class LGuiCocoaImage;
struct LIconListParams;
struct LRectangle;

// One entry of an icon table: a null first pointer ends the table.
struct LIconListIconEntry {
  const void* key;
  const int* resourceId;
};
class LDialogGenData;

// Commands the framework gives meaning to.
constexpr int32_t kCommandOK = 0x6F6B2020;           // 'ok  '
constexpr int32_t kCommandCancel = 0x6E6F7421;       // 'not!'
constexpr int32_t kCommandHelp = 0x61686C70;         // 'ahlp'
constexpr int32_t kCommandWindowReady = 0x77726479;  // 'wrdy'
constexpr int32_t kCommandToggleToolbar = 9500;
constexpr int32_t kControlIdButtonSeparator = 9501;
constexpr int32_t kControlIdStatusBar = 800;

// One object deleted together with its window.
class LWindowDeleteChildSafeListItemBase {
 public:
  LWindowDeleteChildSafeListItemBase() = default;
  virtual ~LWindowDeleteChildSafeListItemBase() = default;
  LWindowDeleteChildSafeListItemBase(const LWindowDeleteChildSafeListItemBase&) = delete;
  LWindowDeleteChildSafeListItemBase& operator=(const LWindowDeleteChildSafeListItemBase&) = delete;

  LWindowDeleteChildSafeListItemBase* next = nullptr;
};

template <class T>
class LWindowDeleteChildSafeListItem final : public LWindowDeleteChildSafeListItemBase {
 public:
  explicit LWindowDeleteChildSafeListItem(T* object) : object(object) {}
  ~LWindowDeleteChildSafeListItem() override { delete object; }
  T* object;
};

// A window's balloon tip: the tip view (made on first use) and the control it points at.
struct BubbleTip {
  AKRef<LCocoaTooltipImpl> tipView;
  AKView* controlView = nullptr;  // not retained; null when the tip points at nothing
};

class LWindowBase {
 public:
  LWindowBase() = default;
  // Deletes the delete-with-window items that are left.
  virtual ~LWindowBase();
  LWindowBase(const LWindowBase&) = delete;
  LWindowBase& operator=(const LWindowBase&) = delete;

  virtual void OnInitDialog() {}
  virtual void OnWindowReady() {}
  virtual void OnDestroy() {}
  virtual bool OnOK() { return true; }
  virtual bool OnCancel() { return true; }
  virtual void UpdateControls() {}
  virtual void EndDialog(int) {}
  virtual void CancelDialog() {}
  virtual void SpareHook() {}

  // Adds an object to delete with the window (in Destroy, or at the latest with the window).
  void AddDeleteWithWindow(LWindowDeleteChildSafeListItemBase* item);
  void DeleteChildItems();

  LCocoaWindowContentView* view = nullptr;  // the handle; retained while set
  bool closing = false;
  LWindowDeleteChildSafeListItemBase* deleteList = nullptr;
};

class LWindow : public LWindowBase {
 public:
  LWindow();
  ~LWindow() override;

  // ---- virtual operations (defaults as the framework gives them)
  void EndDialog(int result) override;
  void CancelDialog() override { EndDialog(kCommandCancel); }
  virtual void OnCommand(int command, int extraDetail);
  virtual void OnHelp();
  virtual void OnAppWillUnhide() {}
  virtual void OnHide() {}
  // The top-level window came on screen (before its first drawing).
  virtual void OnShownOnScreen() {}
  virtual void OnActivate() {}
  virtual void OnDeactivate() {}
  virtual void SavePlacement(const char* section);
  virtual void EnableMenuItem(int, bool) {}
  virtual void EnableMenuItems(int, bool) {}
  virtual void EnableMenuItemRange(int, int, bool) {}
  virtual void SpareMenuHook() {}
  virtual void CheckMenuItem(int, bool) {}
  virtual void CheckMenuRadioItem(int, int, int) {}
  virtual void SetMenuItemText(int, const char*) {}
  virtual void SetMenuItemTitle(int, const char*) {}
  virtual void SetMenuItemTextAndShortcut(int, const char*, int, int) {}
  virtual void RemoveMenuItem(int) {}
  virtual void InsertMenuItemBefore(int, int, const char*) {}
  virtual void InsertMenuSeparatorBefore(int) {}
  virtual void InsertMenuSeparator(int, int) {}
  virtual void OnScrollH(int) {}
  virtual void OnScrollV(int) {}

  // ---- native window creation (sizes in pixels)
  bool CreateNativeWindow(int width, int height, uint64_t styleMask, bool panel, AKView* parentView);
  bool CreateDialogWindow(int width, int height, AKView* parentView);
  bool CreateSizableWindow(int width, int height, AKView* parentView);
  bool CreateDialogPanel(int width, int height, AKView* parentView);
  bool CreateBorderlessWindow(int width, int height, bool panel, AKView* parentView);
  // A content view for a window that lives inside another window.
  AKView* CreateChildView(LWindow* parent, bool hScroller, bool vScroller);

  // ---- ready sequence, modal and modeless runs
  void InitAndShow(int placement, bool show);
  bool RunModalLoop(LWindow* parent, int placement);
  bool ShowModeless(LWindow* parent, int placement, bool show);
  void SetNormalLevel();
  void SetModalPanelLevel();
  void Destroy();
  void SetParent(LWindow* parent);

  // ---- commands and messages (message dispatch)
  bool SendCommand(int command);
  bool SendCommandToParent(int command);
  bool PostCommand(int command);
  bool PostCommandToParent(int command);
  LWindow* GetParentWindow() const;
  void AssociateView(LWindow* owner);
  bool IsValid() const;
  // Runs the main loop until the window is gone or closing, or the time runs out; true when it
  // is still open then.
  bool WaitForClose(int timeoutMs);

  // ---- visibility, enabling, title
  void ShowWindow(bool show);
  bool IsVisible() const;
  bool IsWindowEnabled() const;
  void SetClosable(bool closable);
  bool IsFullScreen() const;
  bool HasMouseCapture() const;
  void HideBubbleTip();
  void HandleAppWillHide();
  void HandleAppWillUnhide() { OnAppWillUnhide(); }
  void SetTitle(const char* text);
  void EnableDarkTheme();
  void DisableDarkTheme();
  bool UsesDarkTheme() const;
  void Redraw();
  LWindow* GetTopLevelWindow() const;
  bool IsScrollHosted() const { return !isTopLevel && scrollView != nullptr; }

  AKWindow* GetNSWindow() const { return nsWindow.Get(); }
  bool IsReady() const { return ready; }
  bool IsTopLevel() const { return isTopLevel; }
  void SetMainMenuOpeningCommand(int command) { mainMenuOpeningCommand = command; }
  void InactiveWindowHook() {}

  // ---- geometry (pixels)
  double GetBackingScaleFactor() const;
  void PointsToPixels(int* w, int* h, double wPoints, double hPoints) const;
  int GetToolbarHeight() const;
  void ClientToScreen(AKView* v, int point[2]) const;
  void ScreenToClient(AKView* v, int point[2]) const;
  void ClientToScreenPoint(int point[2]) const;
  void ScreenToClientPoint(int point[2]) const;
  AKPoint ClientPointToScreenPoint(int x, int y) const;
  void GetClientSize(int* w, int* h) const;
  void GetClientSizeWithoutStatusBar(int* w, int* h) const;
  void GetWindowSize(int* w, int* h) const;
  void SetMinimumSize(int w, int h);
  void SetResizableHandler(LResizable* handler);
  void SetWindowRect(int x, int y, int w, int h, bool keepOnScreen);
  void MoveWindow(int x, int y, int w, int h) { SetWindowRect(x, y, w, h, false); }
  void MoveWindowTo(int x, int y);
  void SetSize(int w, int h) { SetWindowSize(w, h); }
  void SetWindowSize(int w, int h);
  void SetTopLevelWindowSize(int w, int h, bool animate);
  void GetWindowPosition(int* x, int* y) const;
  void GetViewScreenPosition(AKView* v, int* x, int* y) const;
  void CenterOnParent();
  void CenterOnScreen();
  void RestorePlacement(const char* section, int defaultWidth, int defaultHeight, int minWidth,
                        int minHeight, bool defaultMaximized);

  // ---- controls (placement, focus, measuring)
  AKView* FindControl(int id) const;
  AKView* GetControlView(int id) const;
  // The control when it is of that kind; null otherwise.
  AKView* GetButtonControl(int id) const;
  AKView* GetInputUpDownControl(int id) const;
  AKView* GetTextStaticControl(int id) const;
  void SetViewFrame(AKView* v, int x, int y, int w, int h);
  void MoveControl(int id, int x, int y, int w, int h);
  void MoveControlTo(int id, int x, int y);
  void SetControlRect(int id, int x, int y, int w, int h) { MoveControl(id, x, y, w, h); }
  void SetControlHeight(int id, int h);
  void GetControlRect(int id, int* x, int* y, int* w, int* h) const;
  void GetControlSize(int id, LRectangle* out) const;
  void LayoutStandardButtons(int left, int top, int right, int height);
  void LayoutStandardButtonsWithExtra(int extraId, int left, int top, int right, int height);
  // The standard row's buttons stand as tall as the theme's push button where the desktop's theme
  // draws the controls, else 1.23 character heights (pixels). A window sized in those character
  // units adds the growth: how much taller than that the theme makes the row.
  int GetStandardButtonHeight() const;
  int GetStandardButtonGrowth() const;
  // The standard buttons' height for windows placed in points: 21 where no theme draws them.
  int GetStandardButtonHeightInPoints() const;
  int GetButtonWidth(int id) const;
  int GetCancelButtonWidth() const;
  int GetCheckBoxWidth(int id) const;
  void FocusControl(int id);
  bool MakeFirstResponder(AKView* v);
  bool HasFocus(AKView* v) const;
  void EnableControl(int id, bool enable);
  void ShowControl(int id, bool show);
  void ShowControlRange(int first, int last, bool show);
  int MeasureTextWidth(const char* text) const;
  int MeasureTextHeight(const char* text, int widthPixels) const;
  void GetControlText(int id, char* buffer) const;
  int MeasureTextWidthInControlFont(int id, const char* text) const;
  int GetControlTextWidth(int id) const;
  void GetControlFontMetrics(int id, int* ascender, int* descender) const;
  AKView* CreatePaintControl(int id);
  AKView* CreatePaintControlWithFlags(int id, const LPaintControlFlags& flags);
  AKView* CreatePaintControlAt(int id, int x, int y, int w, int h, const LPaintControlFlags& flags);
  void CreateFontForView(LGuiFont* font, const char* face, int bold, int italic, int underline,
                         float sizeFactor, int strikeOut) const;

  // ---- buttons and simple controls (the control's identifier first; see LControlFlags.h)
  AKView* CreateButtonWithFlags(int id, const char* caption, const LButtonFlags& flags);
  AKView* CreateButton(int id, const char* caption);
  AKView* CreateEmptyButton(int id);
  AKView* CreateButtonAt(int id, const char* caption, const LButtonFlags& flags, int x, int y,
                         int w, int h);
  AKView* CreatePushButtonAt(int id, const char* caption, int x, int y, int w, int h);
  AKView* CreatePushButton(int id, const char* caption);
  // The push button shows the desktop theme's symbolic icon of that name in place of its caption
  // (which stays its name, and what it shows where no theme draws).
  void SetButtonThemeIcon(int id, const char* iconName);
  // Frames a list's or edit view's scroll view (its content and scrollers set inside the frame),
  // as a list or text among a dialog's controls is shown; or takes the frame off.
  void SetScrollViewFramed(int id, bool framed);
  AKView* CreateOKButtonAt(int x, int y, int w);
  AKView* CreateOKButtonWithTextAt(int x, int y, int w, const char* caption);
  AKView* CreateCancelButtonAt(int x, int y, int w);
  AKView* CreateHelpButtonAt(int x, int y);
  void CreateOKCancelButtons() { CreateOKCancelButtonsWithText("OK"); }
  void CreateOKCancelButtonsWithText(const char* okCaption);
  void CreateOKCancelHelpButtons() { CreateOKCancelHelpButtonsWithText("OK"); }
  void CreateOKCancelHelpButtonsWithText(const char* okCaption);
  void CreateCloseButton();
  AKView* CreateCoolTextButton(int id, const char* caption);
  AKView* CreateCoolImageButton(int id);
  AKView* CreateCheckBoxAt(int id, const char* caption, int x, int y, int w, int h);
  AKView* CreateCheckBox(int id, const char* caption);
  void BeginRadioGroup();
  AKView* CreateRadioButtonAt(int id, const char* caption, int x, int y, int w, int h);
  AKView* CreateRadioButton(int id, const char* caption);
  AKView* CreateRadioButtonNewGroup(int id, const char* caption);
  void SetButtonText(int id, const char* text);
  void SetButtonCaption(int id, const char* text) { SetButtonText(id, text); }
  void MakeDefaultButton(int id);
  void MakeCancelButton(int id);
  void SetButtonState(int id, int state);
  void SetButtonCheck(int id, bool checked);
  bool IsButtonChecked(int id) const;
  bool GetButtonCheck(int id) const { return IsButtonChecked(id); }
  bool IsButtonStateSet(int id) const;
  // -1 missing, 0 off, 2 on, 1 mixed.
  int GetButtonTriState(int id) const;
  void PressButton(int id);
  void CheckRadioButtonRange(int first, int last, int checked);
  void SetButtonCommands(int id, int down, int up);
  // The width a push button needs for its caption (pixels), at least 96 points.
  int MeasurePushButtonWidth(const char* caption) const;
  AKView* CreateGroupBox(int id, const char* title);
  AKView* CreateGroupBoxAt(int id, const char* title, int ignored, int x, int y, int w, int h);
  AKView* CreateSeparator(int id);
  AKView* AddSeparator(int id) { return CreateSeparator(id); }
  AKView* CreateSeparatorAt(int id, int x, int y, int w);
  AKView* CreatePlainImageAt(int id, int x, int y, int w, int h);
  AKView* CreatePlainImage(int id) { return CreatePlainImageAt(id, 0, -300, 500, 30); }
  AKView* CreateProgressBar(int id);
  AKView* CreateProgressBarAt(int id, int x, int y, int w);
  void SetProgressBarPos(int id, double fraction);
  void EnableProgressBarIndeterminate(int id);
  void DisableProgressBarIndeterminate(int id);

  // ---- sliders
  AKView* CreateTrackBar(int id) { return CreateTrackBarWithFlags(id, LTrackBarFlags()); }
  AKView* CreateTrackBarWithFlags(int id, const LTrackBarFlags& flags);
  AKView* CreateTrackBarAt(int id, const LTrackBarFlags& flags, int x, int y, int w, int min, int max);
  void SetTrackBarRange(int id, int min, int max);
  void SetTrackBarPos(int id, int value);
  int GetTrackBarPos(int id) const;
  void SetTrackBarVertical(int id, bool vertical);
  void SetTrackBarChangeCommand(int id, int command);
  void SetTrackBarReleaseCommand(int id, int command);

  // ---- scroll bars: positions from min to max - thumb size, the knob as a fraction of that travel
  AKView* CreateHorizontalScrollBar(int id);
  AKView* CreateVerticalScrollBar(int id);
  void SetScrollBarRange(int id, int min, int max);
  void SetScrollBarThumbSize(int id, int size);
  // Kept within the travel, so the knob never passes the end of the track.
  void SetScrollBarPos(int id, int pos);
  int GetScrollBarPos(int id) const;
  void SetScrollBarChangeCommand(int id, int command);
  // The thickness of a scroll bar in pixels.
  int GetScrollBarWidth() const;

  // ---- static texts and inputs
  AKView* CreateStaticText(int id, const char* text);
  AKView* CreateEmptyStaticText(int id) { return CreateStaticText(id, ""); }
  AKView* CreateStaticTextWithFlags(int id, const char* text, const LStaticTextFlags& flags);
  AKView* CreateStaticTextAt(int id, const char* text, const LStaticTextFlags& flags, int x, int y,
                             int w, int h);
  // A 21-point label at x, w wide (points), beside a control controlHeight tall at controlTop: its
  // text stands level with the control's (LabelTopBeside).
  AKView* CreateLabelBesideAt(int id, const char* text, const LStaticTextFlags& flags, int x, int w,
                              int controlTop, int controlHeight);
  void SetStaticText(int id, const char* text);
  void SetStaticTextColor(int id, const LGuiColor& color);
  AKView* CreateEdit(int id, const LTextInputFlags& flags);
  AKView* CreateEditAt(int id, const LTextInputFlags& flags, int x, int y, int w, int h = 21);
  void SetControlText(int id, const char* text);
  void SetPasswordText(int id, const char* text) { SetControlText(id, text); }
  void SetEditViewText(int id, const char* text) { SetControlText(id, text); }
  // Copies at most length - 1 bytes (259 from an edit view), cut on a character boundary;
  // null (an empty buffer) when the control holds no text.
  char* GetControlTextBounded(int id, char* buffer, size_t length) const;
  void GetControlTextLong(int id, std::string* out) const;
  void GetControlTextTrimmed(int id, char* buffer) const;
  size_t GetControlTextLength(int id) const;
  bool IsTextInputControl(int id) const;
  void SetEditMaxLength(int id, uint32_t length);
  void SetEditPrompt(int id, const char* text);
  void SelectAllEditText(int id);
  bool IsControlFocused(int id) const;
  void SetTextChangeCommand(int id, int command);
  void SetTextEndEditCommand(int id, int command);
  void SetRightClickCommand(int id, int command);

  // ---- hyperlinks (alignment 0 left, 1 centre, 2 right)
  AKView* CreateHyperLink(int id, const char* text);
  AKView* CreateHyperLinkWithURLAt(int id, const char* text, const char* url, int x, int y, int w, int h);
  AKView* CreateHyperLinkAlignedAt(int id, const char* text, const char* url, int alignment, int x,
                                   int y, int w, int h);
  void SetHyperLinkURL(int id, const char* url);
  void ClearHyperLinkURL(int id) { SetHyperLinkURL(id, ""); }

  // ---- numeric up-down inputs (the text part is id + 1)
  AKView* CreateUpDown(int id, const LTextInputFlags& flags);
  // h: the height in points, never below the model's 1.29 character heights (which 0 asks for).
  AKView* CreateUpDownAt(int id, const LTextInputFlags& flags, int x, int y, int w, int h = 0);
  void SetUpDownRange(int id, int min, int max, int step);
  // Widens the stepper (never narrows it) to show its range's longest number beside − and + at
  // the theme's width; its new width in points (0 when there is no such stepper).
  int WidenUpDownToNaturalWidth(int id);
  // The same to the least width at which that number shows whole, the buttons narrowed to their
  // icons: for a short input in a narrow column.
  int WidenUpDownToLeastWidth(int id);
  void SetUpDownDecimals(int id, int decimals);
  void SetUpDownValue(int id, double value);
  int GetUpDownValue(int id) const;
  double GetUpDownValueDouble(int id) const;
  int GetUpDownValueClamped(int id) const;
  void SetUpDownChangeCommand(int id, int command);

  // ---- rich edit views (in a scroll view carrying the identifier)
  AKView* CreateEditViewAt(int id, const LEditFlags& flags, int x, int y, int w, int h);
  AKView* CreateDefaultEditView(int id);
  AKView* CreateEditView(int id, const LEditFlags& flags);
  // The edit view of the identifier, or the field editor of the input being edited.
  AKTextView* GetEditingTextView(int id) const;
  void GetEditViewSelection(int id, int* start, int* end) const;
  void SetEditViewSelection(int id, int start, int end);
  void SetEditViewCaret(int id, int position) { SetEditViewSelection(id, position, position); }

  // ---- list views
  AKView* CreateListView(int id, const LListFlags& flags);
  // At a rectangle (as the other creation forms with one), with both scrollers.
  AKView* CreateListViewAt(int id, const LListFlags& flags, int x, int y, int w, int h);
  // Columns from "title,width;title,width..." (a width below 0: right-aligned of that width).
  void InitListView(int id, const char* columns);
  // Columns from a description (ended by a null title); with a settings section the widths
  // saved there come back.
  void InitListView(int id, const LVColDynamicGlobal* columns) { InitListViewWithSettings(id, columns, nullptr); }
  void InitListViewWithSettings(int id, const LVColDynamicGlobal* columns, const char* section);
  void AdjustListViewColumns(int id, const LVColDynamicGlobal* columns);
  void SaveListViewColumnWidths(int id, const char* section) const;
  int AddListViewRow(int id, const char* text, int image, int64_t data);
  void SetListViewItemText(int id, int row, int column, const char* text);
  char* GetListViewItemText(int id, int row, int column, char* buffer) const;
  int64_t GetListViewRowData(int id, int row) const;
  int GetListViewRowCount(int id) const;
  void DeleteListViewRow(int id, int row);
  void DeleteAllListViewRows(int id);
  void BeginListViewUpdate(int id);
  void EndListViewUpdate(int id);
  void SelectListViewRow(int id, int row);
  void SetListViewRowSelected(int id, int row, bool selected);
  bool IsListViewRowSelected(int id, int row) const;
  int GetListViewFirstSelectedRow(int id) const;
  int GetListViewSelectedCount(int id) const;
  void SortListView(int id, int column, bool ascending);
  void SetListViewSelectionChangeCommand(int id, int command);
  bool IsListView(int id) const;
  // Moves a row (a reorder by dragging); the selection stays on its rows.
  void MoveListViewRow(int id, int from, int to);
  AKView* CreateListView(int id) { return CreateListView(id, LListFlags()); }
  // Takes the list's handlers and sorter off it (before they or the list go away).
  void ShutdownListView(int id);
  void SetListViewEmptyText(int id, const char* text);
  // The list's images by resource number, up to a 0; cells refer to them by index.
  void SetListViewImages(int id, const int* resourceIds);
  void SetListViewItemImage(int id, int row, int column, int image);
  void SetListViewRowImage(int id, int row, int image) { SetListViewItemImage(id, row, 0, image); }
  // Inserts before the row (appends at or past the end); the row's index, -1 without a list.
  int InsertListViewRow(int id, int index, const char* text, int image, int64_t data);
  char* GetListViewRowText(int id, int row, char* buffer) const;
  void GetListViewItemLongText(int id, int row, int column, std::string* out) const;
  void SetListViewRowData(int id, int row, int64_t data);
  int FindListViewRowByText(int id, int column, const char* text, int startRow) const;
  int FindListViewRowByData(int id, int64_t data) const;
  void ShowListViewColumn(int id, int column, bool show);
  void EnsureListViewRowVisible(int id, int row);
  void SelectAllListViewRows(int id);
  void DeselectAllListViewRows(int id);
  int GetListViewSelectedRow(int id) const { return GetListViewFirstSelectedRow(id); }
  void SetListViewClickCommand(int id, int command);
  void SetListViewDoubleClickCommand(int id, int command);
  // The list view of the identifier (its cell controls and handlers), null when none.
  LCocoaListViewImpl* GetListView(int id) const;

  // ---- icon lists (a painted grid in a scroll view; each call finds the list of the id)
  AKView* CreateIconList(int id, const LIconListParams& params);
  // Binds the list to its view; a view not placed yet first takes the window's client size.
  void AttachIconList(int id);
  void DestroyIconList(int id);
  // table: entries {pointer, pointer to a resource number} ended by an entry with a null first
  // pointer; the icon size is set when non-zero.
  void LoadIconListIcons(int id, const LIconListIconEntry* table, int iconWidth, int iconHeight);
  int AddIconListItem(int id, const char* caption, const LGuiCocoaImage* image, uint64_t data,
                      int iconWidth, int iconHeight, int groupKey);
  int AddIconListItemWithImageIndex(int id, const char* caption, int image, uint64_t data, int groupKey);
  void AddIconListGroup(int id, int groupKey, const char* title);
  void ShowIconListGroups(int id, bool show);
  void SetIconListCellSize(int id, int cellWidth, int minCellHeight);
  uint64_t GetIconListItemData(int id, int index) const;
  int GetIconListItemGroup(int id, int index) const;
  void GetIconListItemRect(int id, int index, LRectangle* rect) const;
  void SelectIconListItem(int id, int index);
  void SetIconListItemSelected(int id, int index, bool selected);
  bool IsIconListItemSelected(int id, int index) const;
  int GetIconListFocusItem(int id) const;
  int GetIconListSelectedCount(int id) const;
  int GetIconListItemCount(int id) const;
  void DeleteAllIconListItems(int id);
  void SetIconListCommand(int id, int command);
  LIconList* GetIconList(int id) const;

  // ---- tree views (flags: 0x8 editable, 0x100 check boxes); the view answers the item calls
  AKView* CreateTreeView(int id, uint32_t flags);
  LCocoaTreeViewImpl* GetTreeView(int id) const;

  // ---- pull-down lists, combo boxes, tab views
  AKView* CreatePullDown(int id);
  AKView* CreatePullDownAt(int id, int x, int y, int w, int h = 22);
  int AddPullDownItem(int id, const char* text);
  void InsertPullDownItem(int id, int index, const char* text);
  void AddPullDownSeparator(int id) { AddPullDownItem(id, "-"); }
  void DeletePullDownItem(int id, int index);
  void DeleteAllPullDownItems(int id);
  int GetPullDownItemCount(int id) const;
  // The width (points) at which the pull-down shows each of its items whole.
  int GetPullDownItemsWidthInPoints(int id) const;
  int64_t GetPullDownItemData(int id, int index) const;
  void SetPullDownItemData(int id, int index, int64_t data);
  char* GetPullDownItemText(int id, int index, char* buffer) const;
  void SelectPullDownItem(int id, int index);
  int GetPullDownSelection(int id) const;
  int FindPullDownItem(int id, const char* text) const;
  void SetPullDownChangeCommand(int id, int command);
  AKView* CreateComboBox(int id);
  AKView* CreateComboBoxAt(int id, int x, int y, int w, int h = 22);
  void AddComboBoxItem(int id, const char* text);
  void DeleteAllComboBoxItems(int id);
  int GetComboBoxItemCount(int id) const;
  char* GetComboBoxItemText(int id, int index, char* buffer) const;
  void SetComboBoxText(int id, const char* text);
  char* GetComboBoxText(int id, char* buffer) const;
  void SetComboBoxChangeCommand(int id, int command);
  // The history: texts joined by new lines in a setting; saving puts the current text first.
  void LoadComboBoxHistory(int id, const char* section, const char* key);
  void SaveComboBoxHistory(int id, const char* section, const char* key, int limit);
  AKView* CreateTabView(int id);
  AKView* CreateTabViewAt(int id, int x, int y, int w, int h);
  void InsertTab(int id, int index, const char* label);
  void RemoveTab(int id, int index);
  void RemoveAllTabs(int id);
  int GetTabCount(int id) const;
  int GetCurrentTab(int id) const;
  void SelectTab(int id, int index);
  void SetTabViewChangeCommand(int id, int command);

  // ---- fonts of controls
  void SetViewFont(AKView* v, const LGuiFont& font);

  // ---- keyboard
  bool TranslateAccelerator(uint32_t keyCode, const LAcceleratorEntry* table, int count);

  // ---- tips (bubble and plain tips, control tooltips)
  void ShowBubbleTip(BubbleTip* tip, int id, const char* text);
  void SetBubbleTipText(BubbleTip* tip, const char* text);
  void ShowBubbleTipAtControl(BubbleTip* tip);
  void ShowControlBubbleTipAt(BubbleTip* tip, AKView* control, const char* text, int x, int y,
                              int ignored, const char* title);
  void ShowControlBubbleTipWithFontSize(BubbleTip* tip, AKView* control, const char* text, int x,
                                        int y, float size, int ignored, const char* title);
  void ShowControlBubbleTipWithMaxWidth(BubbleTip* tip, AKView* control, const char* text, int x,
                                        int y, float size, int ignored, const char* title,
                                        int maxWidth);
  void MoveBubbleTipToScreenPixel(BubbleTip* tip, int x, int y);
  void ShowWindowBubbleTip(const char* text, int x, int y);
  void ShowBubbleTipAtScreenPixel(BubbleTip* tip, int x, int y);
  void ShowPlainTip(LToolTip* holder, const char* text, int x, int y);
  void ShowPlainTipAtClientPoint(LToolTip* holder, int id, const char* text, int x, int y);
  void SetPlainTipText(LToolTip* holder, const char* text);
  void MovePlainTipToScreenPixel(LToolTip* holder, int x, int y);
  void HidePlainTip(LToolTip* holder);
  void SetControlToolTip(int id, const char* text, const LAcceleratorEntry* table, int count);
  void SetControlToolTips(const LToolTipEntry* tips, int tipCount, const LAcceleratorEntry* table,
                          int count);
  void SetViewToolTip(AKView* v, const char* text, const LAcceleratorEntry* table, int count);

  // ---- fields (in the framework's order)
  BubbleTip bubbleTip;
  AKRef<AKWindow> nsWindow;
  LMacWindowManager* windowManager = nullptr;  // owned while set
  void* appDelegate = nullptr;
  bool isPanel = false;
  bool isTopLevel = false;
  bool hasHScroller = false;
  bool hasVScroller = false;
  LScrollView* scrollView = nullptr;
  bool ready = false;
  float charWidthPixels = 8.0f;
  float charHeightPixels = 17.0f;
  float charWidthPoints = 8.0f;
  float charHeightPoints = 17.0f;
  int placementMode = 0;
  // The status bar's least height in points, for the tallest control it holds (0: the standard).
  int statusBarControlHeight = 0;
  bool darkTheme = true;
  AKView* titleLabel = nullptr;  // never made here: the desktop draws the title bar
  std::string title;
  bool created = false;
  bool resizeNotify = true;
  bool modalRunning = false;
  uint32_t spare = 0;
  int mainMenuOpeningCommand = 0;

 protected:
  bool IsScrollTargetHidden() const;
  AKView* ScrollTarget() const;
};

// ---- view look-ups (message dispatch)
LWindow* GetLWindowForView(const AKView* view);
AKView* GetParentWindowView(const AKView* view);
// The first subview of the content view whose tag is id, searching one level inside up-down
// controls and radio groups; null when none.
AKView* FindControlViewByID(const AKView* contentView, int32_t id);

// ---- geometry helpers on views (global pixel space)
double GetViewBackingScale(const AKView* view);
AKScreen* GetViewScreen(const AKView* view);
int GetToolbarHeightInPixels(const AKView* view);
AKRect ScreenRectToGlobalPixels(const AKRect& rect, AKScreen* screen);
AKRect GlobalPixelsToScreenRect(const AKRect& pixels, AKScreen** screen);
void GetMonitorRect(int index, LRectangle* out);
void GetMonitorSize(int index, int* w, int* h);
void GetViewScreenPixelSize(const AKView* view, int* w, int* h);
void GetViewScreenWorkArea(const AKView* view, LRectangle* out);
void GetViewScreenRect(const AKView* view, LRectangle* out);
void LayoutWindowStatusBar(AKView* contentView, int clientWidth, int* clientHeight);
int GetTitleBarHeightInPixels(const AKView* view);

// ---- visibility helpers
// Whether the view sits in a view tree: it has a superview, or it is a window's content view (the
// platform's content views sit in the window's frame view).
bool ViewIsInSuperview(const AKView* view);
void SetViewWindowEnabled(AKView* view, bool enabled);
bool IsViewEnabled(const AKView* view);
void SetViewEnabled(AKView* view, bool enabled);
bool IsViewWindowVisible(const AKView* view);
bool IsViewInVisibleHierarchy(const AKView* view);
bool IsViewShownOnScreen(AKView* view);
void RedisplayViewTree(AKView* view);
void ShowView(AKView* view, bool show);
void BringViewWindowToFront(AKView* view);
void FocusView(AKView* view);
AKView* GetKeyWindowFocusedView();
void GetViewWindowTitle(const AKView* view, char* buffer, uint64_t size);
int CharWidthsToPixels(const AKView* view, float n);
int CharHeightsToPixels(const AKView* view, float n);
int GetSystemFontHeight();
void GetViewFont(const AKView* view, LGuiFont* out);

// ---- text measuring in the label font (pixels)
int MeasureWrappedTextHeight(const LWindow* window, const LGuiFont* font, const char* text,
                             int widthPixels);

// Posted on the default notification centre with the content view of a window being destroyed.
extern const char* const kLMacWindowDestroyNotification;

// Modal levels of the main menu: it is off while one runs.
void DisableMainMenuForModal();
void RestoreMainMenuAfterModal();
int GetModalMenuDepth();

// The help hook: where windows open their help topics. The application installs it; without
// one, help requests do nothing.
using LOpenHelpTopicFunction = void (*)(AKView* view, const char* topic);
void SetOpenHelpTopicFunction(LOpenHelpTopicFunction function);
void OpenHelpTopic(AKView* view, const char* topic);
