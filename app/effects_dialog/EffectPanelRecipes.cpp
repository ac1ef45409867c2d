/*
 * Turns an effect's index into a recipe: title, ids, reset action and an ordered list of rows
 * whose lambdas read and write EffectsOptions directly. MakeRowPanelRecipe picks a builder, which
 * assembles rows from the small helpers for sliders, numbers, swatches and check boxes, then
 * attaches the predicates that show or enable them. The lambdas capture accessors or member
 * pointers and receive the options object on each call, so a recipe isn't tied to one set of
 * options. Setters return whether the choice changed. The Filter panel and the standalone filter
 * panels edit the same option members, so a change to such a member or its range concerns both.
 */
#include "app/effects_dialog/EffectPanelRecipes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/effects_dialog/EffectsDialogTables.h"
#include "app/effects_dialog/QVPaletteSamples.h"
#include "base/settings/QVFeatures.h"
#include "options/EffectNames.h"
#include "options/EffectsOptions.h"
#include "platform/appkit/AKChoiceControls.h"

namespace {

using EO = EffectsOptions;
// Lets one accessor that returns a non-const reference serve a row's getter as well as its setter.
// Getters receive const options, so they must only read through the reference; an accessor with
// side effects would change options while a panel is merely being displayed.
EO& Mut(const EO& o) { return const_cast<EO&>(o); }

QVSliderIds Shifted(QVSliderIds ids, int by) {
  return {ids.label + by, ids.slider + by, ids.value + by};
}

QVPanelRow LinkRow(int id) {
  QVPanelRow r{QVPanelRow::Link, id};
  return r;
}

QVPanelRow NoteRow(int id, const char* text) {
  QVPanelRow r{QVPanelRow::Note, id};
  r.text = text;
  return r;
}

// The span is the number of rows after this one that belong inside the group, so it has to be kept
// in step with the rows the builder adds next.
QVPanelRow GroupRow(int id, const char* title, int span) {
  QVPanelRow r{QVPanelRow::Group, id};
  r.text = title;
  r.span = span;
  return r;
}

// A new value counts when it differs by more than the precision's epsilon.
bool StoreFloat(float& field, double value) {
  // The typed double is narrowed before comparing. Against a stored 9.9f, a typed 9.9 then differs
  // by 0; compared as a double it would be off by about 3.8e-7, more than FLT_EPSILON, and
  // entering the same number again would count as a change.
  if (std::fabs(float(value) - field) <= FLT_EPSILON) return false;
  field = float(value);
  return true;
}

// The double counterpart of StoreFloat. No narrowing is needed here, because the typed value and
// the field have the same precision.
bool StoreDouble(double& field, double value) {
  if (std::fabs(value - field) <= DBL_EPSILON) return false;
  field = value;
  return true;
}

// A whole number kept within min..max without a word.
QVPanelRow ClampedNumberRow(QVLabelledIds ids, const char* label, int min, int max,
                            std::function<int32_t&(EO&)> field) {
  QVPanelRow r =
      NumberRow(ids, label, min, max, 1, 0, [field](const EO& o) { return double(field(Mut(o))); });
  // Returning null means there is no message to show, and this handler returns null on every path.
  // Unreadable text leaves both the field and the changed flag as they were.
  r.enter = [field, min, max](EO& o, double typed, bool readable, bool& changed) -> const char* {
    if (!readable) return nullptr;
    // Clamping comes before the conversion to int, so a huge typed number can't overflow the int.
    // With the range 2 to 100, a typed 1 becomes 2, 3.9 is cut to 3 and 5000 becomes 100.
    const int value = int(std::clamp(typed, double(min), double(max)));
    changed = value != field(o);
    field(o) = value;
    return nullptr;
  };
  return r;
}

// The member pointer lets one template serve each property struct that has SetDefaults. What a
// reset covers, the enable flag included, is then decided by that struct, whereas builders with a
// reset lambda of their own list the fields one by one.
template <class Props>
std::function<void(EO&)> PropsReset(Props EO::*member) {
  return [member](EO& o) { (o.*member).SetDefaults(); };
}

// One or two strength sliders, the hyperlink and Reset, ids from P.
QVRowPanelRecipe StrengthPanel(int index, double k, std::function<double&(EO&)> strength,
                             std::function<bool&(EO&)> enable, std::function<void(EO&)> reset,
                             std::function<double&(EO&)> brightness = nullptr, int brightMin = 0,
                             int brightMax = 100) {
  // The row is dereferenced without a test, so the index must be one that the dialog's table
  // contains. The title, the collapsed key and the header id come from that row rather than from
  // the id namespaces.
  const DialogEffectRow& t = *GetDialogEffectRow(index);
  const int P = t.headerId;
  QVRowPanelRecipe s{P, t.name, t.collapsedKey, k, enable, {}, reset, 0};
  // Ids are handed out in sequence from the header id P, skipping P + 1 for the "Enable" box. With
  // a brightness slider, brightness takes P + 2 to P + 4, strength P + 5 to P + 7, the link P + 8
  // and Reset P + 9. Without it, strength starts at P + 2, the link is P + 5 and Reset P + 6.
  int id = P + 2;
  if (brightness) {
    s.rows.push_back(
        DoubleSliderRow({id, id + 1, id + 2}, "Brightness:", brightMin, brightMax, brightness));
    id += 3;
  }
  s.rows.push_back(DoubleSliderRow({id, id + 1, id + 2}, "Strength:", 0, 100, strength));
  id += 3;
  s.rows.push_back(LinkRow(id));
  // Reset's id depends on how many sliders came before it, which is why the recipe starts with 0
  // there and gets the real id last.
  s.resetId = id + 1;
  return s;
}

template <class Props>
QVRowPanelRecipe AdjustmentPanel(int index, const char* label, double factor, Props EO::*member) {
  const DialogEffectRow& t = *GetDialogEffectRow(index);
  const int P = t.headerId;
  auto value = [member](EO& o) -> double& { return (o.*member).value; };
  QVRowPanelRecipe s{P, t.name, t.collapsedKey, 7.18, [member](EO& o) -> bool& { return (o.*member).enabled; },
                   {}, [member](EO& o) { (o.*member).SetDefaults(); }, P + 5};
  s.rows.push_back(DoubleSliderRow({P + 2, P + 3, P + 4}, label, -100, 100, value, factor));
  return s;
}

// Flip: bit 0 horizontal, bit 1 vertical.
QVRowPanelRecipe FlipPanel() {
  // There is no enable accessor, since flip 0 already means that nothing is done. Both boxes share
  // the one integer, and Reset clears both bits at once.
  QVRowPanelRecipe s{
      FlipPanelIds::kPanel, "Flip", "Collapsed Flip", 6.9, nullptr, {}, [](EO& o) { o.flip = 0; },
      FlipPanelIds::kReset};
  auto bit = [](int mask) {
    QVPanelRow r{QVPanelRow::Check,
                 mask == 1 ? FlipPanelIds::kHorizontal : FlipPanelIds::kVertical};
    r.text = mask == 1 ? "Horizontal" : "Vertical";
    r.get = [mask](const EO& o) { return (o.flip & mask) ? 1 : 0; };
    r.set = [mask](EO& o, int on) {
      // Only the box's own bit is touched, so the other direction survives. With flip at 3,
      // switching Horizontal off gives 3 & ~1 = 2, which leaves Vertical set.
      const int next = on ? (o.flip | mask) : (o.flip & ~mask);
      if (next == o.flip) return false;
      o.flip = next;
      return true;
    };
    return r;
  };
  s.rows = {bit(1), bit(2)};
  return s;
}

QVRowPanelRecipe RotatePanel() {
  // The feature is read once, while the recipe is built, and decides both the panel's height
  // factor and its rows. A switch of the feature therefore shows only in a recipe made afterwards.
  const bool buttons = IsFeatureOn(Features::kRotateButtons);
  QVRowPanelRecipe s{RotatePanelIds::kPanel,
                     "Rotate",
                     "Collapsed Rotate",
                     buttons ? 6.5 : 5.72,
                     nullptr,
                     {},
                     [](EO& o) { o.rotation = 0; },
                     RotatePanelIds::kReset};
  // Both layouts store through this lambda, so choosing the angle that is already set reports no
  // change. The rotation counts in steps of 45 degrees and the controls move it by multiples of 2:
  // 2 is 90 degrees clockwise, 4 is 180 and 6 is 270.
  auto store = [](EO& o, int next) {
    if (next == o.rotation) return false;
    o.rotation = next;
    return true;
  };
  if (!buttons) {
    QVPanelRow r{QVPanelRow::PullDown, RotatePanelIds::kAngle.control};
    r.labelId = RotatePanelIds::kAngle.label;
    r.text = "Rotate image:";
    r.items = {"No change", "90\xC2\xB0 clockwise", "180\xC2\xB0 clockwise", "270\xC2\xB0 clockwise"};
    // The list has one item for every two steps, so a rotation of 6 selects item 3, "270°
    // clockwise", and choosing item 3 stores 2 * 3 = 6.
    r.get = [](const EO& o) { return o.rotation / 2; };
    // The index is tested first, so a pop-up without a selection (-1) never stores a negative
    // rotation.
    r.set = [store](EO& o, int index) { return index >= 0 && store(o, 2 * index); };
    s.rows.push_back(r);
    return s;
  }
  auto button = [&](int id, const char* text, std::function<int(int)> turn, bool sameLine) {
    QVPanelRow r{QVPanelRow::Button, id};
    r.text = text;
    r.sameLine = sameLine;
    r.set = [store, turn](EO& o, int) { return store(o, turn(o.rotation)); };
    return r;
  };
  // A left turn from 0 has to wrap to 6, because 0 - 2 would be negative and the % used by the
  // other buttons doesn't make a negative number positive in C++. From 6 it goes to 4, then 2,
  // then 0.
  s.rows.push_back(button(
      RotatePanelIds::kLeft, "\xE2\x9F\xB2 90\xC2\xB0", [](int v) { return v == 0 ? 6 : v - 2; },
      false));
  // Half a turn is four steps, wrapped at 8: from 6 it gives (6 + 4) % 8 = 2. Pressed twice, it
  // returns to the angle it started from.
  s.rows.push_back(button(
      RotatePanelIds::kHalfTurn, "180\xC2\xB0", [](int v) { return (v + 4) % 8; }, true));
  // A right turn from 6 gives (6 + 2) % 8 = 0, so four presses come full circle. The two buttons
  // with sameLine set continue the line which the left button starts.
  s.rows.push_back(button(
      RotatePanelIds::kRight, "90\xC2\xB0 \xE2\x9F\xB3", [](int v) { return (v + 2) % 8; }, true));
  return s;
}

// The filter codes in the order the list shows them.
constexpr int kFilterListCodes[] = {12, 10, 3, 0, 6, 9, 2, 13, 5, 11, 8, 1, 7, 4};

// These property structs are the same ones the standalone panels edit, so resetting Filter also
// puts back the values that Amber, Sepia, Vintage and the others show. The chosen filter returns
// to code 0, Black and White.
void ResetFilterPanel(EO& o) {
  o.filterEnabled = false;
  o.filter = 0;
  o.blackAndWhite.SetDefaults();
  o.sepia.SetDefaults();
  o.negative.SetDefaults();
  o.vintage.SetDefaults();
  o.colorBoost.SetDefaults();
  o.sunglow.SetDefaults();
  o.redwood.SetDefaults();
  o.electric.SetDefaults();
  o.aqua.SetDefaults();
  o.orchidLight.SetDefaults();
  o.amber.SetDefaults();
  o.nocturnal.SetDefaults();
  o.oldPhoto.SetDefaults();
}

// The position in this list is itself the value stored in oldPhoto.grayscaleFilter. Reordering the
// names or inserting one in the middle would change what existing settings select, so a new name
// belongs at the end.
const std::vector<const char*> kGrayscaleFilters = {"Default", "Red Filter", "Green Filter", "Blue Filter",
                                                    "Panda", "Santorini", "Smokestack", "Steam", "Tornado"};

// Appends seven rows, the pop-up and six sliders, and uses twenty ids in a row starting at first.
// Filter starts at 1065 and so ends at 1084, right before its link at 1085; the Old Photo panel
// runs from 1195 to 1214, right before 1215. Another slider would run into those links.
void AddOldPhotoRows(std::vector<QVPanelRow>& rows, int first, std::function<bool(const EO&)> shown) {
  QVPanelRow list{QVPanelRow::PullDown, first + 1};
  list.labelId = first;
  list.text = "Grayscale Filter:";
  list.items = kGrayscaleFilters;
  list.get = [](const EO& o) { return o.oldPhoto.grayscaleFilter; };
  list.set = [](EO& o, int index) {
    if (index < 0 || index == o.oldPhoto.grayscaleFilter) return false;
    o.oldPhoto.grayscaleFilter = index;
    return true;
  };
  rows.push_back(list);
  struct S { const char* label; int max; double EffectsOptions::*dummy; };
  const char* labels[] = {"Grayscale Strength:", "Vignette Size:", "Vignette Strength:", "Sepia Strength:",
                          "Dust Strength:", "Bleach Strength:"};
  const int maxima[] = {100, 50, 150, 100, 150, 150};
  // The labels, the maxima and these member pointers are three parallel arrays read with the same
  // index, so an entry has to be added, moved or removed in all three together.
  double QVEffectsOldPhotoProperties::*fields[] = {
      &QVEffectsOldPhotoProperties::grayscaleStrength, &QVEffectsOldPhotoProperties::vignetteSize,
      &QVEffectsOldPhotoProperties::vignetteStrength, &QVEffectsOldPhotoProperties::sepiaStrength,
      &QVEffectsOldPhotoProperties::dustStrength, &QVEffectsOldPhotoProperties::bleachStrength};
  for (int i = 0; i < 6; ++i) {
    auto f = fields[i];
    // The pop-up's label and control take first and first + 1, so sliders begin at first + 2 and
    // use three ids apiece. With first at 1065, Vignette Size (i = 1) gets 1070, 1071 and 1072.
    const int id = first + 2 + 3 * i;
    rows.push_back(DoubleSliderRow({id, id + 1, id + 2}, labels[i], 0, maxima[i],
                                   [f](EO& o) -> double& { return o.oldPhoto.*f; }));
  }
  if (shown) {
    // The last seven rows are exactly those added above. Counting back from the end leaves rows
    // that the caller put in earlier with their own visibility; the 7 must follow if a row is
    // added here.
    for (size_t i = rows.size() - 7; i < rows.size(); ++i) rows[i].shown = shown;
  }
}

// Appends five rows: Bleach and its strength, then Vignette with its size and strength. Bleach
// uses four ids from bleachId and Vignette seven from vignetteId. The Vintage panel passes no
// predicates and relies on the enabled state handed to each row, while Filter passes panelOn to
// replace that state and shown to tie the rows to its filter code.
void AddVintageRows(std::vector<QVPanelRow>& rows, int bleachId, int vignetteId,
                    std::function<bool(const EO&)> shown, std::function<bool(const EO&)> panelOn) {
  // The vector may already hold the caller's rows, so the start is remembered and the later steps
  // address only the five new ones.
  const size_t first = rows.size();
  rows.push_back(CheckRow(bleachId, "Bleach", [](EO& o) -> bool& { return o.vintage.bleachEnabled; }));
  rows.push_back(DoubleSliderRow({bleachId + 1, bleachId + 2, bleachId + 3}, "Strength:", 0, 100,
                                 [](EO& o) -> double& { return o.vintage.bleachStrength; }));
  // A slider needs both its panel and its own box to be on. panelOn is captured by value and may
  // be empty; calling an empty std::function throws, hence the test before the call.
  rows.back().enabled = [panelOn](const EO& o, bool on) { return (panelOn ? panelOn(o) : on) && o.vintage.bleachEnabled; };
  rows.push_back(CheckRow(vignetteId, "Vignette", [](EO& o) -> bool& { return o.vintage.vignetteEnabled; }));
  rows.push_back(DoubleSliderRow({vignetteId + 1, vignetteId + 2, vignetteId + 3}, "Size:", 0, 50,
                                 [](EO& o) -> double& { return o.vintage.vignetteSize; }));
  rows.push_back(DoubleSliderRow({vignetteId + 4, vignetteId + 5, vignetteId + 6}, "Strength:", 0,
                                 100, [](EO& o) -> double& { return o.vintage.vignetteStrength; }));
  // Size and Strength are the last two rows at this point and both depend on the Vignette box.
  // Rows added between them and this loop would shift which ones it reaches.
  for (size_t i = rows.size() - 2; i < rows.size(); ++i)
    rows[i].enabled = [panelOn](const EO& o, bool on) { return (panelOn ? panelOn(o) : on) && o.vintage.vignetteEnabled; };
  if (panelOn) {
    // Offsets 0 and 2 are the two check boxes. They follow the panel alone and not their own flag,
    // as a box that was off could otherwise never be ticked again.
    rows[first].enabled = rows[first + 2].enabled = [panelOn](const EO& o, bool) { return panelOn(o); };
  }
  if (shown) {
    for (size_t i = first; i < rows.size(); ++i) rows[i].shown = shown;
  }
}

// One panel holds the rows of all filters, and each row is shown only while its own filter is
// selected. Unlike the standalone panels it is switched by filterEnabled, although the sliders
// edit the same values. The rows need not follow the list's order, since visibility goes by code
// and not by position.
QVRowPanelRecipe FilterPanel() {
  QVRowPanelRecipe s{FilterPanelIds::kPanel,
                     "Filter",
                     "Collapsed Filter",
                     15.88,
                     [](EO& o) -> bool& { return o.filterEnabled; },
                     {},
                     ResetFilterPanel,
                     FilterPanelIds::kReset,
                     true};
  // Makes a visibility predicate for one filter code. The code is captured by value because the
  // predicate is called long after the builder has returned.
  auto code = [](int c) { return [c](const EO& o) { return o.filter == c; }; };
  auto filterOn = [](const EO& o) { return o.filterEnabled; };
  QVPanelRow list{QVPanelRow::PullDown, FilterPanelIds::kFilter.control};
  list.labelId = FilterPanelIds::kFilter.label;
  list.text = "Filter:";
  // The names are alphabetical and must stay in step with kFilterListCodes, which gives the code
  // for each position: "Amber" at 0 stands for code 12 and "Vintage" at 13 for code 4.
  list.items = {"Amber", "Aqua", "Auto Levels", "Black and White", "Color Boost", "Electric", "Negative",
                "Nocturnal", "Old Photo", "Orchid Light", "Redwood", "Sepia", "Sunglow", "Vintage"};
  // The option stores a code, so the position has to be searched for. Code 0 is found at position
  // 3, "Black and White". A code that isn't in the table gives -1, no selection.
  list.get = [](const EO& o) {
    for (int i = 0; i < 14; ++i)
      if (kFilterListCodes[i] == o.filter) return i;
    return -1;
  };
  list.set = [](EO& o, int index) {
    // The range is tested before the table is read, so an index of -1 or 14 can't reach outside
    // the array. Choosing the filter already in use counts as no change.
    if (index < 0 || index >= 14 || kFilterListCodes[index] == o.filter) return false;
    o.filter = kFilterListCodes[index];
    return true;
  };
  s.rows.push_back(list);
  // Rows in the order of the filter codes, each shown for its own code.
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kBlackAndWhiteStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.blackAndWhite.strength; }));
  s.rows.back().shown = code(0);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kSepiaStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.sepia.strength; }));
  s.rows.back().shown = code(1);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kNegativeStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.negative.strength; }));
  s.rows.back().shown = code(2);
  // The Vintage rows get filterOn here because the sliders must combine it with their own boxes.
  // The general loop further down skips rows that already have an enabled predicate, so it
  // couldn't add this afterwards.
  AddVintageRows(s.rows, FilterPanelIds::kVintageBleach, FilterPanelIds::kVintageVignette, code(4),
                 filterOn);
  AddOldPhotoRows(s.rows, FilterPanelIds::kOldPhoto, code(5));
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kColorBoostBrightness, "Brightness:", 40, 75,
                                   [](EO& o) -> double& { return o.colorBoost.brightness; }));
  s.rows.back().shown = code(6);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kColorBoostStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.colorBoost.strength; }));
  s.rows.back().shown = code(6);
  std::function<double&(EO&)> singles[] = {
      [](EO& o) -> double& { return o.sunglow.strength; }, [](EO& o) -> double& { return o.redwood.strength; },
      [](EO& o) -> double& { return o.electric.strength; }, [](EO& o) -> double& { return o.aqua.strength; },
      [](EO& o) -> double& { return o.orchidLight.strength; }};
  // The array order, the ids and the codes advance together. For k = 3, Aqua, the ids are 1038 + 9
  // = 1047 to 1049 and the code is 7 + 3 = 10. The last one, Orchid Light, ends at 1052, just
  // before Amber's 1053.
  for (int k = 0; k < 5; ++k) {
    s.rows.push_back(DoubleSliderRow(Shifted(FilterPanelIds::kFirstSingleStrength, 3 * k),
                                     "Strength:", 0, 100, singles[k]));
    s.rows.back().shown = code(7 + k);
  }
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kAmberBrightness, "Brightness:", 0, 100,
                                   [](EO& o) -> double& { return o.amber.brightness; }));
  s.rows.back().shown = code(12);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kAmberStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.amber.strength; }));
  s.rows.back().shown = code(12);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kNocturnalBrightness, "Brightness:", 0, 100,
                                   [](EO& o) -> double& { return o.nocturnal.brightness; }));
  s.rows.back().shown = code(13);
  s.rows.push_back(DoubleSliderRow(FilterPanelIds::kNocturnalStrength, "Strength:", 0, 100,
                                   [](EO& o) -> double& { return o.nocturnal.strength; }));
  s.rows.back().shown = code(13);
  // Every row follows "Enable Filter" whatever "Wara" says.
  for (QVPanelRow& row : s.rows) {
    // Only empty predicates are filled in, which keeps the finer conditions of the Vintage rows
    // intact.
    if (!row.enabled) row.enabled = [](const EO& o, bool) { return o.filterEnabled; };
  }
  // Added after the loop so that the link doesn't get the "Enable Filter" condition, and without a
  // shown predicate so that it appears for each filter.
  s.rows.push_back(LinkRow(FilterPanelIds::kLink));
  return s;
}

