/*
 * Holds the fixed tables of products and tasks and derives from them the categories, the sorted
 * product lists and a random choice of tasks. A list starts from the task rows of one category;
 * each row is resolved to its product, checked for an installed desktop entry and merged into that
 * product's entry, which is placed in display order. List entries point into the static tables, so
 * they own neither products nor tasks. The same desktop entry search serves the installed check
 * and the launch. The rest builds web addresses and keeps usage counts in the settings, which are
 * the only state that outlives a call.
 */
#include "services/suite/SuiteCatalog.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/network/LUrl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/system/LLaunch.h"
#include "base/threads/LShellCommand.h"
#include "services/help/HelpLinks.h"

namespace {

constexpr char kSearchSite[] = "search.ostrelsoftware.example";

// Null gives an empty string. The cast keeps bytes above 127 from reaching tolower as negative
// values, which it does not accept.
std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = char(tolower(uint8_t(c)));
  return out;
}

// Encodes byte by byte until the result would exceed limit, which counts encoded characters, not
// input bytes. With limit 258 and 257 characters written, a three-character escape would make 260,
// so the text ends at 257 and whatever follows is left out too.
std::string Encoded(const std::string& text, size_t limit) {
  LStringLongTemplate<char> encoded;
  std::string out;
  for (unsigned char c : text) {
    // The append adds to what the buffer holds, so without clearing it earlier characters would be
    // written again.
    encoded.Clear();
    AppendUrlEncodedChar(&encoded, c);
    // An escape that does not fit whole is dropped.
    if (out.size() + encoded.Length() > limit) break;
    out += encoded.CStr();
  }
  return out;
}


}  // namespace

