// The open and save panels (the desktop's file dialogs) with the program's file-type groups, the
// check of a chosen extension, and the Trash. Paths are whole strings of any length the system
// allows. Main thread only.
#pragma once

#include <string>
#include <vector>

class AKView;
struct AKFilePanelRequest;
class LWindow;

// The file-type groups of the panels: pairs of NUL-terminated texts (a group name, then its
// patterns "*.ext" separated by ";", "*.*" for every file) ended by an empty text.
struct LFileTypeGroups {
  std::vector<std::string> groups;      // names, in order
  std::vector<std::string> types;       // every extension of every group, without "*."
  std::vector<int> typeIndices;         // per group: its first extension's index, -1 for "*.*"
                                        // or for a group without any "*." pattern
  std::vector<int> typeEnds;            // per group: one past its last extension's index
  int defaultGroup = 0;                 // 1-based; 0 when no group lists the current extension
  float maxGroupNameWidth = 0;          // points, in the system font
  // The extensions of group g (1-based); empty for an all-files group.
  std::vector<std::string> ExtensionsOfGroup(int g) const;
};

// The accessory of the open and save panels: the pop-up of group names ("Format:" on a save
// panel, "Enable:" on an open one) whose choice restricts the panel to the group's extensions.
// The panel's own filter list stands for the pop-up.
class LSavePanelFileTypesControl {
 public:
  // Null without any group, type or index. The default group is 1-based (below 1: group 1).
  static LSavePanelFileTypesControl* Create(AKFilePanelRequest* panel, const LFileTypeGroups& groups,
                                           int defaultGroup, bool isSavePanel);
  // The pop-up's action: index is the chosen item (0-based).
  void HandleSelection(int index);
  int GetSelectedGroup() const { return selectedGroup; }
  const char* GetLabel() const { return isSavePanel ? "Format:" : "Enable:"; }

  AKFilePanelRequest* panel = nullptr;
  LFileTypeGroups groups;
  int defaultGroup = 1;
  int selectedGroup = 1;
  bool isSavePanel = false;
  std::vector<std::string> allowedTypes;  // empty: every file

 private:
  LSavePanelFileTypesControl() = default;
};

// Parses the groups; while defaultGroup is below 1, the first group that lists the current
// extension (without case, a leading dot ignored) sets it.
void ParseFileTypeFilter(const char* filter, const char* currentExtension, int* defaultGroup,
                         LFileTypeGroups* out);

bool BrowseForFolder(AKView* parent, std::string& folder, const char* title, const char* prompt,
                     const char* initialFolder);
bool BrowseForFile(AKView* parent, std::string& path, const char* title, std::string& folder,
                   const char* fileTypeGroups, const char* currentExtension, const char* prompt,
                   int* group);
bool BrowseForFiles(AKView* parent, std::vector<std::string>& paths, const char* title,
                    std::string& folder, const char* fileTypeGroups, const char* currentExtension,
                    const char* prompt, int* group, bool foldersAllowed);
bool BrowseForFilesOnly(AKView* parent, std::vector<std::string>& paths, const char* title,
                        std::string& folder, const char* fileTypeGroups,
                        const char* currentExtension, const char* prompt, int* group);
bool BrowseForSaveFile(AKView* parent, std::string& path, const char* title, std::string& folder,
                       const char* fileTypeGroups, const char* defaultExtension, int* group);
bool BrowseForSaveFileNoGroup(AKView* parent, std::string& path, const char* title,
                              std::string& folder, const char* fileTypeGroups,
                              const char* defaultExtension);

// Empties the user's Trash behind a progress window; true when that ran without error.
bool EmptyTrashThroughFinder(AKView* parent);
// Moves a file or folder to the Trash; false and a message when it could not.
bool MoveFileToTrash(const std::string& path, std::string* error);
// The folder of the user's home Trash.
std::string GetTrashFolder();