// The standalone form of the Vintage rows. It edits the same o.vintage values as the Filter panel
// but is switched by vintage.enabled. Neither predicate is passed, so the rows stay visible and go
// by the enabled state they are given.
QVRowPanelRecipe VintagePanel() {
  QVRowPanelRecipe s{VintagePanelIds::kPanel,
                     "Vintage",
                     "Collapsed PanelVintage",
                     17.18,
                     [](EO& o) -> bool& { return o.vintage.enabled; },
                     {},
                     PropsReset(&EO::vintage),
                     VintagePanelIds::kReset};
  AddVintageRows(s.rows, VintagePanelIds::kBleach, VintagePanelIds::kVignette, nullptr, nullptr);
  s.rows.push_back(LinkRow(VintagePanelIds::kLink));
  return s;
}

// Uses the rows that Filter shows for code 5, here with ids from 1195. Passing null as shown
// leaves all of them visible.
QVRowPanelRecipe OldPhotoPanel() {
  QVRowPanelRecipe s{OldPhotoPanelIds::kPanel,
                     "Old Photo",
                     "Collapsed PanelOld Photo",
                     23.18,
                     [](EO& o) -> bool& { return o.oldPhoto.enabled; },
                     {},
                     PropsReset(&EO::oldPhoto),
                     OldPhotoPanelIds::kReset};
  AddOldPhotoRows(s.rows, OldPhotoPanelIds::kRows, nullptr);
  s.rows.push_back(LinkRow(OldPhotoPanelIds::kLink));
  return s;
}