// The key joins the tables: task rows name it, and in lower case it forms the desktop file name,
// so a changed key must be changed in kSuiteTasks as well. Keys must differ in more than case,
// because the search returns the first match. The number is the popularity; 0 means unranked, not
// least popular. A slug with a leading plus sign has its page on the main site, the others on the
// support site.
const SuiteProduct kSuiteProducts[] = {
    {"Quorvanta", "Quorvanta Image Converter", "quorvantasetup", "+quorvanta", 60,
     "Convert images between formats, resize, rotate and add effects to whole folders at once."},
    {"Lumetra", "Lumetra Photo Editor", "lumetrasetup", "+lumetra", 90,
     "Edit digital photos and other images, with effects, filters and retouching tools."},
    {"Slidora", "Slidora Slideshow Creator", "slidorasetup", "+slidora", 70,
     "Make slideshows of your photos with music, transitions and captions."},
    {"Drawbrook", "Drawbrook Graphic Design", "drawbrooksetup", "drawbrook", 0,
     "Draw, paint and design logos, posters and cards."},
    {"Pixmend", "Pixmend Photo Restorer", "pixmendsetup", "pixmend", 0,
     "Repair scratches, fading and tears of old scanned photos."},
    {"Sonaveil", "Sonaveil Audio Editor", "sonaveilsetup", "+sonaveil", 100,
     "Record, edit and add effects to music, voice and other audio."},
    {"Tunebrisk", "Tunebrisk Audio Converter", "tunebrisksetup", "+tunebrisk", 80,
     "Convert audio files between formats and extract sound from video."},
    {"Wavestrip", "Wavestrip Sound Recorder", "wavestripsetup", "wavestrip", 0,
     "Record sound from a microphone or any other input, with automatic level control."},
    {"Chordwisp", "Chordwisp Music Notation", "chordwispsetup", "chordwisp", 0,
     "Write, play and print music scores."},
    {"Beatmoor", "Beatmoor Multitrack Studio", "beatmoorsetup", "beatmoor", 20,
     "Record and mix music on many tracks."},
    {"Podmesa", "Podmesa Podcast Maker", "podmesasetup", "podmesa", 0,
     "Record, edit and publish podcast episodes."},
    {"Mixtarn", "Mixtarn DJ Mixer", "mixtarnsetup", "mixtarn", 0,
     "Mix music live with two decks, effects and automatic beat matching."},
    {"Ringshaper", "Ringshaper Ringtone Maker", "ringshapersetup", "ringshaper", 0,
     "Cut any song into a ringtone for your phone."},
    {"Discwren", "Discwren Disc Burner", "discwrensetup", "discwren", 0,
     "Burn audio and data discs."},
    {"Ripwell", "Ripwell CD Ripper", "ripwellsetup", "ripwell", 10,
     "Copy the tracks of audio CDs into audio files."},
    {"Hushgate", "Hushgate Noise Remover", "hushgatesetup", "hushgate", 0,
     "Remove hiss, hum and background noise from recordings."},
    {"Voxtwirl", "Voxtwirl Voice Changer", "voxtwirlsetup", "voxtwirl", 0,
     "Change your voice live or in recordings."},
    {"Tagloom", "Tagloom Music Tagger", "tagloomsetup", "tagloom", 0,
     "Edit the tags of music files and keep a music library in order."},
    {"Scribeleaf", "Scribeleaf Dictation Transcriber", "scribeleafsetup", "+scribeleaf", 40,
     "Play dictation recordings with foot-pedal control while you type them."},
    {"Transquill", "Transquill Interview Transcriber", "transquillsetup", "transquill", 0,
     "Transcribe interviews and meetings with speaker labels."},
    {"Vocalith", "Vocalith Dictation Writer", "vocalithsetup", "vocalith", 0,
     "Dictate text by voice into any document."},
    {"Notefern", "Notefern Voice Notes", "notefernsetup", "notefern", 0,
     "Record voice notes and keep them sorted."},
    {"Tallyrook", "Tallyrook Invoice Manager", "tallyrooksetup", "tallyrook", 30,
     "Create invoices, quotes and statements, and track payments."},
    {"Quillstone", "Quillstone Word Processor", "quillstonesetup", "quillstone", 0,
     "Write letters, reports and other documents."},
    {"Rostermint", "Rostermint Time Tracker", "rostermintsetup", "rostermint", 0,
     "Track hours worked and plan staff rosters."},
    {"Framelyn", "Framelyn Video Editor", "framelynsetup", "+framelyn", 85,
     "Cut, join and add effects, titles and music to videos."},
    {"Clipvane", "Clipvane Video Converter", "clipvanesetup", "+clipvane", 75,
     "Convert and compress videos for any device."},
    {"Screenwick", "Screenwick Screen Recorder", "screenwicksetup", "screenwick", 0,
     "Record the screen with sound for tutorials and demonstrations."},
    {"Reelmoth", "Reelmoth Movie Maker", "reelmothsetup", "reelmoth", 0,
     "Make movies from clips, photos and music."},
    {"Dupefinch", "Dupefinch Duplicate Finder", "dupefinchsetup", "dupefinch", 0,
     "Find and remove duplicate files."},
    {"Zipquay", "Zipquay File Archiver", "zipquaysetup", "zipquay", 0,
     "Compress files into archives and extract them."},
    {"Backhaven", "Backhaven Backup", "backhavensetup", "backhaven", 0,
     "Back up files and folders on a schedule."},
    {"Docuweave", "Docuweave Document Converter", "docuweavesetup", "+docuweave", 50,
     "Convert documents between word-processor, text and PDF formats."},
    {"Pagelark", "Pagelark PDF Editor", "pagelarksetup", "pagelark", 0,
     "Edit, merge, split and convert PDF files."},
};
const int kSuiteProductCount = int(sizeof kSuiteProducts / sizeof kSuiteProducts[0]);

