// Named lists of colours (the platform's colour lists): a list attached to the colour panel is
// offered there beside the panel's own colours. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/AKColor.h"

class AKColorList {
 public:
  // The list of that name; null when there is none.
  static AKColorList* Named(const std::string& name);
  // A new list of that name (an existing one of that name is answered instead).
  static AKColorList* Create(const std::string& name);
  // Attaches the list to the colour panel and shows the panel's list mode.
  static void AttachToColorPanel(AKColorList* list);
  static void SetColorPanelMode(int mode);
  static const std::vector<AKColorList*>& GetColorPanelLists();

  const std::string& GetName() const { return name_; }
  // Replaces the colour of a key, or appends the key.
  void SetColorForKey(const std::string& key, const AKColor& color);
  bool GetColorForKey(const std::string& key, AKColor* color) const;
  const std::vector<std::pair<std::string, AKColor>>& GetEntries() const { return entries_; }

 private:
  explicit AKColorList(std::string name) : name_(std::move(name)) {}
  std::string name_;
  std::vector<std::pair<std::string, AKColor>> entries_;
};
