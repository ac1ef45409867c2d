// The settings family of the main window's commands: the Settings sheet and the output format's
// encoder settings (the compression window when it has a picture to show).
#pragma once

struct QVCommandFamily;

class QVSettingsCommands final {
 public:
  static const QVCommandFamily& Family();
};
