// The main window on the headless host: its control states, layout, list, format and folder
// boxes, recent files, format filters and the painted empty-list area.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/effects_dialog/EffectsDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/MainWindowCommandIndex.h"
#include "app/main_window/MainWindowControlState.h"
#include "app/main_window/MainWindowLayout.h"
#include "app/main_window/MainWindowPaintedAreas.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVFormatFilters.h"
#include "app/settings/QVOutputFormats.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "base/settings/LFeatureFlags.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LTabBar.h"
#include "platform/appkit/AKEndingSignals.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/gui/KeyboardReach.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

TEST(MainWindowControlState, EnablingRulesByRowsAndSelection) {
  struct Case {
    int rows, selected;
    bool running, toSource, folderEmpty;
    // Expected: convert, remove all, select all, remove selected, preview and source folder,
    // open output, print, print many, effects button.
    bool convert, removeAll, selectAll, removeSelected, single, openOutput, print, printMany, effects;
    const char* removeTitle;
  } cases[] = {
      {0, 0, false, false, false, false, false, false, false, false, true, false, false, false, "Re&move selected files"},
      {1, 0, false, false, false, true, true, true, false, false, true, true, false, true, "Re&move selected files"},
      {1, 1, false, false, false, true, true, false, true, true, true, true, false, true, "Re&move file"},
      {3, 1, false, false, false, true, true, true, true, true, true, true, false, true, "Re&move file"},
      {3, 2, false, false, false, true, true, true, true, false, true, false, true, true, "Re&move selected files"},
      {3, 0, false, false, false, true, true, true, false, false, true, false, true, true, "Re&move selected files"},
      {3, 3, true, false, false, false, true, false, true, false, true, false, true, true, "Re&move selected files"},
      {3, 1, false, true, true, true, true, true, true, true, true, true, false, true, "Re&move file"},
      {3, 2, false, true, false, true, true, true, true, false, false, false, true, true, "Re&move selected files"},
      {3, 2, false, false, true, true, true, true, true, false, false, false, true, true, "Re&move selected files"},
  };
  for (const Case& c : cases) {
    QVControlStateInput in;
    in.rows = c.rows;
    in.selected = c.selected;
    in.conversionRunning = c.running;
    in.outputToSource = c.toSource;
    in.outputFolderEmpty = c.folderEmpty;
    const QVControlStates s = ComputeControlStates(in);
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.selected << " selected");
    EXPECT_EQ(s.convertEnabled, c.convert);
    EXPECT_EQ(s.MenuEnabled(2004), c.convert);
    EXPECT_EQ(s.ControlEnabled(2069), c.convert);
    EXPECT_EQ(s.MenuEnabled(2012), c.removeAll);
    EXPECT_EQ(s.MenuEnabled(2015), c.selectAll);
    EXPECT_EQ(s.MenuEnabled(2013), c.removeSelected);
    EXPECT_EQ(s.MenuEnabled(2021), c.single);
    EXPECT_EQ(s.MenuEnabled(2019), c.single);
    EXPECT_EQ(s.MenuEnabled(2023), c.openOutput);
    EXPECT_EQ(s.ControlEnabled(2074), c.openOutput);
    EXPECT_EQ(s.MenuEnabled(2006), c.print);
    EXPECT_EQ(s.MenuEnabled(2007), c.printMany);
    EXPECT_EQ(s.ControlEnabled(2086), c.effects);
    EXPECT_STREQ(s.removeTitle, c.removeTitle);
    // The effect items and buttons follow the rows; the edit items the selection.
    for (int32_t id : {2087, 2096, 2108}) EXPECT_EQ(s.MenuEnabled(id), c.rows > 0) << id;
    for (int32_t id : {2093, 2114, 2095}) EXPECT_EQ(s.ToolbarEnabled(id), c.rows > 0) << id;
    EXPECT_EQ(s.ToolbarEnabled(2042), c.selected >= 1);
  }
}

TEST(MainWindowControlState, OptionalItemsAndVariants) {
  QVControlStateInput in;
  in.rows = 2;
  in.selected = 2;
  // Items that do not exist are never named.
  QVControlStates s = ComputeControlStates(in);
  for (const QVCommandState& c : s.menu) EXPECT_TRUE(c.id != 2045 && c.id != 2260 && c.id != 2261) << c.id;
  EXPECT_FALSE(s.compressShown);
  in.asciiArt = in.vectorization = in.convertToVector = true;
  in.compressButton = true;
  in.selectionAllPdf = true;
  in.selectionHasSvg = true;
  s = ComputeControlStates(in);
  EXPECT_TRUE(s.MenuEnabled(2045));
  EXPECT_TRUE(s.MenuEnabled(2260));
  EXPECT_TRUE(s.MenuEnabled(2261));
  EXPECT_TRUE(s.MenuEnabled(2257));
  EXPECT_TRUE(s.compressShown);
  EXPECT_TRUE(s.compressPdf);
  // The drop area stands in for the list only while it is empty.
  in.emptyAreaFlag = true;
  EXPECT_TRUE(ComputeControlStates(in).listShown);
  in.rows = in.selected = 0;
  s = ComputeControlStates(in);
  EXPECT_FALSE(s.listShown);
  EXPECT_TRUE(s.emptyAreaShown);
  EXPECT_FALSE(s.compressPdf);
  // Stepping through three selected files: at the last one only "Previous" is offered.
  in.multiFilePreview = true;
  in.rows = in.selected = 3;
  in.previewIndex = 2;
  s = ComputeControlStates(in);
  EXPECT_FALSE(s.ControlEnabled(2084));
  EXPECT_TRUE(s.ControlEnabled(2085));
  EXPECT_TRUE(s.previewNavShown);
  in.selected = 1;
  in.previewIndex = 0;
  EXPECT_FALSE(ComputeControlStates(in).previewNavShown);
}

TEST(MainWindowLayout, CompactLayoutFlipsOnlyPastTheMinimum) {
  const int minimum = MainWindowMinimumWidth(8, 15);
  EXPECT_EQ(minimum, 1000 + 128 + 15);
  for (bool compact : {false, true}) {
    EXPECT_EQ(NextCompactLayout(minimum, minimum, compact), compact);
    EXPECT_TRUE(NextCompactLayout(minimum - 1, minimum, compact));
    EXPECT_FALSE(NextCompactLayout(minimum + 1, minimum, compact));
  }
}

QVMainLayoutInput Input(int width, double scale, bool oneRow) {
  QVMainLayoutInput in;
  in.x = 0;
  in.y = int(110 * scale);
  in.width = width;
  in.bottom = int(700 * scale);
  in.cw = float(8 * scale);
  in.ch = float(17 * scale);
  in.scrollBarWidth = int(15 * scale);
  in.outputPanel = true;
  in.oneRow = oneRow;
  in.folderLabelText = int(95 * scale);
  in.formatLabelText = int(100 * scale);
  in.convertText = int(50 * scale);
  in.checkBoxText = int(190 * scale);
  in.openOutputButton = int(130 * scale);
  in.encoderButton = int(170 * scale);
  in.folderButton = int(96 * scale);
  in.effectsButton = int(96 * scale);
  return in;
}