// Row order matters. Categories appear in the order of their first rows, and a product's tasks in
// the order of theirs. The rows of one product need not be adjacent: the last audio row joins the
// product that opens that category, as its third task. A row whose key has no product is skipped
// silently.
const SuiteTask kSuiteTasks[] = {
    {"Popular", "Lumetra", "Edit photos and add effects"},
    {"Popular", "Framelyn", "Edit videos"},
    {"Popular", "Sonaveil", "Edit audio files"},
    {"Popular", "Tunebrisk", "Convert audio file formats"},
    {"Popular", "Clipvane", "Convert video file formats"},
    {"Popular", "Scribeleaf", "Type dictation recordings"},
    {"Popular", "Slidora", "Make photo slideshows"},
    {"Popular", "Docuweave", "Convert documents"},
    {"Popular", "Tallyrook", "Create invoices"},
    {"Popular", "Ripwell", "Rip audio CDs"},
    {"Audio", "Sonaveil", "Edit audio files"},
    {"Audio", "Sonaveil", "Add effects to audio"},
    {"Audio", "Tunebrisk", "Convert audio file formats"},
    {"Audio", "Tunebrisk", "Extract audio from video"},
    {"Audio", "Wavestrip", "Record sound"},
    {"Audio", "Wavestrip", "Record from a microphone"},
    {"Audio", "Chordwisp", "Write music notation"},
    {"Audio", "Chordwisp", "Transcribe music by ear"},
    {"Audio", "Beatmoor", "Mix multitrack recordings"},
    {"Audio", "Beatmoor", "Record music"},
    {"Audio", "Podmesa", "Make podcasts"},
    {"Audio", "Mixtarn", "Mix music as a DJ"},
    {"Audio", "Ringshaper", "Make ringtones"},
    {"Audio", "Discwren", "Burn audio CDs"},
    {"Audio", "Discwren", "Burn MP3 discs"},
    {"Audio", "Ripwell", "Rip audio CDs"},
    {"Audio", "Hushgate", "Remove noise from recordings"},
    {"Audio", "Voxtwirl", "Change your voice"},
    {"Audio", "Tagloom", "Edit music tags"},
    {"Audio", "Tagloom", "Organise a music library"},
    {"Audio", "Sonaveil", "Restore old recordings"},
    {"Dictation", "Scribeleaf", "Type dictation recordings"},
    {"Dictation", "Scribeleaf", "Manage dictation files"},
    {"Dictation", "Transquill", "Transcribe interviews"},
    {"Dictation", "Vocalith", "Dictate text by voice"},
    {"Dictation", "Notefern", "Record voice notes"},
    {"Business", "Tallyrook", "Create invoices"},
    {"Business", "Tallyrook", "Track payments"},
    {"Business", "Quillstone", "Write documents"},
    {"Business", "Rostermint", "Track work hours"},
    {"Business", "Rostermint", "Plan staff rosters"},
    {"Video", "Framelyn", "Edit videos"},
    {"Video", "Clipvane", "Convert video file formats"},
    {"Video", "Screenwick", "Record the screen"},
    {"Video", "Reelmoth", "Make movies from clips"},
    {"Video", "Clipvane", "Compress videos"},
    {"Graphics", "Lumetra", "Edit photos and add effects"},
    {"Graphics", "Quorvanta", "Convert image file formats"},
    {"Graphics", "Slidora", "Make photo slideshows"},
    {"Graphics", "Drawbrook", "Draw and paint"},
    {"Graphics", "Pixmend", "Restore old photos"},
    {"Graphics", "Lumetra", "Retouch portraits"},
    {"Graphics", "Drawbrook", "Design logos"},
    {"Utilities", "Dupefinch", "Find duplicate files"},
    {"Utilities", "Zipquay", "Compress files into archives"},
    {"Utilities", "Backhaven", "Back up files"},
    {"Utilities", "Zipquay", "Extract archives"},
    {"Converters", "Quorvanta", "Convert image file formats"},
    {"Converters", "Docuweave", "Convert documents"},
    {"Converters", "Tunebrisk", "Convert audio file formats"},
    {"Converters", "Clipvane", "Convert video file formats"},
    {"Converters", "Pagelark", "Edit and convert PDF files"},
};
const int kSuiteTaskCount = int(sizeof kSuiteTasks / sizeof kSuiteTasks[0]);

// Ignores case. A null key matches nothing and gives null, as does an unknown one. The result
// points into kSuiteProducts, so two results can be compared by address.
const SuiteProduct* FindSuiteProduct(const char* key) {
  for (const SuiteProduct& p : kSuiteProducts)
    if (key && strcasecmp(p.key, key) == 0) return &p;
  return nullptr;
}

// Compares without case, as the list builders do, so spellings that differ only in case share one
// category, shown as its first row writes it.
std::vector<std::string> SuiteCategories() {
  std::vector<std::string> out;
  for (const SuiteTask& t : kSuiteTasks) {
    const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& c) { return strcasecmp(c.c_str(), t.category) == 0; });
    if (!known) out.push_back(t.category);
  }
  return out;
}

// Missing products come first, then ranked before unranked, then higher popularity, then name. A
// missing product of popularity 0 thus precedes an installed one of 100. Two ranked products with
// the same number compare equal in both directions, and AddSuiteTaskRow then keeps the order in
// which they were added.
bool SuiteProductComesBefore(const SuiteListEntry& a, const SuiteListEntry& b) {
  if (a.installed != b.installed) return !a.installed;
  const int pa = a.product->popularity, pb = b.product->popularity;
  // Without this step 0 against 10 would be decided by name, while 10 against 0 would be decided
  // by number, and both could claim to come first.
  if ((pa != 0) != (pb != 0)) return pa != 0;
  if (pa != 0) return pa > pb;
  return strcasecmp(a.product->fullName, b.product->fullName) < 0;
}

