// The "Ostrel Software Suite" window: the maker's other programs by category (tabs), a product
// list with a Run/Open button per program, three featured tasks, a search box and links to the
// maker's product list, newsletter and discounts. An installed program starts through its
// desktop entry; a missing one is never downloaded or installed here: the window says where to
// get it.
#pragma once

#include <string>
#include <vector>

#include "graphics/LFontDescription.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LScrollView.h"
#include "services/suite/SuiteCatalog.h"

class QVSuiteLauncherPanel;

constexpr int kSuiteLauncherCommand = 98;

// The product list (control 102): one block per product with its title, description and button.
class QVSuiteTaskTile : public LScrollPaintControlPlain {
 public:
  void PaintContent(LPaintContext* pc, int* height, int* width, bool measureOnly) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // The block and button under a document point; -1 for none.
  int BlockAt(int x, int y, bool* onButton) const;

  struct Block {
    int top = 0, bottom = 0, buttonLeft = 0, buttonTop = 0, buttonRight = 0, buttonBottom = 0;
  };
  std::vector<SuiteListEntry> entries;
  std::vector<Block> blocks;
  int hovered = -1, pressed = -1;
  bool hoverOnButton = false;
  bool dark = false;
  QVSuiteLauncherPanel* panel = nullptr;
};

// The "Featured Tasks" box (control 103): up to three tasks of the tab, grouped by product.
class QVSuiteLauncherTile : public LPaintControl {
 public:
  void Paint(LPaintContext* pc) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;

  struct Row {
    const SuiteProduct* product = nullptr;
    const SuiteTask* task = nullptr;
    int top = 0, bottom = 0, right = 0;
  };
  std::vector<Row> rows;
  int hovered = -1;
  bool dark = false;
  LGuiCocoaImage bullet;  // interface image 328; a drawn dot without it
  QVSuiteLauncherPanel* panel = nullptr;
};

class QVSuiteLauncherPanel : public LDialog {
 public:
  enum : int {
    kTabsId = 101, kListId = 102, kFeaturedId = 103, kSearchIconId = 104, kSearchBoxId = 105,
    kSearchButtonId = 106, kMoreIconId = 107, kMoreLinkId = 108, kNewsIconId = 109, kNewsLinkId = 110,
    kDiscountIconId = 111, kDiscountLinkId = 112, kLogoId = 113, kLogoPictureId = 114, kTabChanged = 5012,
  };

  explicit QVSuiteLauncherPanel(const char* tab);
  int Run(LWindow* parent);

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;

  // Rebuilds both lists from the selected tab (the featured tasks are drawn again).
  void FillLists();
  // A product's button: starts it when installed, else says where to get it.
  void RunProduct(const SuiteProduct* product, const SuiteTask* task);
  void OpenProductPage(const SuiteProduct* product);
  std::string SelectedTabLabel() const;
  // An interface image side x side at (x, y), all in pixels; left empty when the image is missing.
  void PlacePicture(int controlId, int imageId, int x, int y, int side);

  QVSuiteTaskTile list;
  QVSuiteLauncherTile featured;
  std::vector<std::string> categories;
  std::string requestedTab;
  bool standalone = false;
  int64_t openedAt = 0;
  // What the last button did: for tests and the window's own reporting.
  std::string lastOpenedUrl;
  std::string lastMissingProduct;
};

// The main window's command ("Ostrel Suite"): counts the opening and runs the launcher on the "Graphics" tab.
void ShowSuiteLauncher(LWindow* parent, const char* tab);