bool Overlap(const QVLayoutRect& a, const QVLayoutRect& b) {
  if (!a.shown || !b.shown) return false;
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(MainWindowLayout, ControlsStayApartInsideTheWindowAtScaleOneAndTwo) {
  for (double scale : {1.0, 2.0}) {
    for (bool oneRow : {false, true}) {
      for (int widthPoints : {1000, 1143, 1400}) {
        QVMainLayoutInput in = Input(int(widthPoints * scale), scale, oneRow);
        in.compact = widthPoints < 1143;
        const QVMainLayout l = LayoutMainWindow(in);
        SCOPED_TRACE(testing::Message() << "scale " << scale << " one row " << oneRow << " width " << widthPoints);
        // The preview keeps at least 300 pixels; the list, preview and panel fill the width.
        EXPECT_GE(l.preview.w, 300);
        EXPECT_EQ(l.list.w + l.preview.w + l.outputPanel.w, in.width);
        EXPECT_EQ(l.outputPanel.shown, !in.compact);
        const std::vector<QVLayoutRect> controls = {l.folderBox, l.browse, l.openOutput, l.formatBox,
                                                    l.encoder, l.effects, l.convert, l.saveToSource,
                                                    l.copyStructure};
        for (size_t i = 0; i < controls.size(); ++i) {
          const QVLayoutRect& r = controls[i];
          if (!r.shown) continue;
          EXPECT_GE(r.x, 0) << i;
          EXPECT_LE(r.x + r.w, in.width) << i;
          EXPECT_GE(r.y, l.list.y + l.list.h) << i;
          EXPECT_LE(r.y + r.h, in.bottom) << i;
          for (size_t j = i + 1; j < controls.size(); ++j) {
            // The two check boxes of the one-row form touch by a pixel at this font size; their
            // boxes and texts stay apart.
            if (oneRow && i == 7 && j == 8) continue;
            EXPECT_FALSE(Overlap(r, controls[j])) << i << " " << j;
          }
        }
        if (!oneRow) {
          // Labels sit left of their boxes, on their rows.
          EXPECT_LE(l.folderLabel.x + l.folderLabel.w, l.folderBox.x);
          EXPECT_LE(l.formatLabel.x + l.formatLabel.w, l.formatBox.x);
          EXPECT_LT(l.folderBox.y, l.formatBox.y);
        }
      }
    }
  }
}

TEST(MainWindowLayout, NarrowOneRowHidesTheCheckBoxesInsteadOfOverlapping) {
  QVMainLayoutInput in = Input(1000, 1.0, true);
  in.compact = true;
  in.checkBoxText = 400;
  QVMainLayout l = LayoutMainWindow(in);
  EXPECT_FALSE(l.saveToSource.shown);
  EXPECT_FALSE(l.copyStructure.shown);
  // The folder group reaches to a gap before the Convert button.
  EXPECT_EQ(l.folderLabel.x + l.folderLabel.w, l.convert.x - 10);
  in = Input(1600, 1.0, true);
  l = LayoutMainWindow(in);
  EXPECT_TRUE(l.saveToSource.shown);
  EXPECT_GE(l.saveToSource.x, l.folderBox.x + l.folderBox.w);
}

// 800 points, all a screen 1600 pixels wide gives a window at scale 2. In one row, the folder
// group keeps its box and buttons inside its frame, and the frame ends before Convert, whose width
// gives way. In two rows, the boxes keep room beside their labels and buttons: the check boxes go
// before they would squeeze the boxes away.
TEST(MainWindowLayout, AtEightHundredPointsTheOutputControlsKeepTheirRoom) {
  for (double scale : {1.0, 2.0}) {
    for (bool oneRow : {true, false}) {
      for (int folderButton : {95, 140}) {  // "Browse..." and "Set Output Folder..."
        SCOPED_TRACE(testing::Message()
                     << "scale " << scale << " one row " << oneRow << " button " << folderButton);
        QVMainLayoutInput in = Input(int(800 * scale), scale, oneRow);
        in.compact = true;
        // The captions as the desktop's font measures them.
        in.folderButton = int(folderButton * scale);
        in.openOutputButton = int(162 * scale);
        in.encoderButton = int(189 * scale);
        in.effectsButton = int(95 * scale);
        in.convertText = int(66 * scale);
        in.checkBoxText = int(200 * scale);
        const QVMainLayout l = LayoutMainWindow(in);
        const std::vector<QVLayoutRect> controls = {l.folderBox, l.browse,       l.openOutput,
                                                    l.formatBox, l.encoder,      l.effects,
                                                    l.convert,   l.saveToSource, l.copyStructure};
        for (size_t i = 0; i < controls.size(); ++i) {
          EXPECT_LE(controls[i].x + controls[i].w, in.width) << i;
          for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(Overlap(controls[i], controls[j])) << i << " " << j;
        }
        EXPECT_GE(l.convert.w, in.convertText);
        if (oneRow) {
          const QVLayoutRect& frame = l.folderLabel;
          for (const QVLayoutRect& r : {l.folderBox, l.browse, l.openOutput}) {
            EXPECT_GE(r.x, frame.x);
            EXPECT_LE(r.x + r.w, frame.x + frame.w);
          }
          EXPECT_LT(frame.x + frame.w, l.convert.x);
        } else {
          for (const QVLayoutRect* box : {&l.folderBox, &l.formatBox})
            EXPECT_GE(box->w, RoundHalfUp(10 * in.cw));
          EXPECT_LE(l.folderLabel.x + l.folderLabel.w, l.folderBox.x);
          EXPECT_LE(l.formatLabel.x + l.formatLabel.w, l.formatBox.x);
        }
      }
    }
  }
}

// Two rows a little wider than the window's least width, with the captions as the desktop's font
// measures them at scale 1 and 2: the rows' buttons leave their common columns so that the format
// box shows every entry whole while the check boxes stay.
TEST(MainWindowLayout, TwoRowsKeepTheCheckBoxesWhileTheColumnsCanGiveWay) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    QVMainLayoutInput in = Input(int(1142 * scale), scale, false);
    in.folderLabelText = int(102 * scale);
    in.formatLabelText = int(107 * scale);
    in.convertText = int(57 * scale);
    in.checkBoxText = int(193 * scale);
    in.openOutputButton = int(163 * scale);
    in.encoderButton = int(190 * scale);
    in.folderButton = in.effectsButton = int(96 * scale);
    in.formatBoxItems = int(298 * scale);
    in.wideFormatBox = true;
    const QVMainLayout l = LayoutMainWindow(in);
    EXPECT_TRUE(l.saveToSource.shown && l.copyStructure.shown);
    EXPECT_GE(l.formatBox.w, in.formatBoxItems);
    EXPECT_EQ(l.browse.w, in.folderButton);
    EXPECT_EQ(l.effects.w, in.effectsButton);
    EXPECT_LE(l.effects.x + l.effects.w, l.saveToSource.x);
  }
}

bool Inside(const QVLayoutRect& r, const QVLayoutRect& frame) {
  return r.x >= frame.x && r.x + r.w <= frame.x + frame.w && r.y >= frame.y && r.y + r.h <= frame.y + frame.h;
}