// Adds one task to a list that is already sorted and keeps it sorted. The list stores the address
// of t, so t must be a row of the static table or something else that outlives the list.
void AddSuiteTaskRow(std::vector<SuiteListEntry>& list, const SuiteTask& t, bool standalone) {
  const SuiteProduct* product = FindSuiteProduct(t.productKey);
  if (!product) return;
  // The program's own product is offered only when the launcher runs by itself.
  if (strcmp(product->key, "Quorvanta") == 0 && !standalone) return;
  // Comparing addresses is enough, since each product comes from the one static table.
  auto found = std::find_if(list.begin(), list.end(), [&](const SuiteListEntry& e) { return e.product == product; });
  if (found == list.end()) {
    SuiteListEntry entry;
    entry.product = product;
    // Looked up once per product and list, when its first task arrives; later tasks of that
    // product reuse the answer and need no further search of the folders.
    entry.installed = IsRelatedAppInstalled(product->key);
    // After the entries it compares equal to.
    auto at = std::find_if(list.begin(), list.end(), [&](const SuiteListEntry& e) { return SuiteProductComesBefore(entry, e); });
    // The insertion invalidates the old iterator, so found must take the returned one before the
    // task is appended below.
    found = list.insert(at, entry);
  }
  found->tasks.push_back(&t);
}

// The category must not be null; one that matches no row gives an empty list.
std::vector<SuiteListEntry> BuildSuiteList(const char* category, bool standalone) {
  std::vector<SuiteListEntry> list;
  for (const SuiteTask& t : kSuiteTasks)
    if (strcasecmp(t.category, category) == 0) AddSuiteTaskRow(list, t, standalone);
  return list;
}

// Draws up to three different rows of the category and groups them by product. The caller supplies
// random, which must keep producing varied values, because a repeated index is drawn again until
// enough different ones are found.
std::vector<SuiteListEntry> PickFeaturedTasks(const char* category, bool standalone, int (*random)()) {
  std::vector<const SuiteTask*> rows;
  for (const SuiteTask& t : kSuiteTasks)
    if (strcasecmp(t.category, category) == 0) rows.push_back(&t);
  std::vector<size_t> taken;
  const size_t n = rows.size();
  // With no rows the bound is 0 and the loop never starts, which also keeps the remainder below
  // from dividing by zero.
  while (taken.size() < std::min<size_t>(3, n)) {
    // The conversion to unsigned comes before the remainder, so a negative number still gives a
    // valid index: with 32 bits, -1 becomes 4294967295, and for 5 rows the index is 0.
    const size_t index = size_t(unsigned(random())) % n;
    if (std::find(taken.begin(), taken.end(), index) == taken.end()) taken.push_back(index);
  }
  std::vector<SuiteListEntry> list;
  // The products end up in display order whatever the draw, which only orders the tasks within a
  // product. If the program's own row was drawn and standalone is false, that row is dropped
  // without a replacement, so fewer than three tasks come back.
  for (size_t index : taken) AddSuiteTaskRow(list, *rows[index], standalone);
  return list;
}

// Searches the data folders of the XDG base directory rules, the user's own before the shared
// ones, so a user's entry wins over a system entry of the same name. An empty result means not
// installed.
std::string FindSuiteProductDesktopFile(const char* key) {
  const std::string name = "ostrel-" + Lower(key) + ".desktop";
  std::vector<std::string> folders;
  const char* dataHome = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  // An empty variable counts as unset. With neither variable usable only the shared folders are
  // searched.
  if (dataHome && dataHome[0]) folders.push_back(dataHome);
  else if (home && home[0]) folders.push_back(std::string(home) + "/.local/share");
  const char* dataDirs = getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && dataDirs[0] ? dataDirs : "/usr/local/share:/usr/share";
  // Splits at colons and skips empty parts. For "/a::/b" the end is 2, then 3 with nothing
  // between, then 6, since a failed find is cut to the size; start becomes 7 and the loop ends.
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) folders.push_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    const std::string path = folder + "/applications/" + name;
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts, while a folder or a
    // dangling link does not.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return "";
}

// Nothing is cached, so a program installed or removed in the meantime is noticed at the next
// call.
bool IsRelatedAppInstalled(const char* key) { return !FindSuiteProductDesktopFile(key).empty(); }

// Starts the product without waiting, without arguments and without progress display. Unlike
// LaunchRelatedApplication it writes no mark into the other program's settings. False covers a
// missing entry, a missing gio and a command that could not be run.
bool LaunchSuiteProduct(const char* key) {
  const std::string desktopFile = FindSuiteProductDesktopFile(key);
  const std::string gio = FindDesktopTool("gio");
  if (desktopFile.empty() || gio.empty()) return false;
  const char* const argv[] = {gio.c_str(), "launch", desktopFile.c_str(), nullptr};
  return RunShellCommandWithTimeout(nullptr, argv, 0, nullptr) == 0;
}