QVRowPanelRecipe BrickPanel() {
  QVRowPanelRecipe s{BrickPanelIds::kPanel,
                     "Brick",
                     "Collapsed Brick",
                     13.68,
                     [](EO& o) -> bool& { return o.brickEnabled; },
                     {},
                     [](EO& o) {
                       o.brickCount = 82;
                       o.brickPadding = 0.15f;
                       o.brickShape = false;
                       o.brickEnabled = false;
                     },
                     BrickPanelIds::kReset};
  // The two radio buttons show one bool, and each is on when the field equals its own shape. Only
  // the first opens a new group, which makes the second its alternative.
  auto shape = [](int id, bool hexagonal) {
    QVPanelRow r{QVPanelRow::Radio, id};
    r.text = hexagonal ? "Hexagonal brick" : "Rectangular brick";
    r.newGroup = !hexagonal;
    r.get = [hexagonal](const EO& o) { return o.brickShape == hexagonal ? 1 : 0; };
    r.set = [hexagonal](EO& o, int on) {
      // Choosing one radio button may also report the other as switched off. That call is ignored,
      // because only a switch to on names the shape to store.
      if (!on || o.brickShape == hexagonal) return false;
      o.brickShape = hexagonal;
      return true;
    };
    return r;
  };
  s.rows.push_back(shape(BrickPanelIds::kRectangular, false));
  s.rows.push_back(shape(BrickPanelIds::kHexagonal, true));
  // The slider runs against the stored count, so a larger size means fewer bricks. The position is
  // 102 - count: the default of 82 shows as 20, position 2 stores 100 bricks and position 100
  // stores 2. Base 102 is the sum of the range's ends, which keeps both directions within 2 to
  // 100.
  s.rows.push_back(IntSliderRow(
      BrickPanelIds::kSize, "Size", 2, 100, [](EO& o) -> int32_t& { return o.brickCount; }, 102,
      -1));
  // The field is a float fraction while the slider counts whole percent, so this row is written
  // out by hand: position 15 stores 0.15. A change is judged by the percent shown and not by
  // comparing the floats.
  QVPanelRow spacing{QVPanelRow::Slider, BrickPanelIds::kSpacing.slider};
  spacing.labelId = BrickPanelIds::kSpacing.label;
  spacing.valueId = BrickPanelIds::kSpacing.value;
  spacing.text = "Spacing";
  spacing.min = 0;
  spacing.max = 15;
  spacing.get = [](const EO& o) { return int(o.brickPadding * 100); };
  spacing.set = [](EO& o, int pos) {
    const bool changed = int(o.brickPadding * 100) != pos;
    o.brickPadding = float(pos) / 100.0f;
    return changed;
  };
  s.rows.push_back(spacing);
  return s;
}

