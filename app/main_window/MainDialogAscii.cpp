// The ASCII-art tool as the main window opens it: the first selected picture, with its effects,
// is the tool's source; the paths of every selected file go with it, and the tool's Save As menu
// saves the art of each as text or RTF into a folder the user picks.
#include <algorithm>

#include "app/main_window/MainDialogPrivate.h"
#include "app/tools/ascii/AsciiArtSaving.h"
#include "app/tools/ascii/QVASCIIImageDialog.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "effects/EffectsLoading.h"
#include "gui/framework/LMenu.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LProgressDialog.h"
#include "image/model/LImageBuffer.h"

bool MainDialog::OnAsciiArtCommand(int command) {
  switch (command) {
    case kCommandAsciiArt: OpenAsciiArtTool(); return true;
    case kCommandSaveAsciiText: SaveAsciiArt(false); return true;
    case kCommandSaveAsciiRtf: SaveAsciiArt(true); return true;
    default: return false;
  }
}

bool MainDialog::LoadListedImage(LProgressHandler& progress, const std::string& path, LImageBuffer& image) {
  LoadImageWithEffects(progress, path.c_str(), image, options, true);
  return image.IsValid() && image.GetWidth() > 0 && image.GetHeight() > 0;
}

void MainDialog::OpenAsciiArtTool() {
  if (asciiDialog) return;
  std::vector<std::string> paths = fileList.SelectedPaths();
  if (paths.empty()) return;
  if (paths.size() > 255) paths.resize(255);
  LImageBuffer image;
  {
    LProgressDialog loading("Loading Image");
    const bool shown = loading.Show(LWindow::view);
    LModalWaitHandler quiet(this);
    LoadListedImage(shown ? static_cast<LProgressHandler&>(loading) : quiet, paths[0], image);
    loading.Close();
  }
  // A picture that cannot be loaded ends here without a message.
  if (!image.IsValid()) return;
  QVASCIIImageDialog tool(paths, &options);
  if (!tool.SetSource(image)) return;
  image.Clear();
  tool.onSaveRequest = [this](int x, int y) { ShowAsciiSaveMenu(x, y); };
  tool.resizable = true;
  tool.placementName = WindowPlacementKeys::kAsciiToolName;
  // 150 by 30 characters, scaled down together to the screen's work area.
  const float pw = 150 * charWidthPixels, ph = 30 * charHeightPixels;
  if (pw <= 0 || ph <= 0) return;
  LRectangle work{};
  GetViewScreenWorkArea(LWindow::view, &work);
  float g = 1.0f;
  if (work.right > work.left && work.bottom > work.top) {
    g = std::min({float(work.right - work.left) / pw, float(work.bottom - work.top) / ph, 1.0f});
  }
  asciiDialog = &tool;
  tool.RunModal(this, float(int(150 * g)), float(int(30 * g)));
  asciiDialog = nullptr;
}

void MainDialog::ShowAsciiSaveMenu(int x, int y) {
  if (!asciiDialog || !asciiDialog->host) return;
  // The menu belongs to the tool's window, under its button; the choice comes back here.
  LMenu menu;
  menu.Create(asciiDialog->host.get(), "");
  menu.AddItem(kCommandSaveAsciiText, "Save as TXT File");
  menu.AddItem(kCommandSaveAsciiRtf, "Save as RTF");
  const int chosen = menu.Popup(asciiDialog->host.get(), asciiDialog->host->view, false, x, y);
  if (chosen == kCommandSaveAsciiText || chosen == kCommandSaveAsciiRtf) OnCommand(chosen, 0);
}

void MainDialog::SaveAsciiArt(bool rtf) {
  QVASCIIImageDialog* tool = asciiDialog;
  if (!tool) return;
  tool->firstSavedPath.clear();
  if (tool->paths.empty()) return;
  char start[4096];
  std::string folder = ReadSetting(OptionsKeys::kInputFolder, GetPicturesFolder());
  AKView* parent = tool->host ? tool->host->view : LWindow::view;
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