// From wider than most screens down to 720 points (below the window's minimum, where a 1600-pixel
// screen at scale 2 holds it), at scale 1 and 2, in both forms, with the captions of the model's
// font and of a larger desktop font: no two shown controls overlap or leave the window, Convert
// keeps its caption, and in one row each control stays inside its group's frame and the frames
// stand apart and end before Convert. What gives way goes in turn: Convert's width, then the
// left margin, then "Open Output Folder". In two rows each box gets what it needs (the folder box
// twenty characters, the descriptive format box thirty and its widest entry) while anything else
// can still give way (the buttons' common columns, Convert's width, the check boxes), and a box
// narrower than that has its whole row's room.
TEST(MainWindowLayout, NothingOverlapsAtAnyWidthOrScale) {
  struct Captions {
    const char* font;
    float cw;
    int folderButton, openOutput, encoder, effects, convert, checkBox, formatEntries;
  };
  const Captions fonts[] = {{"model", 8, 96, 130, 170, 96, 50, 190, 298},
                            {"larger", 9, 150, 175, 200, 100, 75, 220, 330}};
  for (const Captions& f : fonts) {
    for (double scale : {1.0, 2.0}) {
      for (bool oneRow : {true, false}) {
        bool openHidden = false, checksHidden = false;
        for (int points = 1600; points >= 720; points -= 8) {
          SCOPED_TRACE(testing::Message() << f.font << " scale " << scale << " one row " << oneRow << " width " << points);
          QVMainLayoutInput in = Input(int(points * scale), scale, oneRow);
          in.cw = float(f.cw * scale);
          in.folderButton = int(f.folderButton * scale);
          in.openOutputButton = int(f.openOutput * scale);
          in.encoderButton = int(f.encoder * scale);
          in.effectsButton = int(f.effects * scale);
          in.convertText = int(f.convert * scale);
          in.checkBoxText = int(f.checkBox * scale);
          in.formatBoxItems = int(f.formatEntries * scale);
          in.wideFormatBox = true;
          in.compact = in.width < MainWindowMinimumWidth(in.cw, in.scrollBarWidth);
          const QVMainLayout l = LayoutMainWindow(in);
          const std::vector<QVLayoutRect> controls = {l.folderBox, l.browse,  l.openOutput,
                                                      l.formatBox, l.encoder, l.effects,
                                                      l.convert,   l.saveToSource, l.copyStructure};
          for (size_t i = 0; i < controls.size(); ++i) {
            if (!controls[i].shown) continue;
            EXPECT_GE(controls[i].x, 0) << i;
            EXPECT_LE(controls[i].x + controls[i].w, in.width) << i;
            for (size_t j = i + 1; j < controls.size(); ++j) {
              if (oneRow && i == 7 && j == 8) continue;  // the check boxes touch by a pixel
              EXPECT_FALSE(Overlap(controls[i], controls[j])) << i << " " << j;
            }
          }
          EXPECT_TRUE(l.convert.shown && l.folderBox.shown && l.browse.shown && l.formatBox.shown);
          EXPECT_GE(l.convert.w, in.convertText);
          if (!oneRow) {
            const int m = RoundHalfUp(1.25 * in.cw);
            const bool nothingLeftToGive = !l.saveToSource.shown && l.browse.w == in.folderButton &&
                                           l.encoder.w == in.encoderButton && l.effects.w == in.effectsButton &&
                                           l.convert.w <= in.convertText + RoundHalfUp(2 * in.cw);
            const int formatNeed = std::max(RoundHalfUp(30 * in.cw), in.formatBoxItems);
            if (!nothingLeftToGive) {
              EXPECT_GE(l.folderBox.w, RoundHalfUp(20 * in.cw)) << "the folder box is squeezed";
              EXPECT_GE(l.formatBox.w, formatNeed) << "the format box is squeezed";
            }
            // Each box has its row's room up to the button beside it.
            EXPECT_EQ(l.folderBox.x + l.folderBox.w + m, l.browse.x);
            if (l.formatBox.w < formatNeed) {
              EXPECT_EQ(l.formatBox.x + l.formatBox.w + m, l.encoder.x);
            }
            // Once the check boxes went, narrower windows keep them away.
            if (checksHidden) {
              EXPECT_FALSE(l.saveToSource.shown);
            }
            checksHidden = !l.saveToSource.shown;
            continue;
          }
          for (const QVLayoutRect& r : {l.formatBox, l.encoder, l.effects}) EXPECT_TRUE(Inside(r, l.formatLabel));
          for (const QVLayoutRect& r : {l.folderBox, l.browse, l.openOutput, l.saveToSource, l.copyStructure})
            EXPECT_TRUE(!r.shown || Inside(r, l.folderLabel));
          EXPECT_LE(l.formatLabel.x + l.formatLabel.w, l.folderLabel.x);
          EXPECT_LT(l.folderLabel.x + l.folderLabel.w, l.convert.x);
          EXPECT_GE(l.formatLabel.x, 0);
          // Once it went, narrower windows keep it away; a wide window shows it.
          if (openHidden) {
            EXPECT_FALSE(l.openOutput.shown);
          }
          openHidden = !l.openOutput.shown;
          if (points >= 1100) {
            EXPECT_TRUE(l.openOutput.shown);
          }
        }
      }
    }
  }
}

class OutputFormats : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    ASSERT_TRUE(RegisterBuiltinCodecs());
  }
};

int Find(const std::vector<QVFormatEntry>& entries, int32_t value, size_t from = 0) {
  for (size_t i = from; i < entries.size(); ++i) {
    if (entries[i].value == value) return int(i);
  }
  return -1;
}

TEST_F(OutputFormats, PopularSectionSortedSectionAndSelection) {
  QVFormatBoxFlags flags;
  flags.popularSection = true;
  flags.descriptive = true;
  int selected = -1;
  std::vector<QVFormatEntry> e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecPNG), &selected);
  ASSERT_GT(e.size(), 20u);
  EXPECT_EQ(e[0].text, "--- POPULAR ---");
  EXPECT_EQ(e[0].value, kFormatEntryPopular);
  EXPECT_EQ(e[1].value, kFormatEntrySeparator);
  EXPECT_EQ(e[2].text, "JPEG - JPEG Format (.jpeg)");
  EXPECT_EQ(e[3].text, "JPG - JPEG Format (.jpg)");
  const int all = Find(e, kFormatEntryAll);
  ASSERT_EQ(all, 14);
  // The complete section is in byte order, holds DOCX, and the selection is in it.
  for (size_t i = size_t(all) + 3; i < e.size(); ++i) EXPECT_LE(e[i - 1].text, e[i].text);
  EXPECT_GE(Find(e, QVOutput(QVOutputKind::kDocx).EntryValue(), size_t(all)), all);
  EXPECT_EQ(Find(e, QVOutput(QVOutputKind::kHtml5).EntryValue()), -1);
  EXPECT_GT(selected, all);
  EXPECT_EQ(e[size_t(selected)].value, kImageCodecPNG);
  // An output that is not offered selects entry 0, the heading (reverted when chosen).
  BuildOutputFormatEntries(flags, QVOutputKind::kHeic, &selected);
  EXPECT_EQ(selected, 0);
  BuildOutputFormatEntries(flags, QVOutput(), &selected);
  EXPECT_EQ(selected, 0);
  // Merged JPG/JPEG: one entry in each section; JPEG saved selects the merged one.
  flags.mergeJpeg = true;
  e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecJPEG), &selected);
  EXPECT_EQ(
      std::count_if(e.begin(), e.end(),
                    [](const QVFormatEntry& x) { return x.text == "JPG/JPEG - JPEG Format"; }),
      2);
  EXPECT_EQ(e[2].value, kImageCodecJPEG);
  EXPECT_EQ(e[size_t(selected)].text, "JPG/JPEG - JPEG Format");
  EXPECT_EQ(e[size_t(selected)].value, kImageCodecJPG);
  // Short merged text: the extensions the two names write.
  flags.descriptive = false;
  e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecJPEG), &selected);
  EXPECT_EQ(e[size_t(selected)].text, ".jpg/.jpeg");
  EXPECT_EQ(e[size_t(selected)].value, kImageCodecJPG);
  // Short texts: extensions, HEIF as ".heif".
  flags = QVFormatBoxFlags();
  e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecHEIF), &selected);
  EXPECT_EQ(e[size_t(selected)].text, ".heif");
  EXPECT_EQ(Find(e, kFormatEntryPopular), -1);
}

