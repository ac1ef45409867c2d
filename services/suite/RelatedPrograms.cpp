/*
 * Turns a product key or an application name into the one key that desktop entries are named
 * after, then uses that key to count absent programs and to start a present one. The name table is
 * read in both directions: LookupSuiteProductName goes from key to application name and
 * ProductKeyOf goes back, so running one after the other accepts either form and ends at the key.
 * Names are compared exactly, case included, and one without a row passes through unchanged or in
 * lower case instead of failing. Whether a program is present is decided by the suite catalogue's
 * search for its desktop entry.
 */
#include "services/suite/RelatedPrograms.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "base/settings/LSettings.h"
#include "base/system/LLaunch.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "base/strings/LTextUtils.h"
#include "services/suite/SuiteCatalog.h"
#include "base/settings/QVSettingKeys.h"

namespace {

struct ApplicationName {
  const char* key;
  const char* application;
  const char* slug;
  const char* shortId;
};

// Both the key and the application column are searched, and the first match wins, so each must
// stay unique. A product may be left out: its key then doubles as application name, and the
// lower-case name as slug and short id. The slugs here carry no leading plus sign, unlike those of
// kRelatedPrograms and the catalogue.
const ApplicationName kApplicationNames[] = {
    {"Lumetra", "Lumetra", "lumetra", "lum"},
    {"Slidora", "Slidora", "slidora", "sld"},
    {"Drawbrook", "Drawbrook", "drawbrook", "drb"},
    {"Pixmend", "Pixmend", "pixmend", "pxm"},
    {"Sonaveil", "Sonaveil Audio Editor", "sonaveil", "snv"},
    {"Tunebrisk", "Tunebrisk", "tunebrisk", "tnb"},
    {"Wavestrip", "Wavestrip", "wavestrip", "wvs"},
    {"Chordwisp", "Chordwisp", "chordwisp", "chw"},
    {"Beatmoor", "Beatmoor Studio", "beatmoor", "btm"},
    {"Podmesa", "Podmesa", "podmesa", "pdm"},
    {"Mixtarn", "Mixtarn", "mixtarn", "mxt"},
    {"Ringshaper", "Ringshaper", "ringshaper", "rgs"},
    {"Discwren", "Discwren", "discwren", "dsw"},
    {"Ripwell", "Ripwell", "ripwell", "rpw"},
    {"Hushgate", "Hushgate", "hushgate", "hsg"},
    {"Voxtwirl", "Voxtwirl", "voxtwirl", "vxt"},
    {"Scribeleaf", "Scribeleaf Dictation", "scribeleaf", "scl"},
    {"Transquill", "Transquill", "transquill", "trq"},
    {"Vocalith", "Vocalith", "vocalith", "vcl"},
    {"Tallyrook", "Tallyrook Invoices", "tallyrook", "tlr"},
    {"Quillstone", "Quillstone", "quillstone", "qls"},
    {"Rostermint", "Rostermint", "rostermint", "rsm"},
    {"Framelyn", "Framelyn Video Editor", "framelyn", "frl"},
    {"Clipvane", "Clipvane", "clipvane", "clv"},
    {"Screenwick", "Screenwick", "screenwick", "scw"},
    {"Dupefinch", "Dupefinch", "dupefinch", "dpf"},
    {"Zipquay", "Zipquay", "zipquay", "zpq"},
    {"Docuweave", "Docuweave", "docuweave", "dcw"},
    {"Pagelark", "Pagelark", "pagelark", "pgl"},
};

// The text must not be null. The cast keeps bytes above 127 from reaching tolower as negative
// values, for which its behaviour is undefined.
std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out) c = char(tolower(uint8_t(c)));
  return out;
}

// The result points into the static table, so it stays valid and must not be freed.
const ApplicationName* ByApplication(const char* name) {
  for (const ApplicationName& row : kApplicationNames)
    if (strcmp(row.application, name) == 0) return &row;
  return nullptr;
}