QVRowPanelRecipe BorderPanel() {
  QVRowPanelRecipe s{BorderPanelIds::kPanel,
                     "Border",
                     "Collapsed Border",
                     27.08,
                     [](EO& o) -> bool& { return o.borderEnabled; },
                     {},
                     [](EO& o) {
                       o.borderWidth = 75;
                       o.borderColor = 0;
                       o.innerBorderEnabled = false;
                       o.innerBorderWidth = 75;
                       o.innerBorderColor = 0x0FFFFF;
                       o.roundedCorners = false;
                       o.roundedCornersSize = 75;
                       o.borderShadow = false;
                       o.borderEnabled = false;
                     },
                     BorderPanelIds::kReset};
  s.rows.push_back(IntSliderRow(BorderPanelIds::kWidth, "Narrow", 0, 150,
                                [](EO& o) -> int32_t& { return o.borderWidth; }));
  s.rows.back().endText = "Wide";
  s.rows.push_back(
      SwatchRow(BorderPanelIds::kColour, [](EO& o) -> int32_t& { return o.borderColor; }));
  // The span of 3 takes in the check box, the slider and the swatch that follow. "Rounded Corners"
  // below has 2, which leaves "Display Shadow" outside the group.
  s.rows.push_back(GroupRow(BorderPanelIds::kInnerGroup, "Inner Border", 3));
  s.rows.push_back(CheckRow(BorderPanelIds::kInnerEnable, "Enable Inner Border",
                            [](EO& o) -> bool& { return o.innerBorderEnabled; }));
  s.rows.push_back(IntSliderRow(BorderPanelIds::kInnerWidth, "Narrow", 0, 150,
                                [](EO& o) -> int32_t& { return o.innerBorderWidth; }));
  s.rows.back().endText = "Wide";
  // The width needs both the panel and the inner border's own box to be on. The box itself has no
  // such condition, so it can still be ticked while the inner border is off.
  s.rows.back().enabled = [](const EO& o, bool on) { return on && o.innerBorderEnabled; };
  s.rows.push_back(SwatchRow(BorderPanelIds::kInnerColour,
                             [](EO& o) -> int32_t& { return o.innerBorderColor; }));
  s.rows.back().enabled = [](const EO& o, bool on) { return on && o.innerBorderEnabled; };
  s.rows.push_back(GroupRow(BorderPanelIds::kCornersGroup, "Rounded Corners", 2));
  s.rows.push_back(CheckRow(BorderPanelIds::kCornersEnable, "Enable Rounded Corners",
                            [](EO& o) -> bool& { return o.roundedCorners; }));
  s.rows.push_back(IntSliderRow(BorderPanelIds::kCornerSize, "Sharp", 0, 100,
                                [](EO& o) -> int32_t& { return o.roundedCornersSize; }));
  s.rows.back().endText = "Round";
  s.rows.back().enabled = [](const EO& o, bool on) { return on && o.roundedCorners; };
  s.rows.push_back(CheckRow(BorderPanelIds::kShadow, "Display Shadow",
                            [](EO& o) -> bool& { return o.borderShadow; }));
  return s;
}

const std::vector<const char*> kCartoonPalettes = {"Colorful", "Autumn", "Savanna", "Steel", "Warm And Cool",
                                                   "Portrait", "Vintage", "Icy", "Pastel", "Summer"};