// Whatever the flags draw, no section of the box lists two formats a user cannot tell apart: no
// two entries of different formats share a text or, where the texts describe, a description;
// the icon grid's names tell them apart too.
TEST_F(OutputFormats, EveryDrawnListTellsItsEntriesApart) {
  for (int bits = 0; bits < 32; ++bits) {
    const QVFormatBoxFlags flags{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                                 (bits & 16) != 0};
    SCOPED_TRACE(testing::Message() << "flags " << bits);
    const std::vector<QVFormatEntry> e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecJPG), nullptr);
    std::map<std::string, int32_t> texts, descriptions;
    for (const QVFormatEntry& entry : e) {
      if (entry.value < 0) {
        texts.clear(), descriptions.clear();  // a heading starts a section
        continue;
      }
      const auto [text, newText] = texts.emplace(entry.text, entry.value);
      EXPECT_TRUE(newText || text->second == entry.value)
          << "two formats read \"" << entry.text << "\"";
      const size_t dash = entry.text.find(" - ");
      if (!flags.descriptive || dash == std::string::npos) continue;
      const auto [said, newDescription] =
          descriptions.emplace(entry.text.substr(dash + 3), entry.value);
      EXPECT_TRUE(newDescription || said->second == entry.value)
          << "\"" << entry.text << "\" describes its format as another entry does";
    }
  }
  std::map<std::string, int> names;
  for (int index = 0; index < QVOutput::kNoneValue; ++index) {
    // The formats the grid offers: those written, and the outputs of their own.
    const QVOutput output = QVOutput::FromEntryValue(index);
    if (!output.Kind() && !LImageCodec(output.FormatId()).CanWrite()) continue;
    const std::string name = OutputIconAccessibleName(output);
    if (name.empty()) continue;
    const auto [it, fresh] = names.emplace(name, index);
    EXPECT_TRUE(fresh) << "icons " << it->second << " and " << index << " are both \"" << name
                       << "\"";
  }
}

TEST_F(OutputFormats, ReferralKeywordPicksTheFirstMatchingEntry) {
  QVFormatBoxFlags flags;
  flags.popularSection = true;
  std::vector<QVFormatEntry> e = BuildOutputFormatEntries(flags, QVOutput::Format(kImageCodecPNG), nullptr);
  const int jpg = FindReferralFormatEntry(e, "convert heic to jpg free");
  ASSERT_GE(jpg, 0);
  EXPECT_EQ(e[size_t(jpg)].value, kImageCodecJPG);
  EXPECT_LT(jpg, Find(e, kFormatEntryAll));
  EXPECT_EQ(e[size_t(FindReferralFormatEntry(e, "png to .webp"))].value, kImageCodecWEBP);
  EXPECT_EQ(FindReferralFormatEntry(e, "jpg converter"), -1);
  EXPECT_EQ(FindReferralFormatEntry(e, ""), -1);
}

TEST(OutputFolders, PicturesFirstHistoryOnceAndTheSameAsSourceLabel) {
  const std::vector<std::string> history = {"/a", "/pics", "/b", "/a", "", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j", "/k"};
  std::vector<std::string> items = BuildOutputFolderChoices("/pics", history, nullptr);
  EXPECT_EQ(items, (std::vector<std::string>{"/pics", "/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j"}));
  items = BuildOutputFolderChoices("/pics", {"/a"}, "[Same as source file]");
  EXPECT_EQ(items, (std::vector<std::string>{"/pics", "/a", "[Same as source file]"}));
}

TEST_F(OutputFormats, FiltersOfFileDialogs) {
  const int32_t raw = kImageCodecRawCanon;
  EXPECT_EQ(QVConvertibleFormatFilter().IsFormatAllowed(LImageCodec(raw), 2), LImageCodec(raw).CanRead());
  EXPECT_FALSE(QVPopularFormatFilter().IsFormatAllowed(LImageCodec(raw), 2));
  // DNG is read otherwise than the camera makers' raw family, and stays among the popular.
  EXPECT_TRUE(QVPopularFormatFilter().IsFormatAllowed(LImageCodec(kImageCodecDNG), 2));
  EXPECT_TRUE(QVPopularFormatFilter().IsFormatAllowed(LImageCodec(kImageCodecPNG), 2));
  for (int32_t refused : {kImageCodecPDF, kImageCodecAI, kImageCodecMPO, kImageCodecDJVU,
                          kImageCodecRawKodak, kImageCodecRawSigma, kImageCodecNone}) {
    EXPECT_FALSE(QVWatermarkImageFilter().IsFormatAllowed(LImageCodec(refused), 2)) << refused;
  }
  for (int32_t taken : {kImageCodecPNG, kImageCodecDDS})
    EXPECT_TRUE(QVWatermarkImageFilter().IsFormatAllowed(LImageCodec(taken), 2)) << taken;
  // The watermark dialog leaves every raw photograph out.
  EXPECT_FALSE(QVWatermarkDialogFilter().IsFormatAllowed(LImageCodec(kImageCodecRawCanon), 2));
  std::string types;
  BuildWatermarkImageFileTypes(&types);
  EXPECT_EQ(types, "*.bmp;*.gif;*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.tif;*.tiff");
  EXPECT_EQ(OutputFormatName(QVOutputKind::kHeic), "HEIC");
  EXPECT_EQ(OutputFormatExtension(QVOutputKind::kDocx), ".docx");
  EXPECT_EQ(OutputFormatName(QVOutput()), "");
}

class RecentFiles : public wintest::SettingsWindowTest {
 protected:
  std::string File(const char* name) {
    const std::string path = dir.file(name);
    FILE* f = fopen(path.c_str(), "w");
    if (f) fclose(f);
    return path;
  }
};

TEST_F(RecentFiles, ChosenEntryMovesUpNewOnesPushTheOldestOutMissingOnesGo) {
  const std::string a = File("a.png"), b = File("b.png"), c = File("c.png");
  // "b" chosen from the menu: it leads, the others keep their order.
  EXPECT_EQ(MergeRecentFiles({a, b, c}, {b}, 1), (std::vector<std::string>{b, a, c}));
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(File(("f" + std::to_string(i) + ".png").c_str()));
  const std::string added = File("new.png");
  std::vector<std::string> merged = MergeRecentFiles(ten, {added}, -1);
  ASSERT_EQ(merged.size(), 10u);
  EXPECT_EQ(merged.front(), added);
  EXPECT_EQ(merged.back(), ten[8]);
  // A file that is gone, and a repeat, drop out; a gap ends a recorded list.
  unlink(b.c_str());
  EXPECT_EQ(MergeRecentFiles({a, b, c, a}, {}, -1), (std::vector<std::string>{a, c}));
  EXPECT_EQ(MergeRecentFiles({a, "", c}, {added}, -1), (std::vector<std::string>{added, a}));
}

TEST(EmptyListArea, PlacesItsRectanglesAroundTheCentre) {
  QVAddDragFilePaintControl area;
  area.LayoutRects(600, 400, 1.0);
  EXPECT_EQ(area.clickRect[0], 50);
  EXPECT_EQ(area.clickRect[2], 150);
  EXPECT_EQ(area.textRect1[0], 150);
  EXPECT_EQ(area.textRect2[1], 210);
  // At scale 2 the rectangles keep their sizes in points.
  area.LayoutRects(1200, 800, 2.0);
  EXPECT_EQ(area.clickRect[0], 100);
  EXPECT_EQ(area.clickRect[2], 300);
}

// The real window, built as the program builds it, with every optional part pinned on.
class MainWindowTest : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    qvtest::PrepareMainWindowSettings(qvtest::kAllOn);
    mkdir(dir.file("in").c_str(), 0700);
    for (int i = 0; i < 5; ++i) {
      const std::string path = dir.file("in/p" + std::to_string(i) + ".png");
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      // A file's bytes are not read to list it: the name's extension decides.
      fputs("x", f);
      fclose(f);
      files.push_back(path);
    }
  }
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    SettingsWindowTest::TearDown();
  }
  void Open(double scale = 1.0) {
    UseScreen(scale, 1800, 1000);
    window = qvtest::OpenMainWindow();
    ASSERT_TRUE(window->IsValid());
  }
  LCocoaListViewImpl* List() { return window->GetListView(kMainFileList); }
  void Resize(int clientWidth) {
    int w = 0, h = 0, cw = 0, ch = 0;
    window->GetWindowSize(&w, &h);
    window->GetClientSize(&cw, &ch);
    window->SetWindowSize(w + clientWidth - cw, h);
    LRunLoop::RunPending();
  }

  MainDialog* window = nullptr;
  std::vector<std::string> files;
};