std::string SuiteProductPageUrl(const SuiteProduct& product) {
  const bool main = product.slug[0] == '+';
  // Adding 1 to the slug pointer steps over the plus sign, which picks the site but is no part of
  // the path: "+abc" becomes "abc" on the main site.
  return std::string("https://") + (main ? kMakerMainSite : kMakerSupportSite) + "/" + (product.slug + (main ? 1 : 0)) +
         "/index.html?ref=ostrelsuite";
}

// Keywords of blanks alone give an empty string instead of an address, so the caller must check
// for that. Otherwise the outer blanks are cut and inner ones kept: in "  cut video " first is 2
// and last is 10, which leaves 9 characters.
std::string SuiteSearchUrl(const std::string& keywords, const std::string& email) {
  const size_t first = keywords.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = keywords.find_last_not_of(" \t\r\n");
  std::string url = std::string("https://") + kSearchSite + "/cgi-bin/search.exe?q=" +
                    Encoded(keywords.substr(first, last - first + 1), 258) + "&site=" + kMakerSupportSite;
  if (!email.empty()) url += "&email=" + Encoded(email, 8193);
  return url;
}

std::string SuiteNewsletterUrl(const std::string& email) {
  std::string url = std::string("https://") + kMakerMainSite + "/software/newsletter.html";
  // The question mark is written in both cases, so the query is already open when AppendRefData
  // adds its part.
  url += email.empty() ? "?" : "?email=" + Encoded(email, 8193);
  AppendRefData(url);
  return url;
}

std::string SuiteDiscountsUrl(const std::string& email) {
  std::string url = std::string("https://") + kMakerSecureSite + "/cgi-bin/register.exe";
  // Must come first: the email below is joined with an ampersand, and nothing here writes the
  // question mark that opens the query.
  AppendProductQuery(url);
  if (!email.empty()) url += "&email=" + Encoded(email, 8193);
  AppendInstallSVar(url);
  AppendOsClass(url);
  AppendRefData(url);
  return url;
}

std::string SuiteSoftwareListUrl() { return std::string("https://") + kMakerMainSite + "/software/index.html"; }

const char* SuiteMakerSite() { return "https://www.ostrelsoftware.example"; }

// Counts a use twice over: in a total for installed or missing products, and in a record for this
// exact combination of key, tab and task. The same product used from another tab therefore gets a
// record of its own. None of the three strings may be null.
void RecordSuiteLinkUse(const char* key, const char* tab, const char* task, bool installed) {
  CountSetting(installed ? SuiteUsageKeys::kLinksRunInstalled : SuiteUsageKeys::kLinksToInstall);
  using namespace SuiteUsageKeys;
  std::string item;
  // item carries the position: each call continues from the record the previous one wrote there.
  while (NextSettingRecord(kLinksSection, item, &item)) {
    if (ReadSetting(kLinkKey, item) == key && ReadSetting(kLinkTab, item) == tab && ReadSetting(kLinkTask, item) == task) {
      WriteSetting(kLinkCount, item, ReadSetting(kLinkCount, item) + 1);
      return;
    }
  }
  // Takes the lowest free number, so gaps are filled: with 1, 2 and 4 stored the new record
  // becomes 3. If no number up to 99999 can be used, only the total above has counted this use.
  for (int n = 1; n < 100000; ++n) {
    item = std::to_string(n);
    if (SettingIsStored(kLinkKey, item)) continue;
    // The key is written first because its presence is what marks a number as taken. If that write
    // fails, the next number is tried and the other fields are left alone.
    if (!WriteSetting(kLinkKey, item, std::string(key))) continue;
    WriteSetting(kLinkTab, item, std::string(tab));
    WriteSetting(kLinkTask, item, std::string(task));
    WriteSetting(kLinkCount, item, 1);
    return;
  }
}

void CountSuiteLauncherOpening(bool withParent) { CountSetting(withParent ? SuiteUsageKeys::kOpenedFromProgram : SuiteUsageKeys::kOpenedAlone); }

// Adds to the stored total, so pass the length of one opening, not a running sum.
void AddSuiteLauncherSeconds(int seconds) {
  WriteSetting(SuiteUsageKeys::kSecondsOpen, ReadSetting(SuiteUsageKeys::kSecondsOpen) + seconds);
}