// The product key whose desktop entry stands for a key or an application name.
std::string ProductKeyOf(const char* name) {
  if (const ApplicationName* row = ByApplication(name)) return row->key;
  return name;
}

}  // namespace

const RelatedProgram kRelatedPrograms[6] = {
    {"Lumetra Photo Editor", "Lumetra", "+lumetra", "Edit photos and add effects, filters and text.", false},
    {"Clipvane Video Converter", "Clipvane", "+clipvane", "Convert videos between formats and for any device.", false},
    {"Slidora Slideshow Creator", "Slidora", "+slidora", "Make slideshows of your photos with music.", false},
    {"Docuweave Document Converter", "Docuweave", "+docuweave", "Convert documents between common formats.", false},
    {"Tunebrisk Audio Converter", "Tunebrisk", "+tunebrisk", "Convert audio files between formats.", false},
    {"Pagelark PDF Editor", "Pagelark", "pagelark", "Edit, merge and split PDF files.", false},
};

std::string LookupSuiteProductName(const char* key) {
  for (const ApplicationName& row : kApplicationNames)
    if (strcmp(row.key, key) == 0) return row.application;
  return key;
}

std::string LookupSuiteProductSlug(const char* applicationName) {
  const ApplicationName* row = ByApplication(applicationName);
  return row ? row->slug : Lower(applicationName);
}

// Wants the application name, not the key: a key whose application name differs finds no row, and
// its lower-case form comes back instead of the three-letter id.
std::string LookupSuiteProductShortId(const char* applicationName) {
  const ApplicationName* row = ByApplication(applicationName);
  return row ? row->shortId : Lower(applicationName);
}

int CountMissingRelatedPrograms() {
  int missing = 0;
  for (const RelatedProgram& program : kRelatedPrograms) {
    // No row is for administrators only; such a row would count only for them.
    if (program.administratorsOnly) continue;
    // The key goes to the application name and back, so a row may hold either form.
    if (!IsRelatedAppInstalled(ProductKeyOf(LookupSuiteProductName(program.key).c_str()).c_str())) ++missing;
    // Each check searches the data folders, so the loop ends at the fourth miss; a result of 4
    // means at least four.
    if (missing > 3) break;
  }
  return missing;
}

bool HasMissingRelatedPrograms() { return CountMissingRelatedPrograms() > 0; }

int LaunchRelatedApplication(LProgressHandler* handler, const RelatedAppRequest& request) {
  const std::string key = ProductKeyOf(LookupSuiteProductName(request.name).c_str());
  const std::string desktopFile = FindSuiteProductDesktopFile(key.c_str());
  const std::string gio = FindDesktopTool("gio");
  if (desktopFile.empty() || gio.empty()) return 2;
  // Written before the start, once the entry and gio are both found; a start that then fails does
  // not take the mark back.
  SetForeignSetting(request.name, RelatedProgramKeys::kInstalled.section, RelatedProgramKeys::kInstalled.key, "1");
  std::vector<std::string> words = {gio, "launch", desktopFile};
  LCommandLineTokenizer tokenizer(request.arguments ? request.arguments : "");
  while (tokenizer.Next()) words.push_back(tokenizer.token.CStr());
  // These pointers lead into the strings of words, so words must not change from here until the
  // command has been run.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  if (request.wait && handler) {
    handler->SetStatusTextFormatted(0, "Waiting for %s", request.name);
    handler->SetStatusTextFormatted(1, "%s will resume when %s has exited.", "Quorvanta", request.name);
  }
  int exitCode = 0;
  // Without wait no exit code is asked for, exitCode stays 0 and the result alone decides. With
  // wait, a nonzero exit code also gives 2.
  const int result = RunShellCommandWithTimeout(handler, argv.data(), request.wait ? 0xFFFFFFFFu : 0, request.wait ? &exitCode : nullptr);
  return result == 0 && exitCode == 0 ? 0 : 2;
}