// Graphic Novel and Poster share one flag, cartoonPosterEnabled, and each style has an input of
// its own: the palette for the first, the number of colours for the second. Only the input of the
// chosen style is enabled, while the sliders at the end apply to both.
QVRowPanelRecipe CartoonPanel() {
  QVRowPanelRecipe s{CartoonPanelIds::kPanel,
                     "Cartoon",
                     "Collapsed Cartoon",
                     22.68,
                     [](EO& o) -> bool& { return o.cartoonEnabled; },
                     {},
                     [](EO& o) {
                       o.cartoonPalette = "Colorful";
                       o.cartoonPosterColors = 100;
                       o.cartoonPosterEnabled = true;
                       o.cartoonSaturation = 0;
                       o.cartoonEdgeStrength = 50;
                       o.cartoonDetail = 50;
                       o.cartoonEnabled = false;
                     },
                     CartoonPanelIds::kReset};
  s.rows.push_back(
      NoteRow(CartoonPanelIds::kSlowNote, "This tool may take a while to generate a preview."));
  // Ignores the state passed in, so the note about slow previews stays enabled even while the
  // effect is off.
  s.rows.back().enabled = [](const EO&, bool) { return true; };
  // Both buttons work on the same bool with opposite values, and a call that switches one off is
  // ignored. Graphic Novel is added first and so opens the group, with the palette row standing
  // between it and Poster.
  auto style = [](int id, bool poster) {
    QVPanelRow r{QVPanelRow::Radio, id};
    r.text = poster ? "Poster" : "Graphic Novel";
    r.newGroup = !poster;
    r.get = [poster](const EO& o) { return o.cartoonPosterEnabled == poster ? 1 : 0; };
    r.set = [poster](EO& o, int on) {
      if (!on || o.cartoonPosterEnabled == poster) return false;
      o.cartoonPosterEnabled = poster;
      return true;
    };
    return r;
  };
  s.rows.push_back(style(CartoonPanelIds::kGraphicNovel, false));
  QVPanelRow palette{QVPanelRow::PullDown, CartoonPanelIds::kPalette.control};
  palette.labelId = CartoonPanelIds::kPalette.label;
  palette.text = "Color Palette:";
  palette.items = kCartoonPalettes;
  // The options keep the palette's name, not its position, so the name is searched for each time.
  // "Steel" gives 3, and a name that isn't in the list gives -1, no selection. Renaming an entry
  // here would leave stored settings without a match.
  palette.get = [](const EO& o) {
    for (size_t i = 0; i < kCartoonPalettes.size(); ++i)
      if (std::strcmp(kCartoonPalettes[i], o.cartoonPalette.CStr()) == 0) return int(i);
    return -1;
  };
  palette.set = [](EO& o, int index) {
    // Checked before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= int(kCartoonPalettes.size())) return false;
    if (std::strcmp(kCartoonPalettes[size_t(index)], o.cartoonPalette.CStr()) == 0) return false;
    o.cartoonPalette = kCartoonPalettes[size_t(index)];
    return true;
  };
  palette.enabled = [](const EO& o, bool on) { return on && !o.cartoonPosterEnabled; };
  // Each palette's item shows its first colours.
  palette.decorate = [](QVEffectSettingsPanel& panel, int id) {
    auto* list = dynamic_cast<AKPopUpButton*>(panel.FindControl(id));
    // The cast gives null when the id has no control or the control isn't a pop-up. The samples
    // are only decoration, so the list then simply keeps its plain names.
    if (!list) return;
    const int w = panel.CW(2.33) * 5, h = panel.CH(0.5);
    // Bounded by the menu's real length and by the ten palettes, since the item's position doubles
    // as the palette index for the sample. The backing scale factor is passed along so that the
    // sample can suit the display's pixel density.
    for (int i = 0; i < list->GetNumberOfItems() && i < 10; ++i) {
      AKRef<AKImage> sample = MakePaletteSampleImage(i, w, h, panel.GetBackingScaleFactor());
      if (AKMenuItem* item = list->GetItemAtIndex(i)) item->SetImage(sample.Get());
    }
  };
  s.rows.push_back(palette);
  s.rows.push_back(style(CartoonPanelIds::kPoster, true));
  // Choosing "Poster" takes the count as typed, even when it was not yet entered.
  s.rows.back().numberId = CartoonPanelIds::kColours.control;
  // The typed number is clamped before it is cut to an int, so 1 becomes 2 and 250 becomes 100.
  // The result is true only when the count changes, as with the setters.
  s.rows.back().takeNumber = [](EO& o, double typed) {
    const int value = int(std::clamp(typed, 2.0, 100.0));
    if (value == o.cartoonPosterColors) return false;
    o.cartoonPosterColors = value;
    return true;
  };
  s.rows.push_back(NumberRow(CartoonPanelIds::kColours, "Colors:", 2, 100, 1, 0,
                             [](const EO& o) { return double(o.cartoonPosterColors); }));
  s.rows.back().narrow = true;
  // The first number out of range is only told; the next one stores its clamped value.
  auto errorShown = std::make_shared<bool>(false);
  // A lambda's captured copies are const, so the flag lives behind a shared_ptr where the handler
  // can still write it. Copies of the handler share the same flag, while each newly built recipe
  // starts with a fresh one.
  s.rows.back().enter = [errorShown](EO& o, double typed, bool readable, bool& changed) -> const char* {
    if (!*errorShown && (!readable || typed < 2 || typed > 100)) {
      *errorShown = true;
      return "Enter a number between 2 and 100";
    }
    // Reached with a valid number, or with a bad one after the message has been given. Suppose the
    // count is 50 and 1 is typed twice: the first try returns the message and keeps 50, the second
    // clamps to 2 and stores it. Unreadable text falls back to the current count and so changes
    // nothing.
    const int value = readable ? int(std::clamp(typed, 2.0, 100.0)) : o.cartoonPosterColors;
    if (value == o.cartoonPosterColors) return nullptr;
    o.cartoonPosterColors = value;
    *errorShown = false;
    changed = true;
    return nullptr;
  };
  s.rows.back().enabled = [](const EO& o, bool on) { return on && o.cartoonPosterEnabled; };
  s.rows.push_back(IntSliderRow(CartoonPanelIds::kSaturation, "Saturation:", -50, 50,
                                [](EO& o) -> int32_t& { return o.cartoonSaturation; }));
  s.rows.push_back(IntSliderRow(CartoonPanelIds::kEdgeStrength, "Edge Strength:", 0, 100,
                                [](EO& o) -> int32_t& { return o.cartoonEdgeStrength; }));
  s.rows.push_back(IntSliderRow(CartoonPanelIds::kDetail, "Detail:", 0, 100,
                                [](EO& o) -> int32_t& { return o.cartoonDetail; }));
  return s;
}

