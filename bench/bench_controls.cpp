// Controls on one core through the headless host: a full repaint of a 10,000-row, 6-column list
// view with a check-box column filling a 1280 x 800 point window at scale 2; sorting that list by
// a column; one key typed into a text field that holds 100,000 characters, native and self-drawn;
// and a full repaint of an icon list of 500 and 5,000 items at scale 2; in a self-drawn text view
// of 100,000 characters, one key typed and one page scrolled with the scroll bar; and a self-drawn
// combo box's drop-down of 1,000 entries opened and shown.
#include <benchmark/benchmark.h>

#include <string>

#include <cairo.h>

#include "gui/framework/LDialog.h"
#include "gui/framework/LIconList.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"

namespace {

constexpr int kRows = 10000;

struct ListScene {
  LDialog dialog;
  LCocoaListViewImpl* list = nullptr;
  bool Build() {
    AKHeadlessHost::GetDefault()->SetSingleScreen(2560, 1600, 2);
    if (!dialog.CreateDialogWindow(2560, 1600, nullptr)) return false;
    dialog.CreateListView(1, LListFlags());
    dialog.MoveControl(1, 0, 0, 2560, 1600);
    dialog.InitListView(1, "Name,300;Folder,300;Size,-100;Type,120;Date,200;Pages,-80");
    dialog.BeginListViewUpdate(1);
    for (int i = 0; i < kRows; ++i) {
      // Names in an order that sorting has to change: numbers run backwards in steps of 7.
      const int n = (kRows - i) * 7 % kRows;
      std::string row = "image" + std::to_string(n) + ".png\t/home/user/Pictures/set" +
                        std::to_string(i % 40) + "\t" + std::to_string(1000 + n * 13) + " KB\tPNG\t2026-12-" +
                        std::to_string(1 + i % 28) + " 10:00\t" + std::to_string(1 + i % 9);
      dialog.AddListViewRow(1, row.c_str(), 0, i);
    }
    dialog.EndListViewUpdate(1);
    list = dialog.GetListView(1);
    if (!list) return false;
    list->SetHasCheckboxColumn(true);
    for (int i = 0; i < kRows; i += 3) list->ChangeCheckState(i, true);
    dialog.ShowWindow(true);
    return true;
  }
  ~ListScene() { dialog.Destroy(); }
};

void BM_ListViewRepaint(benchmark::State& state) {
  ListScene scene;
  if (!scene.Build()) {
    state.SkipWithError("no list");
    return;
  }
  AKWindow* native = scene.dialog.nsWindow.Get();
  native->Display();
  for (auto _ : state) {
    scene.dialog.view->SetNeedsDisplay(true);
    native->DisplayIfNeeded();
  }
  state.SetLabel("10000 rows x 6 columns + check boxes, 2560x1600 px");
}
BENCHMARK(BM_ListViewRepaint)->Unit(benchmark::kMillisecond);

void BM_ListViewSort(benchmark::State& state) {
  ListScene scene;
  if (!scene.Build()) {
    state.SkipWithError("no list");
    return;
  }
  bool ascending = true;
  for (auto _ : state) {
    scene.list->SortByColumn(int(state.range(0)), ascending);
    ascending = !ascending;
  }
  state.SetLabel(state.range(0) == 0 ? "by name" : "by size");
}
BENCHMARK(BM_ListViewSort)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_TypeIntoLongField(benchmark::State& state) {
  AKHeadlessHost* host = AKHeadlessHost::GetDefault();
  host->SetSingleScreen(1440, 900, 1);
  LDialog dialog;
  if (!dialog.CreateDialogWindow(600, 200, nullptr)) {
    state.SkipWithError("no window");
    return;
  }
  dialog.CreateEditAt(1, LTextInputFlags(), 10, 10, 500);
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "word" + std::to_string(i % 1000) + " ";
  text.resize(100000);
  dialog.SetControlText(1, text.c_str());
  dialog.ShowWindow(true);
  AKWindow* native = dialog.nsWindow.Get();
  host->Click(native, {100, 20});
  LRunLoop::RunPending();
  AKTextView* editor = dialog.GetEditingTextView(1);
  if (!editor) {
    state.SkipWithError("not editing");
    dialog.Destroy();
    return;
  }
  editor->SetSelectedRange({50000, 0});
  native->Display();
  int typed = 0;
  for (auto _ : state) {
    // One key: inserted, laid out and the field shown again.
    editor->InsertText(std::u16string(1, u'a' + char16_t(typed++ % 26)));
    native->DisplayIfNeeded();
  }
  state.SetLabel("100000 characters");
  dialog.Destroy();
}
BENCHMARK(BM_TypeIntoLongField)->Unit(benchmark::kMicrosecond);

void BM_IconListRepaint(benchmark::State& state) {
  AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 2);
  LDialog dialog;
  if (!dialog.CreateDialogWindow(1600, 1200, nullptr)) {
    state.SkipWithError("no window");
    return;
  }
  dialog.CreateIconList(1, LIconListParams());
  dialog.MoveControl(1, 0, 0, 1600, 1200);
  dialog.AttachIconList(1);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  LGuiCocoaImage icon;
  icon.SetSurface(s);
  cairo_surface_destroy(s);
  LIconList* list = dialog.GetIconList(1);
  list->SetIconWidth(64);
  list->SetIconHeight(64);
  list->AddImage(icon);
  for (int i = 0; i < int(state.range(0)); ++i) {
    const std::string caption = "Format " + std::to_string(i) + (i % 3 ? "" : " with a long two-line caption");
    list->AddItem(0, caption.c_str(), uint64_t(i), LIconList::kDefaultGroup);
  }
  list->Refresh();
  dialog.ShowWindow(true);
  dialog.ready = true;  // painted controls paint only in a window that is ready
  AKWindow* native = dialog.nsWindow.Get();
  native->Display();
  for (auto _ : state) {
    dialog.view->SetNeedsDisplay(true);
    native->DisplayIfNeeded();
  }
  state.SetLabel(std::to_string(state.range(0)) + " items, 1600x1200 px");
  dialog.Destroy();
}
BENCHMARK(BM_IconListRepaint)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same key typed into a self-drawn one-line field: the key event through the canvas, the
// edit, the layout of the whole text and the repaint of the field.
void BM_TypeIntoLongSelfDrawnField(benchmark::State& state) {
  AKHeadlessHost* host = AKHeadlessHost::GetDefault();
  host->SetSingleScreen(1440, 900, 1);
  LDialog dialog;
  if (!dialog.CreateDialogWindow(600, 200, nullptr)) {
    state.SkipWithError("no window");
    return;
  }
  dialog.CreatePaintControl(1);
  dialog.MoveControl(1, 0, 0, 600, 200);
  LSelfDrawnRoot root(1);
  root.BindHost(&dialog, 1);
  const float bounds[4] = {10, 10, 510, 40};
  LSelfDrawnTextField* field = CreateSelfDrawnTextField(&root, 2, bounds, true);
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "word" + std::to_string(i % 1000) + " ";
  text.resize(100000);
  field->SetText(text);
  field->SetFocus(field->handle, true);
  field->SetCaret(50000, false);
  dialog.ShowWindow(true);
  dialog.ready = true;
  AKWindow* native = dialog.nsWindow.Get();
  native->Display();
  int typed = 0;
  for (auto _ : state) {
    root.canvas->OnKeyDown(LKey('A' + typed++ % 26, false));
    native->DisplayIfNeeded();
  }
  state.SetLabel(std::to_string(field->GetText().size()) + " characters");
  root.UnbindHost();
  dialog.Destroy();
}
BENCHMARK(BM_TypeIntoLongSelfDrawnField)->Unit(benchmark::kMicrosecond);