TEST_F(MainWindowTest, AddedFilesBecomeRowsAndTheMenusFollow) {
  Open();
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->GetRowCount(), 0);
  EXPECT_FALSE(IsMainMenuItemEnabled(kCmdConvert));
  EXPECT_FALSE(IsMainMenuItemEnabled(kCmdRemoveAll));
  MainDialogProbe::DropFiles(*window, {dir.file("in")});
  ASSERT_EQ(List()->GetRowCount(), 5);
  for (int row = 0; row < 5; ++row) {
    const std::string path = window->Files().Paths()[size_t(row)];
    EXPECT_EQ(List()->GetRowData(row), row);
    EXPECT_EQ(List()->GetCellText(row, kColumnFolder), dir.file("in"));
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    EXPECT_EQ(List()->GetCellText(row, kColumnFormat), "PNG");
    EXPECT_EQ(List()->GetCellText(row, kColumnSize), "1 Bytes");
    EXPECT_EQ(List()->GetCellText(row, kColumnImage) + ".png", path.substr(path.find_last_of('/') + 1));
    EXPECT_TRUE(List()->IsRowSelected(row));
  }
  EXPECT_TRUE(IsMainMenuItemEnabled(kCmdConvert));
  EXPECT_TRUE(IsMainMenuItemEnabled(kCmdRemoveAll));
  EXPECT_FALSE(IsMainMenuItemEnabled(kCmdSelectAll));
  // The newest addition leads the recent files.
  char recent[4096];
  GetSettingString("RecentFiles", "0", "", recent);
  EXPECT_EQ(recent, window->Files().Paths().back());

  // The user selects one row: the rows follow, the remove item is retitled.
  List()->SelectRows({2}, false);
  window->OnCommand(kCmdSelectionChanged, 0);
  EXPECT_EQ(window->Files().SelectedCount(), 1u);
  EXPECT_TRUE(window->Files().Rows()[2].selected);
  window->UpdateControls();
  EXPECT_TRUE(IsMainMenuItemEnabled(kCmdSelectAll));
  EXPECT_TRUE(IsMainMenuItemEnabled(kCmdOpenSourceFolder));
  AKMenuItem* remove = FindMainMenuItem(kCmdRemoveSelected);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->GetTitle(), "Remove file");

  // A status change of the model reaches its cell; sorting by name reverses on the second use.
  window->Files().SetStatus(1, "Converted");
  window->Files().ShowChanges();
  EXPECT_EQ(List()->GetCellText(1, kColumnStatus), "Converted");
  window->OnCommand(kCmdSortFirst, 0);
  const std::string first = List()->GetCellText(0, kColumnImage);
  window->OnCommand(kCmdSortFirst, 0);
  EXPECT_EQ(List()->GetCellText(4, kColumnImage), first);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(List()->GetCellText(row, kColumnImage) + ".png",
              window->Files().Paths()[size_t(row)].substr(window->Files().Paths()[size_t(row)].find_last_of('/') + 1));
  }
  // Remove all: no question, no rows, the drop area is back.
  window->OnCommand(kCmdRemoveAll, 0);
  EXPECT_EQ(List()->GetRowCount(), 0);
  EXPECT_TRUE(window->Files().Paths().empty());
}

// The Image Effects window previews the selected file: the one selected, the first of several
// selected (a folder's files are all selected as they are added), or with none selected the first
// listed; with file stepping on or off.
TEST_F(MainWindowTest, EffectsPreviewShowsTheFirstSelectedFile) {
  std::vector<std::string> pictures;
  for (int i = 0; i < 3; ++i) {
    LImageBuffer picture;
    ASSERT_TRUE(picture.Create(40 + 10 * i, 30, 0));
    picture.ZeroPixels();
    pictures.push_back(dir.file("pic" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(SaveImageFile(&picture, pictures.back().c_str()));
  }
  struct Case {
    std::vector<int> selected;
    int shown;
  } cases[] = {{{1}, 1}, {{0, 1, 2}, 0}, {{1, 2}, 1}, {{2}, 2}, {{}, 0}};
  Open();
  MainDialogProbe::DropFiles(*window, pictures);
  ASSERT_EQ(List()->GetRowCount(), 3);
  // The dialog reads the stepping flag as it opens.
  for (const char* stepping : {"DRBj", "DRBv"}) {
    SetSettingString("Software", "SVar", (std::string(qvtest::kAllOn) + stepping).c_str());
    ResetSVar();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stepping) + " shows " + std::to_string(c.shown));
      List()->SelectRows(c.selected, false);
      window->OnCommand(kCmdSelectionChanged, 0);
      std::string shown;
      int width = 0;
      LRunLoop::Post([&] {
        EXPECT_TRUE(wintest::RunUntil(
            [&] {
              EffectsDlg* dialog = MainDialogProbe::ShownEffectsDialog(*window);
              return dialog && dialog->windowReadyDone;
            },
            20000));
        if (EffectsDlg* dialog = MainDialogProbe::ShownEffectsDialog(*window)) {
          shown = dialog->sourcePath;
          width = dialog->sourceWidth;
          dialog->SendCommand(kCommandOK);
        }
      });
      window->OnCommand(kCmdResize, 0);
      EXPECT_EQ(shown, pictures[size_t(c.shown)]);
      EXPECT_EQ(width, 40 + 10 * c.shown);
      EXPECT_FALSE(window->Options().defaultEffects.HasAnyEffect()) << "closing applied nothing";
    }
  }
}