// The simple and the advanced settings are stored side by side, and sharpenSimpleEnabled decides
// which set of rows is enabled. Switching between them therefore loses no values. All rows stay
// visible here, while Unblur hides its sharpen rows when the AI mode is chosen.
QVRowPanelRecipe SharpenPanel() {
  QVRowPanelRecipe s{SharpenPanelIds::kPanel,
                     "Sharpen",
                     "Collapsed Sharpen",
                     15.88,
                     [](EO& o) -> bool& { return o.sharpenEnabled; },
                     {},
                     [](EO& o) {
                       o.sharpenSimpleEnabled = true;
                       o.sharpenSimpleAmount = 50;
                       o.sharpenAdvancedAmount = 1.0f;
                       o.sharpenAdvancedRadius = 5.0f;
                       o.sharpenAdvancedNoiseSuppress = 5;
                       o.sharpenEnabled = false;
                     },
                     SharpenPanelIds::kReset};
  // These two predicates are exact opposites while the panel is on and both false while it is off,
  // so the simple and the advanced inputs are never enabled together.
  auto simple = [](const EO& o, bool on) { return on && o.sharpenSimpleEnabled; };
  auto advanced = [](const EO& o, bool on) { return on && !o.sharpenSimpleEnabled; };
  s.rows.push_back(IntSliderRow(SharpenPanelIds::kAmount, "Amount:", 0, 100,
                                [](EO& o) -> int32_t& { return o.sharpenSimpleAmount; }));
  s.rows.back().enabled = simple;
  // The final true inverts the box, since the field says "simple" and the label says "advanced".
  // Ticking it stores false in sharpenSimpleEnabled, which enables the three number rows below.
  s.rows.push_back(CheckRow(
      SharpenPanelIds::kAdvanced, "Use Advanced Settings",
      [](EO& o) -> bool& { return o.sharpenSimpleEnabled; }, true));
  s.rows.push_back(NumberRow(SharpenPanelIds::kAdvancedAmount, "Amount:", 0.1, 10.0, 0.1, 1,
                             [](const EO& o) { return double(o.sharpenAdvancedAmount); }));
  s.rows.back().enter = [](EO& o, double typed, bool readable, bool& changed) -> const char* {
    // Both ends are refused with a message and the old amount stays, unlike the noise suppression,
    // which is pulled into its range. The numbers here repeat the limits given to NumberRow and
    // its text, so all three must change together.
    if (!readable || typed < 0.1 || typed > 10.0) return "Enter value from 0.1 to 10.0 inclusive";
    changed = StoreFloat(o.sharpenAdvancedAmount, typed);
    return nullptr;
  };
  s.rows.back().enabled = advanced;
  s.rows.push_back(NumberRow(SharpenPanelIds::kRadius, "Radius:", 0.5, 3600, 0.1, 1,
                             [](const EO& o) { return double(o.sharpenAdvancedRadius); }));
  s.rows.back().enter = [](EO& o, double typed, bool readable, bool& changed) -> const char* {
    // Only the lower end is refused. A radius over the maximum is accepted and cut without a
    // message, so 5000 stores 3600, while 0.4 returns the message and stores nothing.
    if (!readable || typed < 0.5) return "Please input a valid number.";
    changed = StoreFloat(o.sharpenAdvancedRadius, std::min(typed, 3600.0));
    return nullptr;
  };
  s.rows.back().enabled = advanced;
  s.rows.push_back(
      ClampedNumberRow(SharpenPanelIds::kNoiseSuppression, "Noise Suppression:", 2, 100,
                       [](EO& o) -> int32_t& { return o.sharpenAdvancedNoiseSuppress; }));
  s.rows.back().enabled = advanced;
  return s;
}

// One flag, unblur.deblurEnabled, chooses between the AI mode and the sharpen mode, and the rows
// of the other mode are hidden rather than greyed. Within sharpen mode a second flag,
// sharpenSimpleEnabled, works as in the Sharpen panel. These sharpen values belong to o.unblur,
// separate from those of the Sharpen effect.
QVRowPanelRecipe UnblurPanel() {
  QVRowPanelRecipe s{UnblurPanelIds::kPanel,
                     "Unblur",
                     "Collapsed PanelUnblur",
                     14.18,
                     [](EO& o) -> bool& { return o.unblur.enabled; },
                     {},
                     PropsReset(&EO::unblur),
                     UnblurPanelIds::kReset,
                     true};
  auto mode = [](int id, bool ai) {
    QVPanelRow r{QVPanelRow::Radio, id};
    r.text = ai ? "Use Quorvanta's proprietary deblur (AI)" : "Use the Sharpen Effects (Fast)";
    // The AI button is added first, so it is the one that opens the radio group.
    r.newGroup = ai;
    r.get = [ai](const EO& o) { return o.unblur.deblurEnabled == ai ? 1 : 0; };
    r.set = [ai](EO& o, int on) {
      if (!on || o.unblur.deblurEnabled == ai) return false;
      o.unblur.deblurEnabled = ai;
      return true;
    };
    return r;
  };
  // The two visibility predicates are opposites of one flag, so exactly one mode's rows are on
  // view. Each mode-specific row below needs one of them; a row left without would show in both
  // modes.
  auto aiShown = [](const EO& o) { return o.unblur.deblurEnabled; };
  auto sharpenShown = [](const EO& o) { return !o.unblur.deblurEnabled; };
  auto advanced = [](const EO& o, bool on) { return on && !o.unblur.sharpenSimpleEnabled; };
  s.rows.push_back(mode(UnblurPanelIds::kNetwork, true));
  s.rows.push_back(mode(UnblurPanelIds::kSharpen, false));
  s.rows.push_back(
      NoteRow(UnblurPanelIds::kSlowNote, "This tool may take a while to generate a preview."));
  s.rows.back().shown = aiShown;
  s.rows.push_back(IntSliderRow(UnblurPanelIds::kDeblurAmount, "Extra Smooth", 0, 100,
                                [](EO& o) -> int32_t& { return o.unblur.deblurAmount; }));
  s.rows.back().endText = "Extra Sharpen";
  s.rows.back().shown = aiShown;
  s.rows.push_back(IntSliderRow(UnblurPanelIds::kSharpenAmount, "Amount:", 0, 100,
                                [](EO& o) -> int32_t& { return o.unblur.sharpenSimpleAmount; }));
  s.rows.back().shown = sharpenShown;
  s.rows.back().enabled = [](const EO& o, bool on) { return on && o.unblur.sharpenSimpleEnabled; };
  // Inverted as in the Sharpen panel: a ticked box means that sharpenSimpleEnabled is false. It
  // has no enabled condition on that flag, otherwise the user couldn't switch back.
  s.rows.push_back(CheckRow(
      UnblurPanelIds::kAdvanced, "Use Advanced Settings",
      [](EO& o) -> bool& { return o.unblur.sharpenSimpleEnabled; }, true));
  s.rows.back().shown = sharpenShown;
  s.rows.push_back(NumberRow(UnblurPanelIds::kAdvancedAmount, "Amount:", 0.1, 10.0, 0.1, 1,
                             [](const EO& o) { return o.unblur.sharpenAmount; }));
  s.rows.back().enter = [](EO& o, double typed, bool readable, bool& changed) -> const char* {
    if (!readable || typed < 0.1 || typed > 10.0) return "Enter value from 0.1 to 10.0 inclusive";
    // The amount and the radius are doubles in this struct, so they go through StoreDouble and
    // need no conversion in their getters.
    changed = StoreDouble(o.unblur.sharpenAmount, typed);
    return nullptr;
  };
  s.rows.back().shown = sharpenShown;
  s.rows.back().enabled = advanced;
  // The radius is kept within its range without a word.
  s.rows.push_back(NumberRow(UnblurPanelIds::kRadius, "Radius:", 0.1, 10.0, 0.1, 1,
                             [](const EO& o) { return o.unblur.sharpenRadius; }));
  s.rows.back().enter = [](EO& o, double typed, bool readable, bool& changed) -> const char* {
    // A typed 0 is stored as 0.1 and 25 as 10.0. With unreadable text nothing is stored and the
    // changed flag stays as the caller passed it.
    if (readable) changed = StoreDouble(o.unblur.sharpenRadius, std::clamp(typed, 0.1, 10.0));
    return nullptr;
  };
  s.rows.back().shown = sharpenShown;
  s.rows.back().enabled = advanced;
  // The range here is 1 to 10, not the 2 to 100 of the Sharpen panel, even though the label is the
  // same.
  s.rows.push_back(
      ClampedNumberRow(UnblurPanelIds::kNoiseSuppression, "Noise Suppression:", 1, 10,
                       [](EO& o) -> int32_t& { return o.unblur.sharpenNoiseSuppress; }));
  s.rows.back().shown = sharpenShown;
  s.rows.back().enabled = advanced;
  return s;
}