// A dialog window whose painted control 1 shows a self-drawn root, on the headless host.
struct SelfDrawnScene {
  LDialog dialog;
  LSelfDrawnRoot root{1};
  bool Build() {
    AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 1);
    if (!dialog.CreateDialogWindow(700, 500, nullptr)) return false;
    dialog.CreatePaintControl(1);
    dialog.MoveControl(1, 0, 0, 700, 500);
    root.BindHost(&dialog, 1);
    return true;
  }
  void Show() {
    dialog.ShowWindow(true);
    dialog.ready = true;
    dialog.nsWindow->Display();
  }
  ~SelfDrawnScene() {
    root.DeleteChildren();
    root.UnbindHost();
    dialog.Destroy();
  }
};

LSelfDrawnTextView* MakeLongTextView(SelfDrawnScene& scene) {
  const float bounds[4] = {10, 10, 610, 410};
  LSelfDrawnTextView* view = CreateSelfDrawnTextView(&scene.root, 2, bounds);
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) {
    text += "word" + std::to_string(i % 1000) + ((i % 12) == 11 ? "\n" : " ");
  }
  text.resize(100000);
  view->SetText(text);
  view->SetFocus(view->handle, true);
  view->SetCaret(50000, false);
  return view;
}

// One key typed into the middle of the long text: the key through the canvas, the edit and its
// undo record, the layout and the repaint of the view.
void BM_TypeIntoSelfDrawnTextView(benchmark::State& state) {
  SelfDrawnScene scene;
  if (!scene.Build()) {
    state.SkipWithError("no window");
    return;
  }
  LSelfDrawnTextView* view = MakeLongTextView(scene);
  scene.Show();
  int typed = 0;
  for (auto _ : state) {
    scene.root.canvas->OnKeyDown(LKey('A' + typed++ % 26, false));
    scene.dialog.nsWindow->DisplayIfNeeded();
  }
  state.SetLabel(std::to_string(view->GetText().size()) + " characters");
}
BENCHMARK(BM_TypeIntoSelfDrawnTextView)->Unit(benchmark::kMicrosecond);