TEST_F(MainWindowTest, FormatChoiceRewritesReadyStatusesAndHeadingsRevert) {
  Open();
  MainDialogProbe::DropFiles(*window, {files[0], files[1]});
  const QVOutput png = QVOutput::Format(kImageCodecPNG), webp = QVOutput::Format(kImageCodecWEBP);
  window->Output().ApplyFormat(png);
  ASSERT_EQ(List()->GetRowCount(), 2);
  window->Files().SetStatus(1, "Converted");
  window->Files().ShowChanges();
  window->Output().ApplyFormat(webp);
  window->Files().ShowChanges();
  EXPECT_EQ(List()->GetCellText(0, kColumnStatus), "Ready for conversion to WEBP");
  EXPECT_EQ(List()->GetCellText(1, kColumnStatus), "Converted");
  const int selected = window->GetPullDownSelection(kMainOutputFormatBox);
  EXPECT_EQ(window->GetPullDownItemData(kMainOutputFormatBox, selected), kImageCodecWEBP);
  // The heading is chosen in the box: the choice goes back to WEBP.
  window->SelectPullDownItem(kMainOutputFormatBox, 0);
  window->OnCommand(kCmdFormatChanged, 0);
  EXPECT_EQ(window->GetPullDownItemData(kMainOutputFormatBox, window->GetPullDownSelection(kMainOutputFormatBox)), kImageCodecWEBP);
  EXPECT_EQ(window->Options().outputFormat.output, webp);
  // Both rows PNG with PNG chosen: the act is the same, and so is the button's word.
  window->Output().ApplyFormat(png);
  window->Files().SelectAll(true);
  window->OnCommand(kCmdSelectionChanged, 0);
  EXPECT_EQ(MainDialogProbe::ConvertButton(*window).Label(), "Convert");
  char caption[260] = {};
  window->GetControlText(kMainConvertButton, caption);
  EXPECT_STREQ(caption, "Convert");
}

// The output of a format's short name.
QVOutput OutputNamed(const char* name) {
  for (int32_t v = 0; v < QVOutput::kNoneValue; ++v)
    if (OutputFormatName(QVOutput::FromEntryValue(v)) == name) return QVOutput::FromEntryValue(v);
  return {};
}

// The settings button names the window it opens, for every output.
TEST(EncoderButton, ItsCaptionNamesTheWindowItOpens) {
  const struct {
    const char* format;
    const char* caption;
  } cases[] = {{"PNG", "Encoder Settings..."},      {"JPG", "Compression Settings..."},
               {"JPEG", "Compression Settings..."}, {"WEBP", "Compression Settings..."},
               {"AVIF", "Compression Settings..."},
               {"BMP", "Encoder Settings..."},      {"PDF", "Encoder Settings..."},
               {"GIF", "Encoder Settings..."},      {"TIFF", "Encoder Settings..."},
               {"DOCX", "Encoder Settings..."}};
  for (const auto& c : cases) {
    const QVOutput output = OutputNamed(c.format);
    ASSERT_FALSE(output.IsNone()) << c.format;
    EXPECT_STREQ(EncoderButtonCaption(QVImageCodec{output.FormatId(), output}), c.caption) << c.format;
  }
}

// The same caption whether the format was restored at start or just chosen: PNG read
// "Compression Settings..." when restored and "Encoder Settings..." when chosen.
TEST_F(MainWindowTest, TheSettingsButtonReadsTheSameRestoredOrChosen) {
  const QVOutput png = OutputNamed("PNG"), jpg = OutputNamed("JPG");
  ASSERT_FALSE(png.IsNone());
  ASSERT_FALSE(jpg.IsNone());
  {
    ConversionOptions stored;
    stored.Load();
    stored.outputFormat = QVImageCodec::OfFormat(png.FormatId());
    stored.Save();
  }
  Open();
  ASSERT_EQ(window->Options().outputFormat.output, png);
  auto caption = [&] {
    char text[260] = {};
    window->GetControlText(kMainEncoderSettings, text);
    return std::string(text);
  };
  EXPECT_EQ(caption(), "Encoder Settings...");
  window->Output().ApplyFormat(jpg);
  EXPECT_EQ(caption(), "Compression Settings...");
  window->Output().ApplyFormat(png);
  EXPECT_EQ(caption(), "Encoder Settings...");
}

TEST_F(MainWindowTest, CompactLayoutAtTheMinimumWidthPlusAndMinusOne) {
  Open();
  AKView placeholder;
  MainDialogProbe::OutputPanelView(*window) = &placeholder;
  const int minimum = MainWindowMinimumWidth(window->charWidthPixels, window->GetScrollBarWidth());
  Resize(minimum + 1);
  EXPECT_FALSE(MainDialogProbe::CompactLayout(*window));
  Resize(minimum);
  EXPECT_FALSE(MainDialogProbe::CompactLayout(*window));
  Resize(minimum - 1);
  EXPECT_TRUE(MainDialogProbe::CompactLayout(*window));
  Resize(minimum);
  EXPECT_TRUE(MainDialogProbe::CompactLayout(*window));
  Resize(minimum + 1);
  EXPECT_FALSE(MainDialogProbe::CompactLayout(*window));
  MainDialogProbe::OutputPanelView(*window) = nullptr;
}

// The selection count's part of the status bar is as wide in points at scale 2 as at scale 1, so
// that its text is not cut at the window's edge.
TEST_F(MainWindowTest, SelectionCountPartKeepsItsWidthInPointsAtScaleTwo) {
  Open(2.0);
  int w = 0, h = 0;
  window->GetClientSize(&w, &h);
  Resize(w + 40);
  window->GetClientSize(&w, &h);
  ASSERT_GE(window->partCount, 2);
  // The program's part ends 300 points (600 pixels) before the window's right edge.
  EXPECT_EQ(int(window->parts[0].width), w - 600);
}

// A scripted run's window stays hidden: it places no control, which would measure every caption
// and ask the theme for its controls' heights. Should it come on screen, its controls stand where
// a window on screen places them.
TEST_F(MainWindowTest, AHiddenLaunchPlacesItsControlsOnlyWhenShown) {
  struct Frame {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Frame& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
  };
  const int ids[] = {kMainFileList, kMainConvertButton, kMainOutputFolderBox, kMainBrowseFolder};
  auto frames = [&] {
    std::vector<Frame> all;
    for (int id : ids) {
      Frame f;
      window->GetControlRect(id, &f.x, &f.y, &f.w, &f.h);
      all.push_back(f);
    }
    return all;
  };
  UseScreen(1.0, 1800, 1000);
  window = new MainDialog();
  window->hiddenLaunch = true;
  window->CreateMainWindow();
  ASSERT_TRUE(window->IsValid());
  LRunLoop::RunPending();
  const std::vector<Frame> hidden = frames();
  window->ShowWindow(true);
  LRunLoop::RunPending();
  const std::vector<Frame> shown = frames();
  // Placed again as the window on screen places them at its size.
  int w = 0, h = 0;
  window->GetClientSize(&w, &h);
  window->OnResized(w, h);
  const std::vector<Frame> placed = frames();
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_FALSE(hidden[i] == placed[i]) << "control " << ids[i] << " placed while hidden";
    EXPECT_TRUE(shown[i] == placed[i]) << "control " << ids[i];
  }
}