// Builds the three panels whose double sliders all use a factor of 1: the field holds the slider's
// own number, so a vignette strength of 200 is stored as 200.0 and not as a fraction. The result
// for any other index is an empty recipe, which the caller avoids by passing just these three.
QVRowPanelRecipe FirstFamilyPanel(int index, bool autoFixNaming) {
  switch (index) {
    case DlgOilPaint: {
      QVRowPanelRecipe s{OilPaintPanelIds::kPanel,
                         "Oil Paint",
                         "Collapsed OilPaint",
                         8.68,
                         [](EO& o) -> bool& { return o.oilPaintEnabled; },
                         {},
                         [](EO& o) {
                           o.oilPaintBrush = 0;
                           o.oilPaintPastel = false;
                           o.oilPaintEnabled = false;
                         },
                         OilPaintPanelIds::kReset};
      s.rows.push_back(DoubleSliderRow(
          OilPaintPanelIds::kBrushSize, "Brush Size (px):", 0, 25,
          [](EO& o) -> double& { return o.oilPaintBrush; }, 1));
      s.rows.push_back(CheckRow(OilPaintPanelIds::kPastel, "Use pastel colors",
                                [](EO& o) -> bool& { return o.oilPaintPastel; }));
      return s;
    }
    case DlgVignette: {
      QVRowPanelRecipe s{VignettePanelIds::kPanel,
                         "Vignette",
                         "Collapsed Vignette",
                         11.68,
                         [](EO& o) -> bool& { return o.vignetteEnabled; },
                         {},
                         [](EO& o) {
                           o.vignetteSize = 25;
                           o.vignetteStrength = 100;
                           o.vignetteColor = 0;
                           o.vignetteEnabled = false;
                         },
                         VignettePanelIds::kReset};
      s.rows.push_back(DoubleSliderRow(
          VignettePanelIds::kSize, "Size:", 0, 50, [](EO& o) -> double& { return o.vignetteSize; },
          1));
      s.rows.push_back(DoubleSliderRow(
          VignettePanelIds::kStrength, "Strength:", 0, 200,
          [](EO& o) -> double& { return o.vignetteStrength; }, 1));
      s.rows.push_back(
          SwatchRow(VignettePanelIds::kColour, [](EO& o) -> int32_t& { return o.vignetteColor; }));
      return s;
    }
    case DlgAutoFix: {
      // The visible title depends on autoFixNaming, while the key for the collapsed state is
      // fixed. A panel folded under one title is therefore looked up by the same key under the
      // other.
      QVRowPanelRecipe s{AutoFixPanelIds::kPanel,
                         AutoFixEffectNameFor(autoFixNaming),
                         "Collapsed AutoFix",
                         7.68,
                         [](EO& o) -> bool& { return o.autoFixEnabled; },
                         {},
                         [](EO& o) {
                           o.autoFixAmount = 100;
                           o.autoFixEnabled = false;
                         },
                         AutoFixPanelIds::kReset};
      s.rows.push_back(DoubleSliderRow(
          AutoFixPanelIds::kAmount, "Amount:", 0, 100,
          [](EO& o) -> double& { return o.autoFixAmount; }, 1));
      return s;
    }
    default:
      return {};
  }
}

}  // namespace

// Maps whole slider positions to a double field scaled by the factor, which must not be 0 because
// the setter divides by it. With a factor of 100, position 50 stores 0.5, and reading 0.5 gives 50
// back.
QVPanelRow DoubleSliderRow(QVSliderIds ids, const char* label, int min, int max,
                           std::function<double&(EO&)> field, double factor) {
  QVPanelRow r{QVPanelRow::Slider, ids.slider};
  r.labelId = ids.label;
  r.valueId = ids.value;
  r.text = label;
  r.min = min;
  r.max = max;
  // The conversion to int cuts toward zero, so a stored value between two positions shows as the
  // one nearer to zero: at a factor of 1, both 7.9 and 7.0 show as 7.
  r.get = [field, factor](const EO& o) { return int(field(Mut(o)) * factor); };
  r.set = [field, factor](EO& o, int pos) {
    const double v = pos / factor;
    // The comparison is made on the stored scale, so moving to the position in force reports no
    // change, while a field lying between two positions does get the exact value of the chosen
    // one.
    if (std::fabs(v - field(o)) <= DBL_EPSILON) return false;
    field(o) = v;
    return true;
  };
  return r;
}

// The float form of DoubleSliderRow. The division is done in float and compared with FLT_EPSILON,
// since float fields can't hold the finer differences that DBL_EPSILON tests for.
QVPanelRow FloatSliderRow(QVSliderIds ids, const char* label, int min, int max,
                          std::function<float&(EO&)> field, float factor) {
  QVPanelRow r{QVPanelRow::Slider, ids.slider};
  r.labelId = ids.label;
  r.valueId = ids.value;
  r.text = label;
  r.min = min;
  r.max = max;
  r.get = [field, factor](const EO& o) { return int(field(Mut(o)) * factor); };
  r.set = [field, factor](EO& o, int pos) {
    const float v = float(pos) / factor;
    if (std::fabs(v - field(o)) <= FLT_EPSILON) return false;
    field(o) = v;
    return true;
  };
  return r;
}

// For integer fields, with an optional shift and direction. The sign has to be 1 or -1: only then
// does the setter's (pos - base) * sign undo the getter's base + sign * field. With base 102 and
// sign -1, a field of 82 shows as 20, and position 20 gives (20 - 102) * -1 = 82 again.
QVPanelRow IntSliderRow(QVSliderIds ids, const char* label, int min, int max,
                        std::function<int32_t&(EO&)> field, int base, int sign) {
  QVPanelRow r{QVPanelRow::Slider, ids.slider};
  r.labelId = ids.label;
  r.valueId = ids.value;
  r.text = label;
  r.min = min;
  r.max = max;
  r.get = [field, base, sign](const EO& o) { return base + sign * field(Mut(o)); };
  r.set = [field, base, sign](EO& o, int pos) {
    const int v = (pos - base) * sign;
    if (v == field(o)) return false;
    field(o) = v;
    return true;
  };
  return r;
}

// Covers only how the number is displayed and its limits and step. Checking and storing what is
// typed is left to the enter handler, which each user of this row sets afterwards, because fields
// differ in whether a number out of range is refused or clamped.
QVPanelRow NumberRow(QVLabelledIds ids, const char* label, double min, double max, double step,
                     int decimals, std::function<double(const EO&)> shown) {
  QVPanelRow r{QVPanelRow::Number, ids.control};
  r.labelId = ids.label;
  r.text = label;
  r.numberMin = min;
  r.numberMax = max;
  r.step = step;
  r.decimals = decimals;
  r.number = std::move(shown);
  return r;
}

// The colour passes through as a plain integer in both directions, so the control and the option
// must use the same channel order.
QVPanelRow SwatchRow(QVLabelledIds ids, std::function<int32_t&(EO&)> field) {
  QVPanelRow r{QVPanelRow::Swatch, ids.control};
  r.labelId = ids.label;
  r.text = "Color:";
  r.get = [field](const EO& o) { return field(Mut(o)); };
  r.set = [field](EO& o, int value) {
    if (field(o) == value) return false;
    field(o) = value;
    return true;
  };
  return r;
}

// With inverted set, the box shows the opposite of the field. Comparing with != does the flip: a
// field of true with inverted true gives 0, unticked, and ticking it computes true != true, which
// stores false.
QVPanelRow CheckRow(int id, const char* text, std::function<bool&(EO&)> field, bool inverted) {
  QVPanelRow r{QVPanelRow::Check, id};
  r.text = text;
  r.get = [field, inverted](const EO& o) { return field(Mut(o)) != inverted ? 1 : 0; };
  r.set = [field, inverted](EO& o, int on) {
    const bool v = (on != 0) != inverted;
    if (v == field(o)) return false;
    field(o) = v;
    return true;
  };
  return r;
}

