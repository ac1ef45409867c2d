// The About box: the program's name, version, distributor and web page on its first tab, the
// licence terms (the end-user agreement followed by the notices of the libraries the program
// uses) and the credits on the others.
#pragma once

#include <string>

#include "gui/framework/LDialog.h"

class AKFont;

class LAboutBox final : public LDialog {
 public:
  // Runs the box modally over the parent.
  static void Show(LWindow* parent);
  // Ends a box that is open (the main window's shutdown).
  static void CloseOpen();
  // The two texts: the agreement and the notices joined, and the credits.
  static void BuildTexts(std::string* licence, std::string* credits);
  // The tab titles the texts leave: a text page goes when its text is empty, and a single
  // remaining page goes too.
  static int TabsFor(const std::string& licence, const std::string& credits, const char* tabs[3]);

  void OnInitDialog() override;
  void OnCommand(int command, int extra) override;
  void OnActivate() override;

 private:
  void ShowPage(int tab);
  void SetControlFont(int id, const AKFont& font);
  bool aboutPage = true;
  std::string licence, credits;
  const char* tabs[3] = {};
  int tabCount = 0;
};

// The box's size in characters for a character height (pixels) and backing scale: the about
// page's content with room around it; the licence and credits pages scroll within it.
void AboutBoxSize(float charHeight, double scale, float* columns, float* rows);

// The notices of the window and drawing libraries of this build (credits).
void RegisterShellComponentNotices();
