/*
 * Runs the desktop's open, save and folder panels, turns their answers into paths, and handles the
 * Trash. A caller's filter text is parsed into LFileTypeGroups, LSavePanelFileTypesControl copies
 * those groups into the request's filter list, and RunPanel shows the panel over the parent's
 * window. Once a file panel closes, its chosen filter index goes back through HandleSelection to
 * give a group number. Groups count from 1 and panel filters from 0, so a crossing between them
 * adds or takes one. The save path also questions a missing or unexpected extension and can start
 * over from the caller's first values.
 */
#include "gui/windows/LFilePanels.h"

#include <dirent.h>
#include <glib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "base/files/LFileSystem.h"
#include "base/files/LFolderTree.h"
#include "base/files/LStandardFolders.h"
#include "graphics/paint/LTextMeasureContext.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LWindow.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LProgressDialog.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/AKWorkspace.h"

namespace {

// "/a/b" gives "/a" and "/a" gives "/". The root is a case of its own because substr(0, 0) would
// be empty, which here means that the path names no folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name cut at its last "."; a leading dot does not cut.
std::string TitleOf(const std::string& path) {
  // Working on the file name alone keeps a dot in a folder's name from cutting the path: "/a.b/c"
  // has the title "c". With several dots the last one counts, so "x.tar.gz" gives "x.tar".
  std::string name = FileNameOf(path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// From the last "." of the file name, the dot included; empty without one.
std::string ExtensionOf(const std::string& path) {
  std::string name = FileNameOf(path);
  size_t dot = name.find_last_of('.');
  // Mirrors TitleOf, so title plus extension gives the file name again: ".profile" has no
  // extension and is all title.
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

bool IsFolder(const std::string& path) { return !path.empty() && FolderExists(path.c_str()); }

float GroupNameWidth(const char* name) {
  LFontDescription font;
  font.size = 13;
  LTextMeasureContext measure(font, true);
  return measure.MeasureTextWidth(name, strlen(name));
}

// Attaches a panel to its parent: a parent that is hidden or disabled comes forward first.
AKWindow* PrepareParent(AKView* parent) {
  // A null parent, or a view outside a window, gives null here, and the panel request then has no
  // parent window.
  AKWindow* native = parent ? parent->GetWindow() : nullptr;
  LWindow* owner = native ? GetLWindowForView(parent) : nullptr;
  // When the view itself leads to no LWindow, the content view of its native window is tried.
  if (!owner) owner = native ? GetLWindowForView(native->GetContentView()) : nullptr;
  if (native && owner && (!owner->IsWindowEnabled() || !owner->IsVisible())) owner->ShowWindow(true);
  return native;
}

// The menu is disabled just around the panel's run, with no return in between, so it is restored
// after a cancel too. Filters and folder must be in the request before this call.
AKFilePanelResult RunPanel(AKFilePanelRequest& request, AKView* parent) {
  request.parent = PrepareParent(parent);
  DisableMainMenuForModal();
  AKFilePanelResult result = AKGetHost()->RunFilePanel(request);
  RestoreMainMenuAfterModal();
  return result;
}

// Shared by the single and the multiple open panels. paths, folder and group are written after an
// accepted choice and keep their values on a cancel.
bool OpenPanel(AKView* parent, std::vector<std::string>& paths, const char* title,
               std::string& folder, const char* fileTypeGroups, const char* currentExtension,
               const char* prompt, int* group, bool multiple, bool foldersAllowed) {
  AKFilePanelRequest request;
  request.mode = AKFilePanelRequest::kOpen;
  request.title = title ? title : "";
  request.prompt = prompt ? prompt : "";
  request.allowsMultipleSelection = multiple;
  request.canChooseFiles = true;
  request.canChooseDirectories = multiple && foldersAllowed;
  if (IsFolder(folder)) request.directory = folder;
  LFileTypeGroups groups;
  // A group the caller passes in wins. With 0 the parser looks for the group that lists
  // currentExtension, and Create falls back to group 1 when there is none.
  int defaultGroup = group && *group >= 1 ? *group : 0;
  ParseFileTypeFilter(fileTypeGroups, currentExtension, &defaultGroup, &groups);
  // Built before the panel runs, since Create fills the request's filters and preselected index.
  // The control keeps a pointer to request, so request is declared first and outlives it.
  std::unique_ptr<LSavePanelFileTypesControl> popup(
      LSavePanelFileTypesControl::Create(&request, groups, defaultGroup, false));
  AKFilePanelResult result = RunPanel(request, parent);
  if (!result.accepted || result.paths.empty()) return false;
  if (multiple) {
    paths = result.paths;
  } else {
    paths.assign(1, result.paths[0]);
  }
  folder = FolderOf(paths[0]);
  if (group && popup && result.selectedFilter >= 0) {
    // An index outside the groups is ignored by HandleSelection, which leaves the preselected
    // group as the answer.
    popup->HandleSelection(result.selectedFilter);
    *group = popup->GetSelectedGroup();
  }
  return true;
}

bool ContainsDotAware(const std::string& candidateExt, const char* defaultExtension) {
  // The comparison keeps the dot on both sides when the default has one, else drops it.
  std::string d = defaultExtension;
  std::string c = candidateExt;
  // ".PNG" against "png" loses its dot and matches without case; against ".png" both keep their
  // dots and match as well.
  if (d[0] != '.' && !c.empty() && c[0] == '.') c = c.substr(1);
  return strcasecmp(c.c_str(), d.c_str()) == 0;
}

}  // namespace

// For the groups "*.jpg;*.jpeg", "*.*" and "*.png" the types are jpg, jpeg, png, the indices 0,
// -1, 2 and the ends 2, 2, 3. Group 1 then takes types 0 and 1, group 2 gives an empty list, and
// group 3 takes type 2. A number outside the groups also gives an empty list.
std::vector<std::string> LFileTypeGroups::ExtensionsOfGroup(int g) const {
  std::vector<std::string> out;
  if (g < 1 || g > int(typeIndices.size()) || g > int(typeEnds.size())) return out;
  const int start = typeIndices[size_t(g - 1)];
  if (start < 0) return out;
  // Each group's own end: a later all-files group, or a group without patterns, never makes an
  // earlier group take the extensions that follow it.
  const int end = std::min(typeEnds[size_t(g - 1)], int(types.size()));
  for (int i = start; i < end; ++i) out.push_back(types[size_t(i)]);
  return out;
}

// out must be empty on entry: t counts from 0, and the stored indices are positions in out->types.
// The filter needs its closing empty text, because the walk steps over each NUL to reach the next
// text.
void ParseFileTypeFilter(const char* filter, const char* currentExtension, int* defaultGroup,
                         LFileTypeGroups* out) {
  if (!out || !filter || !*filter) return;
  std::string current = currentExtension ? currentExtension : "";
  if (!current.empty() && current[0] == '.') current = current.substr(1);
  int g = 1, t = 0;
  const char* p = filter;
  while (*p) {
    const char* name = p;
    const char* patterns = name + strlen(name) + 1;
    // A name followed by an empty patterns text ends the parse, and that last name is not added as
    // a group.
    if (!*patterns) break;
    out->groups.push_back(name);
    out->maxGroupNameWidth = std::max(out->maxGroupNameWidth, GroupNameWidth(name));
    bool first = true;
    bool allFiles = false;
    const int groupFirst = t;
    const char* at = strstr(patterns, "*.");
    // A group whose patterns hold no "*." still takes its place in the index list (as an
    // all-files group), so that the indices of the groups after it stay theirs.
    if (!at) allFiles = true;
    while (at) {
      const char* start = at + 2;
      const char* end = strchr(start, ';');
      std::string ext = end ? std::string(start, size_t(end - start)) : std::string(start);
      if (ext == "*") {
        // "*" lifts the restriction only as the first pattern: "*.*;*.png" accepts every file and
        // drops png, while "*.png;*.*" stays limited to png.
        if (first) allFiles = true;
      } else if (!allFiles && !ext.empty()) {
        // Once a group matches, the value is no longer below 1, so a later group with the same
        // extension can't replace it.
        if (defaultGroup && *defaultGroup < 1 && !current.empty() &&
            strcasecmp(ext.c_str(), current.c_str()) == 0) {
          *defaultGroup = g;
        }
        out->types.push_back(ext);
        ++t;
      }
      first = false;
      if (!end) break;
      // Searching for the next "*." instead of reading on right after the semicolon lets "*.jpg;
      // *.png" have a space there.
      at = strstr(end + 1, "*.");
    }
    // Patterns that name no extension at all leave the group unrestricted as well.
    if (t == groupFirst) allFiles = true;
    // Both lists get an entry for unrestricted groups too, so one group number fits groups,
    // typeIndices and typeEnds alike.
    out->typeIndices.push_back(allFiles ? -1 : groupFirst);
    out->typeEnds.push_back(t);
    ++g;
    p = patterns + strlen(patterns) + 1;
  }
  if (defaultGroup) out->defaultGroup = *defaultGroup;
}

LSavePanelFileTypesControl* LSavePanelFileTypesControl::Create(AKFilePanelRequest* panel,
                                                               const LFileTypeGroups& groups,
                                                               int defaultGroup, bool isSavePanel) {
  // A filter of nothing but all-files groups has no types and so gets no control. The request's
  // filters then stay as they were, and callers must expect null.
  if (groups.groups.empty() || groups.types.empty() || groups.typeIndices.empty()) return nullptr;
  auto* control = new LSavePanelFileTypesControl;
  control->panel = panel;
  control->groups = groups;
  control->isSavePanel = isSavePanel;
  const int count = int(groups.groups.size());
  // Clamped to an existing group: with three groups, 0 becomes 1 and 9 becomes 3.
  control->defaultGroup = std::min(std::max(defaultGroup, 1), count);
  control->selectedGroup = control->defaultGroup;
  if (panel) {
    panel->filters.clear();
    for (int g = 1; g <= count; ++g) {
      AKFileFilter filter;
      filter.name = groups.groups[size_t(g - 1)];
      filter.extensions = groups.ExtensionsOfGroup(g);
      // ExtensionsOfGroup returns an empty list for "every file", which the panel's filter spells
      // as "*".
      if (filter.extensions.empty()) filter.extensions.push_back("*");
      panel->filters.push_back(std::move(filter));
    }
  }
  // Taking the same way as a user's choice makes selectedGroup, allowedTypes and the panel's
  // selectedFilter agree from the start.
  control->HandleSelection(control->defaultGroup - 1);
  return control;
}

// An index out of range changes nothing, so the last valid choice stays.
void LSavePanelFileTypesControl::HandleSelection(int index) {
  if (index < 0 || index >= int(groups.groups.size())) return;
  selectedGroup = index + 1;
  allowedTypes = groups.ExtensionsOfGroup(selectedGroup);
  if (panel) panel->selectedFilter = index;
}

bool BrowseForFolder(AKView* parent, std::string& folder, const char* title, const char* prompt,
                     const char* initialFolder) {
  AKFilePanelRequest request;
  request.mode = AKFilePanelRequest::kOpen;
  request.title = title ? title : "";
  request.prompt = prompt && *prompt ? prompt : "Choose";
  request.canChooseFiles = false;
  request.canChooseDirectories = true;
  request.canCreateDirectories = true;
  std::string initial = initialFolder ? initialFolder : "";
  // The first folder that exists wins: initialFolder, then the one in folder, then Documents. A
  // remembered folder that has since been deleted is passed over this way.
  if (IsFolder(initial)) {
    request.directory = initial;
  } else if (IsFolder(folder)) {
    request.directory = folder;
  } else {
    request.directory = GetDocumentsFolder();
  }
  AKFilePanelResult result = RunPanel(request, parent);
  if (!result.accepted || result.paths.empty()) return false;
  folder = result.paths[0];
  return true;
}

bool BrowseForFile(AKView* parent, std::string& path, const char* title, std::string& folder,
                   const char* fileTypeGroups, const char* currentExtension, const char* prompt,
                   int* group) {
  std::vector<std::string> paths;
  if (!OpenPanel(parent, paths, title, folder, fileTypeGroups, currentExtension, prompt, group,
                 false, false)) {
    return false;
  }
  // OpenPanel returns true with at least one path, so the first element exists.
  path = paths[0];
  return true;
}

bool BrowseForFiles(AKView* parent, std::vector<std::string>& paths, const char* title,
                    std::string& folder, const char* fileTypeGroups, const char* currentExtension,
                    const char* prompt, int* group, bool foldersAllowed) {
  std::vector<std::string> chosen;
  if (!OpenPanel(parent, chosen, title, folder, fileTypeGroups, currentExtension, prompt, group,
                 true, foldersAllowed)) {
    return false;
  }
  // The accepted list replaces the caller's paths; nothing is appended to them.
  paths = std::move(chosen);
  return true;
}

bool BrowseForFilesOnly(AKView* parent, std::vector<std::string>& paths, const char* title,
                        std::string& folder, const char* fileTypeGroups,
                        const char* currentExtension, const char* prompt, int* group) {
  return BrowseForFiles(parent, paths, title, folder, fileTypeGroups, currentExtension, prompt,
                        group, false);
}

bool BrowseForSaveFile(AKView* parent, std::string& path, const char* title, std::string& folder,
                       const char* fileTypeGroups, const char* defaultExtension, int* group) {
  // Kept for "Repeat Selection", which must start from what the caller passed, as folder may
  // change below before the panel opens.
  const std::string originalPath = path;
  const std::string originalFolder = folder;
  AKFilePanelRequest request;
  request.mode = AKFilePanelRequest::kSave;
  request.title = title ? title : "";
  // The folder of a given path takes precedence over the remembered one; a bare file name has none
  // and leaves folder alone.
  if (!path.empty() && !FolderOf(path).empty()) folder = FolderOf(path);
  if (IsFolder(folder)) request.directory = folder;
  LFileTypeGroups groups;
  int defaultGroup = 0;
  ParseFileTypeFilter(fileTypeGroups, defaultExtension, &defaultGroup, &groups);
  std::unique_ptr<LSavePanelFileTypesControl> popup(
      LSavePanelFileTypesControl::Create(&request, groups, defaultGroup, true));
  std::string ext = defaultExtension ? defaultExtension : "";
  std::string name = path.empty() ? std::string() : TitleOf(path);
  if (name.empty()) name = "Untitled";
  // The suggested name carries the default extension in place of its own: "/a/photo.jpg" with
  // "png" or ".png" becomes "photo.png". Without a default it is just "photo".
  request.nameFieldValue = ext.empty() ? name : ext[0] == '.' ? name + ext : name + "." + ext;
  AKFilePanelResult result = RunPanel(request, parent);
  if (popup && result.selectedFilter >= 0) popup->HandleSelection(result.selectedFilter);
  // Written before the check for a cancel, unlike in OpenPanel; 0 tells the caller that no group
  // was chosen.
  if (group) *group = popup && result.selectedFilter >= 0 ? popup->GetSelectedGroup() : 0;
  if (!result.accepted || result.paths.empty()) return false;
  const std::string candidate = result.paths[0];
  if (!ext.empty()) {
    const std::string candidateExt = ExtensionOf(candidate);
    // 3 means go ahead, and stays when there is nothing to ask. The message box takes its labels
    // in the order button 1, button 3, button 2, so "Repeat Selection" answers 1, the middle label
    // 3 and "Cancel" 2.
    int answer = 3;
    if (candidateExt.empty()) {
      answer = ShowThreeButtonMessageBox(
          parent,
          "You provided a file without an extension. Would you like to repeat the selection so "
          "you could add one?",
          "Selection Has No File Extension", "Repeat Selection", "Proceed Without An Extension",
          "Cancel");
    } else if (groups.types.size() < 2 && !ContainsDotAware(candidateExt, ext.c_str())) {
      // Asked when the filter lists at most one extension. With two or more, a different extension
      // can be a deliberate choice of format and passes without a question.
      std::string text = "You provided a file with \"" + candidateExt +
                         "\" extension while the default is \"" + ext +
                         "\". Would you like to repeat the selection?";
      std::string use = "Use " + candidateExt;
      answer = ShowThreeButtonMessageBox(parent, text.c_str(),
                                         "Selection Has Different File Extension",
                                         "Repeat Selection", use.c_str(), "Cancel");
    }
    if (answer == 1) {
      // Both values go back first, so the repeated panel opens with the same folder and suggested
      // name as this one. Its result then becomes the result of this call.
      path = originalPath;
      folder = originalFolder;
      return BrowseForSaveFile(parent, path, title, folder, fileTypeGroups, defaultExtension,
                               group);
    }
    // Closing the box without a button also answers 2. path is still untouched here, since it is
    // assigned after the questions.
    if (answer == 2) return false;
  }
  path = candidate;
  folder = FolderOf(candidate);
  return true;
}

bool BrowseForSaveFileNoGroup(AKView* parent, std::string& path, const char* title,
                              std::string& folder, const char* fileTypeGroups,
                              const char* defaultExtension) {
  return BrowseForSaveFile(parent, path, title, folder, fileTypeGroups, defaultExtension, nullptr);
}

// ---- the Trash

std::string GetTrashFolder() { return std::string(g_get_user_data_dir()) + "/Trash"; }

bool MoveFileToTrash(const std::string& path, std::string* error) {
  return AKWorkspace::MoveToTrash(path, error);
}

bool EmptyTrashThroughFinder(AKView* parent) {
  LProgressDialog progress("Emptying Trash");
  progress.Show(parent);
  progress.BeginIndeterminateProgress();
  progress.SetStatusText("Waiting for the Trash folder to be emptied...", 0);
  SetWaitCursor();
  // Stays false when the user cancels before the work starts. Cancelling is not looked at again
  // here once EmptyTrash runs.
  bool ok = false;
  // Files are trashed per volume: every Trash of the user is emptied, not only the home one.
  if (!progress.IsCancelled()) ok = AKWorkspace::EmptyTrash(nullptr);
  // Reached on success, failure and cancel alike, so neither the wait cursor nor the progress
  // window is left behind.
  SetArrowCursor();
  progress.Close();
  return ok;
}