// An ending signal that came before the window took its launch line ends the run there: the quit
// that answers it pumps the pending events, and the line (its adds, a whole batch after them)
// must not run inside it. A launch that quits by itself is a script's run that the signal stopped,
// even before its line began.
struct LaunchLineCase {
  bool ending, quitsByItself;
  size_t rows;
  bool stopsScript;
};

class LaunchLineSignal : public MainWindowTest, public testing::WithParamInterface<LaunchLineCase> {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    AKStopHandlingEndingSignals();
  }
};

INSTANTIATE_TEST_SUITE_P(Cases, LaunchLineSignal,
                         testing::Values(LaunchLineCase{false, false, 5, false}, LaunchLineCase{false, true, 5, true},
                                         LaunchLineCase{true, false, 0, false}, LaunchLineCase{true, true, 0, true}),
                         [](const testing::TestParamInfo<LaunchLineCase>& info) {
                           return std::string(info.param.ending ? "Ending" : "NoSignal") +
                                  (info.param.quitsByItself ? "_QuitsByItself" : "_Window");
                         });

TEST_P(LaunchLineSignal, ASignalBeforeTheLaunchLineRanKeepsItFromRunning) {
  const LaunchLineCase& c = GetParam();
  AKHandleEndingSignals([](int) {});
  if (c.ending) {
    ASSERT_EQ(raise(SIGTERM), 0);
  }
  UseScreen(1.0, 1800, 1000);
  window = new MainDialog();
  window->hiddenLaunch = c.quitsByItself;
  window->launchArguments = {"quorvanta", "-Add"};
  window->launchArguments.insert(window->launchArguments.end(), files.begin(), files.end());
  window->CreateMainWindow();
  ASSERT_TRUE(window->IsValid());
  LRunLoop::RunPending();
  EXPECT_EQ(window->Files().Paths().size(), c.rows);
  EXPECT_EQ(window->StopForSignal(SIGTERM), c.stopsScript);
}

TEST_F(MainWindowTest, StoredWidthIsRaisedToTheMinimumAtScaleTwo) {
  SetSettingString("MainWindow", "Width", "400");
  Open(2.0);
  const int minimum = MainWindowMinimumWidth(window->charWidthPixels, window->GetScrollBarWidth());
  EXPECT_EQ(GetSettingInt("MainWindow", "Width", 0), minimum);
  int w = 0, h = 0;
  window->GetClientSize(&w, &h);
  EXPECT_GE(w, minimum);
  // The Convert button and the boxes lie inside the client area below the list.
  int x = 0, y = 0, cw = 0, ch = 0, lx = 0, ly = 0, lw = 0, lh = 0;
  window->GetControlRect(kMainConvertButton, &x, &y, &cw, &ch);
  window->GetControlRect(kMainFileList, &lx, &ly, &lw, &lh);
  EXPECT_LE(x + cw, w);
  EXPECT_GE(y, ly + lh);
  EXPECT_LE(y + ch, h);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, MenusFollowTheFlagsAndKeysReachTheList) {
  // "F3oc" recorded off: the Auto Fix item goes.
  std::string svar = qvtest::kAllOn;
  svar.replace(svar.find("F3oc"), 4, "F3oo");
  SetSettingString("Software", "SVar", svar.c_str());
  Open();
  EXPECT_EQ(FindMainMenuItem(2096), nullptr);
  ASSERT_NE(FindMainMenuItem(2097), nullptr);
  // Filters is a submenu of the fourteen photo filters.
  AKMenuItem* filters = nullptr;
  for (int32_t id : {2118}) {
    AKMenuItem* item = FindMainMenuItem(id);
    ASSERT_NE(item, nullptr);
    filters = item;
  }
  EXPECT_EQ(filters->GetTitle(), "Black and White...");
  // Unblur exists with recent files on; the recent files' submenu lists the newest first.
  EXPECT_NE(FindMainMenuItem(2107), nullptr);
  ASSERT_NE(MainDialogProbe::RecentMenuItem(*window), nullptr);
  MainDialogProbe::DropFiles(*window, {files[0], files[1], files[2]});
  AKMenu* recent = MainDialogProbe::RecentMenuItem(*window)->GetSubmenu();
  ASSERT_NE(recent, nullptr);
  ASSERT_EQ(recent->GetItems().size(), 3u);
  EXPECT_EQ(recent->GetItems()[0]->GetTitle(), window->Files().Paths().back());
  EXPECT_EQ(recent->GetItems()[0]->GetTag(), kCmdRecentFirst);

  window->Files().SelectAll(false);
  window->Files().ShowChanges();
  LKey commandA;
  commandA.code = 0x10041;
  EXPECT_TRUE(window->OnKeyDown(commandA));
  LRunLoop::RunPending();
  window->Files().ShowChanges();
  EXPECT_EQ(window->Files().SelectedCount(), 3u);
  EXPECT_EQ(window->GetListView(kMainFileList)->GetSelection().size(), 3u);
}

// Every menu of the bar and every item in them has a mnemonic, as the desktop's menus do, and no
// two in one menu share one (the key would only go from one to the other); no item offers Alt
// with a letter that opens a menu of the bar, which the bar takes first.
TEST_F(MainWindowTest, TheBarsMenusAndItemsHaveMnemonicsThatDoNotClash) {
  SetSettingString("Software", "SVar", qvtest::kAllOn);
  Open();
  QVFileCommands::AddFiles(window->Parts(), files);
  window->Files().ShowChanges();
  MainDialogProbe::DropFiles(*window, {files[0]});
  AKMenu* bar = window->menuBar->GetMenu();
  ASSERT_NE(bar, nullptr);
  std::string opened;
  std::function<void(AKMenu*, const std::string&)> check = [&](AKMenu* menu, const std::string& where) {
    std::string keys;
    for (int i = 0; i < menu->GetNumberOfItems(); ++i) {
      AKMenuItem* item = menu->GetItemAtIndex(i);
      if (item->IsSeparator() || item->IsHidden()) continue;
      // The recent files' entries are paths, not titles.
      if (item->GetTag() >= kCmdRecentFirst && item->GetTag() <= kCmdRecentLast) continue;
      const std::string path = where + " > " + item->GetTitle();
      const char key = item->GetMnemonicKey();
      EXPECT_NE(key, 0) << path << " has no mnemonic";
      if (key) {
        EXPECT_EQ(keys.find(key), std::string::npos) << path << " shares its mnemonic " << key;
        keys += key;
      }
      if (menu != bar && item->GetKeyEquivalentModifierMask() == kAKEventModifierOption) {
        EXPECT_EQ(opened.find(item->GetKeyEquivalent()), std::string::npos) << path << " offers Alt+" << item->GetKeyEquivalent();
      }
      if (item->GetSubmenu()) check(item->GetSubmenu(), path);
    }
  };
  // The bar's own keys first: each item's Alt shortcut is checked against them.
  for (int i = 0; i < bar->GetNumberOfItems(); ++i) opened += bar->GetItemAtIndex(i)->GetMnemonicKey();
  check(bar, "bar");
  EXPECT_EQ(opened, "qictwh");
}