// Returns false and leaves out untouched for an index without a row recipe; the factory builds its
// special panels before it asks here. The three kinds of builder differ in where ids come from:
// StrengthPanel and AdjustmentPanel derive them from the table's header id, the others take them
// from their namespaces.
bool MakeRowPanelRecipe(int index, bool autoFixNaming, QVRowPanelRecipe& out) {
  using E = EO;
  switch (index) {
    case DlgAmber:
      out = StrengthPanel(index, 11.4, [](E& o) -> double& { return o.amber.strength; },
                          [](E& o) -> bool& { return o.amber.enabled; }, PropsReset(&E::amber),
                          [](E& o) -> double& { return o.amber.brightness; });
      return true;
    case DlgNocturnal:
      out = StrengthPanel(index, 11.4, [](E& o) -> double& { return o.nocturnal.strength; },
                          [](E& o) -> bool& { return o.nocturnal.enabled; }, PropsReset(&E::nocturnal),
                          [](E& o) -> double& { return o.nocturnal.brightness; });
      return true;
    case DlgColorBoost:
      // The same layout as Amber and Nocturnal, but brightness is limited to 40 to 75 instead of 0
      // to 100. The Filter panel repeats these limits for the same field, so both places must
      // agree.
      out = StrengthPanel(index, 11.4, [](E& o) -> double& { return o.colorBoost.strength; },
                          [](E& o) -> bool& { return o.colorBoost.enabled; }, PropsReset(&E::colorBoost),
                          [](E& o) -> double& { return o.colorBoost.brightness; }, 40, 75);
      return true;
// A macro is used because the member name has to appear in two accessors and a member pointer for
// structs of different types. Each use makes a complete case with its own return, so it can stand
// in the switch without a break.
#define QV_STRENGTH(dlg, member)                                                                   \
  case dlg:                                                                                        \
    out = StrengthPanel(index, 8.88, [](E& o) -> double& { return o.member.strength; },            \
                        [](E& o) -> bool& { return o.member.enabled; }, PropsReset(&E::member));   \
    return true;
      QV_STRENGTH(DlgBlackAndWhite, blackAndWhite)
      QV_STRENGTH(DlgSepia, sepia)
      QV_STRENGTH(DlgNegative, negative)
      QV_STRENGTH(DlgSunglow, sunglow)
      QV_STRENGTH(DlgRedwood, redwood)
      QV_STRENGTH(DlgElectric, electric)
      QV_STRENGTH(DlgAqua, aqua)
      QV_STRENGTH(DlgOrchidLight, orchidLight)
#undef QV_STRENGTH
    case DlgAutoLevels: {
      out = QVRowPanelRecipe{AutoLevelsPanelIds::kPanel,
                             "Auto Levels",
                             "Collapsed PanelAuto Levels",
                             6.48,
                             [](E& o) -> bool& { return o.autoLevels.enabled; },
                             {},
                             PropsReset(&E::autoLevels),
                             AutoLevelsPanelIds::kReset};
      out.rows.push_back(
          NoteRow(AutoLevelsPanelIds::kNote, "There are no properties for this effect."));
      // The feature is asked inside the predicate, so each evaluation sees its current state. When
      // it is off the note is hidden and only the link remains.
      out.rows.back().shown = [](const E&) {
        return IsFeatureOn(Features::kEnableStateKeptOnReset);
      };
      out.rows.push_back(LinkRow(AutoLevelsPanelIds::kLink));
      return true;
    }
    case DlgPixelate:
      out = QVRowPanelRecipe{PixelatePanelIds::kPanel,
                             "Pixelate",
                             "Collapsed PanelPixelate",
                             7.18,
                             [](E& o) -> bool& { return o.pixelate.enabled; },
                             {},
                             [](E& o) { o.pixelate.SetDefaults(); },
                             PixelatePanelIds::kReset};
      out.rows.push_back(IntSliderRow(PixelatePanelIds::kStrength, "Strength:", 0, 100,
                                      [](E& o) -> int32_t& { return o.pixelate.blockSize; }));
      return true;
    case DlgNoiseReduction:
      out = QVRowPanelRecipe{NoiseReductionPanelIds::kPanel,
                             "Noise Reduction",
                             "Collapsed PanelNoise Reduction",
                             9.88,
                             [](E& o) -> bool& { return o.noiseReduction.enabled; },
                             {},
                             [](E& o) {
                               o.noiseReduction.enabled = false;
                               o.noiseReduction.noiseStrength = 0.5f;
                               o.noiseReduction.smoothing = 0.5f;
                             },
                             NoiseReductionPanelIds::kReset};
      out.rows.push_back(
          FloatSliderRow(NoiseReductionPanelIds::kAmount, "Amount:", 0, 100,
                         [](E& o) -> float& { return o.noiseReduction.noiseStrength; }));
      out.rows.push_back(FloatSliderRow(NoiseReductionPanelIds::kSmoothing, "Smoothing:", 0, 100,
                                        [](E& o) -> float& { return o.noiseReduction.smoothing; }));
      return true;
    // In these three a factor of 100 makes the slider's ends store -1.0 and 1.0.
    case DlgBrightness:
      out = AdjustmentPanel(index, "Brightness", 100, &E::brightness);
      return true;
    case DlgContrast:
      out = AdjustmentPanel(index, "Contrast:", 100, &E::contrast);
      return true;
    case DlgExposure:
      out = AdjustmentPanel(index, "Exposure:", 100, &E::exposure);
      return true;
    case DlgTemperature: {
      // A factor of 200 halves the stored range compared with the other adjustments: position 100
      // stores 0.5. The label text is "Cool" because it marks the left end and not the value.
      out = AdjustmentPanel(index, "Cool", 200, &E::temperature);
      // The slider is the first control; its ends carry "Cool" and "Warm".
      QVPanelRow& row = out.rows.back();
      // AdjustmentPanel gave the slider the middle id of its three, but in this panel the slider
      // comes before its label. The ids are therefore replaced with 1313 for the slider, 1314 for
      // the label and 1315 for the value, while the panel and Reset keep theirs.
      row.id = TemperaturePanelIds::kTemperature.slider;
      row.labelId = TemperaturePanelIds::kTemperature.label;
      row.valueId = TemperaturePanelIds::kTemperature.value;
      row.endText = "Warm";
      return true;
    }
    case DlgSaturation: {
      out = QVRowPanelRecipe{SaturationPanelIds::kPanel,
                             "Saturation",
                             "Collapsed Saturation",
                             9.48,
                             [](E& o) -> bool& { return o.saturation.enabled; },
                             {},
                             [](E& o) { o.saturation.SetDefaults(); },
                             SaturationPanelIds::kReset};
      out.rows.push_back(DoubleSliderRow(SaturationPanelIds::kSaturation, "Saturation:", -100, 100,
                                         [](E& o) -> double& { return o.saturation.value; }));
      out.rows.push_back(
          CheckRow(SaturationPanelIds::kPreventOversaturation, "Prevent Oversaturation",
                   [](E& o) -> bool& { return o.saturation.preventOversaturation; }));
      return true;
    }
    case DlgFilter:
      out = FilterPanel();
      return true;
    case DlgVintage:
      out = VintagePanel();
      return true;
    case DlgOldPhoto:
      out = OldPhotoPanel();
      return true;
    case DlgBrick:
      out = BrickPanel();
      return true;
    case DlgBorder:
      out = BorderPanel();
      return true;
    case DlgCartoon:
      out = CartoonPanel();
      return true;
    case DlgSharpen:
      out = SharpenPanel();
      return true;
    case DlgUnblur:
      out = UnblurPanel();
      return true;
    case DlgFlip:
      out = FlipPanel();
      return true;
    case DlgRotate:
      out = RotatePanel();
      return true;
    // These three cases must match those in FirstFamilyPanel. An index added only here would get
    // the empty recipe together with a return of true.
    case DlgOilPaint:
    case DlgVignette:
    case DlgAutoFix:
      out = FirstFamilyPanel(index, autoFixNaming);
      return true;
    default:
      return false;
  }
}