// One page scrolled with a click on the scroll bar's track, down and up in turn, and repainted.
void BM_ScrollSelfDrawnTextViewPage(benchmark::State& state) {
  SelfDrawnScene scene;
  if (!scene.Build()) {
    state.SkipWithError("no window");
    return;
  }
  LSelfDrawnTextView* view = MakeLongTextView(scene);
  view->ScrollTo(view->MaxScroll() / 2);
  scene.Show();
  LSelfDrawnScrollBar* bar = view->bar.get();
  const int x = int(view->bounds[0] + (bar->bounds[0] + bar->bounds[2]) / 2);
  int i = 0;
  for (auto _ : state) {
    // Just past the thumb's far edge pages forward, just before its near edge back.
    const bool down = i++ % 2 == 0;
    const int y = int(view->bounds[1] + (down ? bar->thumb[3] + 2 : bar->thumb[1] - 2));
    scene.root.canvas->OnLButtonDown(x, y);
    scene.root.canvas->OnLButtonUp(x, y);
    scene.dialog.nsWindow->DisplayIfNeeded();
  }
  state.SetLabel(std::to_string(view->scrollPos[1]) + " px from the top");
}
BENCHMARK(BM_ScrollSelfDrawnTextViewPage)->Unit(benchmark::kMicrosecond);

// A combo box of 1,000 entries opened with a click: the drop-down window made, its scroller and
// list built and its first paint; then closed again.
void BM_OpenSelfDrawnComboDropDown(benchmark::State& state) {
  SelfDrawnScene scene;
  if (!scene.Build()) {
    state.SkipWithError("no window");
    return;
  }
  const float bounds[4] = {10, 10, 310, 40};
  LSelfDrawnComboBox* combo = CreateSelfDrawnComboBox(&scene.root, 3, bounds);
  for (int i = 0; i < 1000; ++i) combo->AddItem(("Entry number " + std::to_string(i)).c_str());
  combo->selected = 500;
  scene.Show();
  combo->OpenPopup();
  const bool windowed = combo->dropDown.window != nullptr;
  combo->ClosePopup();
  for (auto _ : state) {
    combo->OpenPopup();
    if (combo->dropDown.window && combo->dropDown.window->nsWindow) combo->dropDown.window->nsWindow->Display();
    state.PauseTiming();
    combo->ClosePopup();
    LRunLoop::RunPending();
    state.ResumeTiming();
  }
  state.SetLabel(windowed ? "1,000 entries in a window" : "1,000 entries, no window");
}
BENCHMARK(BM_OpenSelfDrawnComboDropDown)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