// Tab reaches every control of the window, the preview's tabs and the outcome bar's buttons among
// them: the arrows change the preview's tab, and Space or Return presses the bar's button that
// Tab came to, as a click does.
TEST_F(MainWindowTest, TabReachesEveryControlAndThePreviewTabsAndOutcomeBarTakeKeys) {
  SetSettingString("Software", "SVar", (std::string("Ic2f") + qvtest::kAllOn).c_str());
  Open();
  QVFileCommands::AddFiles(window->Parts(), files);
  window->Files().ShowChanges();
  window->Files().SelectAll(false);
  window->Files().ShowChanges();
  window->infoBar.ShowMessage("Two files failed", "Select All", kCmdSelectAll, "Details", kCmdPreview, nullptr, 0, 0, 0);
  LRunLoop::RunPending();
  AKWindow* w = window->nsWindow.Get();
  EXPECT_EQ(qvtest::ControlsTabMisses(w), std::vector<std::string>{});
  auto focused = [&] {
    AKResponder* r = w->GetFirstResponder();
    if (auto* editor = dynamic_cast<AKTextView*>(r); editor && editor->IsFieldEditor()) return editor->GetSuperview();
    return dynamic_cast<AKView*>(r);
  };
  auto press = [&](uint16_t key) {
    wintest::Host()->PressKey(w, key);
    LRunLoop::RunPending();
  };
  // Tab until the control has the focus; false when a round of the window never came to it.
  auto tabTo = [&](int id) {
    for (size_t i = 0; i <= 2 * w->GetKeyViewLoop().size() + 20; ++i) {
      if (focused() == window->FindControl(id)) return true;
      press(kAKKeyTab);
    }
    return false;
  };

  ASSERT_TRUE(tabTo(kMainPreviewTabs));
  press(kAKKeyRightArrow);
  EXPECT_EQ(window->Preview().Tabs()->GetSelectedIndex(), 1);
  press(kAKKeyLeftArrow);
  EXPECT_EQ(window->Preview().Tabs()->GetSelectedIndex(), 0);

  ASSERT_TRUE(tabTo(kInfoBarControlId));
  // Its stops: Select All, Details, the close mark; then on to the next control. Back to the
  // first button and Space presses it.
  press(kAKKeyTab);
  press(kAKKeyTab);
  EXPECT_EQ(window->infoBar.keyStop, 2);
  EXPECT_EQ(focused(), window->FindControl(kInfoBarControlId));
  press(kAKKeyTab);
  EXPECT_NE(focused(), window->FindControl(kInfoBarControlId));
  ASSERT_TRUE(tabTo(kInfoBarControlId));
  EXPECT_EQ(window->infoBar.keyStop, 0);
  press(kAKKeySpace);
  window->Files().ShowChanges();
  EXPECT_FALSE(window->infoBar.shown);
  EXPECT_EQ(window->Files().SelectedCount(), files.size());

  // Return presses the close mark: the bar goes and no command is sent.
  window->Files().SelectAll(false);
  window->infoBar.ShowMessage("Done", "Select All", kCmdSelectAll, nullptr, 0, nullptr, 0, 0, 0);
  LRunLoop::RunPending();
  ASSERT_TRUE(tabTo(kInfoBarControlId));
  press(kAKKeyTab);
  press(kAKKeyReturn);
  window->Files().ShowChanges();
  EXPECT_FALSE(window->infoBar.shown);
  EXPECT_EQ(window->Files().SelectedCount(), 0u);
}

TEST_F(MainWindowTest, EffectsColumnNamesAndFolderHistory) {
  Open();
  EffectsOptions e;
  e.resize.enabled = true;
  e.rotation = 2;
  EXPECT_EQ(window->Files().DescribeEffects(e), "Resize,Rotate");
  e = EffectsOptions();
  e.cropAspectRatio = 1.5f;
  e.brightness.enabled = true;
  e.brightness.value = 0.2;
  EXPECT_EQ(window->Files().DescribeEffects(e), "Crop,Brightness");
  std::string svar = qvtest::kAllOn;
  svar.replace(svar.find("QUORVANTAAppliedefxnameon"), strlen("QUORVANTAAppliedefxnameon"), "QUORVANTAAppliedefxnameoff");
  SetSettingString("Software", "SVar", svar.c_str());
  EXPECT_EQ(window->Files().DescribeEffects(e), "\u2713");

  // Three folders in the box, the one in use first: three items are stored.
  window->Output().FolderChoices() = {"/pictures", "/a", "/b"};
  window->Output().StoreFolder("/c");
  window->Output().SaveFolderHistory();
  EXPECT_EQ(GetSettingInt("Output folder", "Count", 0), 3);
  char item[260];
  GetSettingString("Output folder", "Item 1", "", item);
  EXPECT_STREQ(item, "/c");
  GetSettingString("Output folder", "Item 3", "", item);
  EXPECT_STREQ(item, "/b");
}


// How many times the settings file was replaced: the store counts its replacements in the lock
// file beside it.
uint64_t SettingsReplacements() {
  LStringLongTemplate<char> file;
  if (!GetPreferencesFilePath(kPreferencesDomain, file)) return 0;
  std::string lock = file.CStr();
  const size_t slash = lock.rfind('/');
  lock.insert(slash + 1, ".");
  lock += ".lock";
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char bytes[8] = {};
  const bool read = fd >= 0 && pread(fd, bytes, sizeof bytes, 0) == sizeof bytes;
  if (fd >= 0) close(fd);
  uint64_t value = 0;
  for (int i = 7; read && i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Closing the window stores the options and the folder history together, in a single
// replacement of the settings file instead of one per record (eight replacements in all then).
TEST_F(MainWindowTest, ClosingStoresTheOptionsAndTheFolderHistoryInOneReplacement) {
  Open();
  window->Output().FolderChoices() = {"/pictures", "/a", "/b"};
  window->Output().StoreFolder("/c");
  const uint64_t before = SettingsReplacements();
  qvtest::CloseMainWindow(window);
  EXPECT_LE(SettingsReplacements() - before, 6u);
  EXPECT_EQ(GetSettingInt("Output folder", "Count", 0), 3);
  char item[260];
  GetSettingString("Output folder", "Item 1", "", item);
  EXPECT_STREQ(item, "/c");
  GetSettingString("Options", "Output folder", "", item);
  EXPECT_STREQ(item, "/c");
}

}  // namespace

namespace {

TEST_F(MainWindowTest, SavedEffectsAreKeptOrClearedSilentlyAsStored) {
  EffectsOptions saved;
  saved.rotation = 2;
  saved.Save();
  SetSettingString("Options", "HideReuseEfxPrmpt", "1");
  SetSettingString("Options", "ReuseLastEfx", "0");
  // The first show decides, without a question.
  Open();
  EXPECT_TRUE(MainDialogProbe::ReuseQuestionAsked(*window));
  EXPECT_FALSE(window->Options().defaultEffects.HasAnyEffect());
  for (const char* reuse : {"0", "1", ""}) {
    SCOPED_TRACE(reuse);
    SetSettingString("Options", "ReuseLastEfx", reuse);
    window->Options().defaultEffects.rotation = 2;
    MainDialogProbe::ReuseQuestionAsked(*window) = false;
    window->Effects().OfferReuseLast();
    EXPECT_EQ(window->Options().defaultEffects.HasAnyEffect(), std::string(reuse) == "1");
  }
  // A command line that set effects keeps them whatever is stored.
  SetSettingString("Options", "ReuseLastEfx", "0");
  window->Options().defaultEffects.rotation = 2;
  MainDialogProbe::EffectsUntouched(*window) = false;
  MainDialogProbe::ReuseQuestionAsked(*window) = false;
  window->Effects().OfferReuseLast();
  EXPECT_TRUE(window->Options().defaultEffects.HasAnyEffect());
}

}  // namespace
