// The character options of the ASCII-art tool: font, character set (with a row for custom
// characters that shows only for the custom set), detail, width and invert. It keeps no values of
// its own: the tool asks for them with query messages and gets every command of the controls.
#pragma once

#include "gui/layout/selfdrawn/LSelfDrawnScrollContainer.h"

// Queries (out) and requests (in) the panel answers.
enum : int32_t {
  kAsciiGetFontIndex = 0x0C000033,
  kAsciiGetCharacterSet = 0x0C00003D,
  kAsciiGetDetail = 0x0C000051,
  kAsciiGetWidth = 0x0C00005B,
  kAsciiGetInvert = 0x18000065,
  kAsciiGetCustomCharacters = 0x24000047,
  kAsciiSetFontIndex = 0x0E000032,
  kAsciiSetCharacterSet = 0x0E00003C,
  kAsciiSetDetail = 0x0E000050,
  kAsciiSetWidth = 0x0E00005A,
  kAsciiSetInvert = 0x1A000064,
  kAsciiSetCustomCharacters = 0x26000046,
  kAsciiEnableInputs = 0x1A000075,
  kAsciiShowCustomHint = 0x06000072,
  kAsciiShowDuplicatesHint = 0x06000073,
  // An input event, not a message: the width field's "Value is out of range" hint.
  kAsciiWidthRangeWarning = 0x11476,
};

// Control ids; the tool tells its commands apart by them.
enum : int {
  kAsciiPanelId = 3300,
  kAsciiTopLine = 3502,
  kAsciiGroupLine = 3503,
  kAsciiCharacterHeading = 3505,
  kAsciiFontLabel = 3506,
  kAsciiFontList = 3507,
  kAsciiSetLabel = 3509,
  kAsciiSetList = 3510,
  kAsciiCustomLabel = 3511,
  kAsciiCustomInput = 3512,
  kAsciiApplyButton = 3513,
  kAsciiResultHeading = 3515,
  kAsciiDetailLabel = 3516,
  kAsciiDetailList = 3517,
  kAsciiWidthLabel = 3518,
  kAsciiWidthInput = 3519,
  kAsciiInvertBox = 3521,
};

class QVASCIICharacterOptionsPanel : public LSelfDrawnScrollContainer {
 public:
  QVASCIICharacterOptionsPanel(LSelfDrawnContainer* parent, int id) : LSelfDrawnScrollContainer(parent, id) {}

  void OnCreate() override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnChildCommand(int childId, int64_t argument) override;
  void OnLayout() override;
  // Never wider than the panel: only a vertical bar scrolls it.
  void UpdateContentExtent() override;

  // Shows or hides the custom row after a change of set; focuses the input when it appears.
  void UpdateCustomRow(bool focusWhenShown);
  int SelectedIndex(int listId);

  bool customRowVisible = false;
};

QVASCIICharacterOptionsPanel* CreateAsciiCharacterOptionsPanel(LSelfDrawnContainer* parent, const float bounds[4]);
