#include "app/main_window/QVAsciiArtTool.h"

#include <algorithm>

#include "app/main_window/QVFileList.h"
#include "app/shell/MainWindowCommands.h"
#include "app/tools/ascii/AsciiArtSaving.h"
#include "app/tools/ascii/QVASCIIImageDialog.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"

bool QVAsciiArtTool::OnCommand(int command) {
  switch (command) {
    case kCmdAsciiArt: Open(); return true;
    case kCmdSaveAsciiText: Save(false); return true;
    case kCmdSaveAsciiRtf: Save(true); return true;
    default: return false;
  }
}

void QVAsciiArtTool::Open() {
  if (dialog) return;
  std::vector<std::string> paths = files.SelectedPaths();
  if (paths.empty()) return;
  if (paths.size() > 255) paths.resize(255);
  LImageBuffer image;
  {
    LProgressDialog loading("Loading Image");
    const bool shown = loading.Show(window.view);
    LModalWaitHandler quiet(&window);
    files.LoadImage(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths[0], image);
    loading.Close();
  }
  // A picture that cannot be loaded ends here without a message.
  if (!image.IsValid()) return;
  QVASCIIImageDialog tool(paths, &options);
  if (!tool.SetSource(image)) return;
  image.Clear();
  tool.onSaveRequest = [this](int x, int y) { ShowSaveMenu(x, y); };
  tool.resizable = true;
  tool.placementName = WindowPlacementKeys::kAsciiToolName;
  // 150 by 30 characters, scaled down together to the screen's work area.
  const float pw = 150 * window.charWidthPixels, ph = 30 * window.charHeightPixels;
  if (pw <= 0 || ph <= 0) return;
  LRectangle work{};
  GetViewScreenWorkArea(window.view, &work);
  float g = 1.0f;
  if (work.right > work.left && work.bottom > work.top) {
    g = std::min({float(work.right - work.left) / pw, float(work.bottom - work.top) / ph, 1.0f});
  }
  dialog = &tool;
  tool.RunModal(&window, float(int(150 * g)), float(int(30 * g)));
  dialog = nullptr;
}

void QVAsciiArtTool::ShowSaveMenu(int x, int y) {
  if (!dialog || !dialog->host) return;
  // The menu belongs to the tool's window, under its button; the choice comes back here.
  LMenu menu;
  menu.Create(dialog->host.get(), "");
  menu.AddItem(kCmdSaveAsciiText, "Save as TXT File");
  menu.AddItem(kCmdSaveAsciiRtf, "Save as RTF");
  const int chosen = menu.Popup(dialog->host.get(), dialog->host->view, false, x, y);
  if (chosen == kCmdSaveAsciiText || chosen == kCmdSaveAsciiRtf) window.OnCommand(chosen, 0);
}

void QVAsciiArtTool::Save(bool rtf) {
  QVASCIIImageDialog* tool = dialog;
  if (!tool) return;
  tool->firstSavedPath.clear();
  if (tool->paths.empty()) return;
  char start[4096];
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  AKView* parent = tool->host ? tool->host->view : window.view;
  if (!BrowseForFolder(parent, folder, "Locate image files", nullptr, start)) return;
  QVASCIIImageOptions art = tool->applied.ToOptions();
  art.fontName = tool->DisplayFontName();
  QVAsciiSaveResult saved;
  {
    LProgressDialog progress(rtf ? "Saving as RTF" : "Saving as Text file");
    progress.Show(parent);
    saved = SaveAsciiArtFiles(progress, tool->paths, folder, rtf ? QVAsciiSaveFormat::kRtf : QVAsciiSaveFormat::kText,
                              art, options);
    progress.Close();
  }
  tool->firstSavedPath = saved.lastSavedPath;
  tool->ShowSaveNotice(saved.written, rtf);
}
