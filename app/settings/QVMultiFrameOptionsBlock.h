// The multi-frame rows shared by the GIF output options and the WebP compression window: one
// animated file or a file per frame, a frame delay in seconds that replaces the source's, and
// whether to ask before converting multi-page sources. The options are reloaded from their
// section when the rows are made and saved to it when they are stored.
#pragma once

#include <string>

class LControlTable;
class LWindow;
struct MultiFrameOptions;

class QVMultiFrameOptionsBlock {
 public:
  enum : int { kIntroId = 1901, kAnimatedId, kSetDelayId, kDelayId, kPerFrameId = 1906, kPromptId,
               kDelayCommand = 0x67646C79 };
  static constexpr int kSpaceUnder = 19;  // the block's room under its last row

  explicit QVMultiFrameOptionsBlock(MultiFrameOptions* options) : options_(options) {}

  // Makes the rows in host with their top-left corner at (x, y) and shows the stored options;
  // returns their height with the room under them.
  int Create(LWindow* host, int x, int y);
  // Declares the rows into a table of host's (from the table's left edge); Load shows the stored
  // options once the table made them.
  void Declare(LWindow* host, LControlTable& table);
  void Load();
  void UpdateControls();
  // True when the command was the block's own (the delay corrected into range when outside).
  bool OnCommand(int command);
  // Copies the rows into the options and saves them.
  void Store();

 private:
  LWindow* host_ = nullptr;
  MultiFrameOptions* options_;
  bool correcting_ = false;
  std::string animatedCaption_, perFrameCaption_;
};
