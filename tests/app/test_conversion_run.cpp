// The main window's conversion runs alone, with no window: one run at a time with the command
// lines held meanwhile, the outputs the workers report, the rerun's results, the originals that
// may go to the Trash and what a command line that quits is told about its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window/QVConversionRun.h"
#include "conversion/job/FileStatus.h"
#include "tests/support/TestSupport.h"

namespace {

FileStatusRecord Record(int32_t status, const std::string& source, const std::string& output) {
  FileStatusRecord record{};
  record.status = status;
  std::strncpy(record.sourcePath, source.c_str(), sizeof record.sourcePath - 1);
  std::strncpy(record.outputPath, output.c_str(), sizeof record.outputPath - 1);
  return record;
}

QVFileRow Row(int32_t statusCode, const std::string& status = "") {
  QVFileRow row(status, 0, false);
  row.statusCode = statusCode;
  return row;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(ConversionRun, OneRunAtATimeAndTheCommandLinesHandedOverMeanwhileAfterIt) {
  QVConversionRun run;
  ASSERT_TRUE(run.Begin());
  EXPECT_FALSE(run.Begin());
  run.Hold({"-Add", "/a.png"});
  run.Hold({"-Convert"});
  run.End();
  EXPECT_FALSE(run.Running());
  ASSERT_TRUE(run.HoldsCommandLines());
  EXPECT_EQ(run.TakeHeldCommandLines(), (std::vector<std::vector<std::string>>{{"-Add", "/a.png"}, {"-Convert"}}));
  EXPECT_FALSE(run.HoldsCommandLines());
  EXPECT_TRUE(run.Begin());
}

TEST(ConversionRun, WorkerReportsNameTheOutputsUntilTheNextBatchUnlessItIsTheRerun) {
  QVConversionRun run;
  run.BeginBatch();
  const struct {
    int32_t status;
    const char* source;
    const char* output;
  } reports[] = {
      {kFileStatusConverted, "/in/a.png", "/out/a.jpg"},
      {kFileStatusRenamed, "/in/b.png", "/out/b (1).jpg"},
      {kFileStatusMetadataDropped, "/in/c.png", "/out/c.jpg"},
      {kFileStatusLoadFailed, "/in/d.png", "/out/d.jpg"},  // not converted: no output
      {kFileStatusConverted, "/in/e.png", ""},             // converted, nothing written
      {kFileStatusRenamed, "/in/a.png", "/out/a (2).jpg"},  // the same source again
  };
  for (const auto& r : reports) run.NoteStatus(Record(r.status, r.source, r.output));
  EXPECT_EQ(run.ConvertedOutputs(), (Pairs{{"/in/a.png", "/out/a.jpg"},
                                           {"/in/b.png", "/out/b (1).jpg"},
                                           {"/in/c.png", "/out/c.jpg"},
                                           {"/in/a.png", "/out/a (2).jpg"}}));
  const std::vector<std::pair<const char*, const char*>> titles = {
      {"a", "a (2)"}, {"b", "b (1)"}, {"c", "c"}, {"d", "d"}, {"x", "x"}};
  for (const auto& [source, output] : titles) EXPECT_EQ(run.OutputTitle(source), output) << source;
  EXPECT_TRUE(run.MetadataDropped());

  // The rerun adds to this batch; its results wait for the outcome.
  run.BeginRerun();
  run.BeginBatch();
  EXPECT_EQ(run.ConvertedOutputs().size(), 4u);
  run.AddRerunResult(1, 2, {"/out/f.jpg", "/out/f-2.jpg"});
  EXPECT_FALSE(run.InRerun());
  EXPECT_EQ(run.RerunConverted(), 1u);
  EXPECT_EQ(run.RerunOutputs(), 2u);
  EXPECT_EQ(run.RerunOutputFiles(), (std::vector<std::string>{"/out/f.jpg", "/out/f-2.jpg"}));

  // Told: the renames, dropped metadata and the rerun's results go; the outputs stay for the
  // originals' Trash until the next batch.
  run.EndOutcome();
  EXPECT_EQ(run.OutputTitle("a"), "a");
  EXPECT_FALSE(run.MetadataDropped());
  EXPECT_EQ(run.RerunConverted(), 0u);
  EXPECT_TRUE(run.RerunOutputFiles().empty());
  EXPECT_EQ(run.ConvertedOutputs().size(), 4u);
  run.BeginBatch();
  EXPECT_TRUE(run.ConvertedOutputs().empty());
}

TEST(ConversionRun, OnlyConvertedOriginalsWithAnOutputOfTheirOwnGoToTheTrash) {
  qvtest::TempDir dir;
  const std::string in = dir.path() + "/in", out = dir.path() + "/out";
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  for (const char* name : {"in/a.png", "in/b.png", "in/c.png", "in/d.txt", "out/a.jpg", "out/d.jpg"})
    ASSERT_TRUE(qvtest::WriteFile(dir.path() + "/" + name, "x"));
  ASSERT_EQ(link((in + "/c.png").c_str(), (out + "/c.jpg").c_str()), 0);  // the original under another name
  QVConversionRun run;
  run.BeginBatch();
  run.NoteStatus(Record(kFileStatusConverted, in + "/a.png", out + "/a.jpg"));
  run.NoteStatus(Record(kFileStatusReplaced, in + "/b.png", in + "/b.png"));  // replaced in place
  run.NoteStatus(Record(kFileStatusConverted, in + "/c.png", out + "/c.jpg"));
  run.NoteStatus(Record(kFileStatusConverted, in + "/d.txt", out + "/d.jpg"));  // not an image's name
  const std::vector<std::string> paths = {in + "/a.png", in + "/b.png", in + "/c.png", in + "/d.txt",
                                          in + "/a.png"};
  std::vector<QVFileRow> rows = {Row(kFileStatusConverted), Row(kFileStatusReplaced), Row(kFileStatusConverted),
                                 Row(kFileStatusConverted), Row(kFileStatusConverted)};
  run.ChooseOriginalsToTrash(paths, rows, true);
  EXPECT_EQ(run.OriginalsToTrash(), (std::vector<std::string>{in + "/a.png"}));
  EXPECT_TRUE(run.TrashesOriginal(in + "/a.png"));
  EXPECT_FALSE(run.TrashesOriginal(in + "/c.png"));
  // A row whose text says converted but whose code does not keeps its original.
  rows[0] = Row(kFileStatusCombined, "Converted");
  run.ChooseOriginalsToTrash(paths, rows, true);
  EXPECT_EQ(run.OriginalsToTrash(), (std::vector<std::string>{in + "/a.png"}));  // the repeated row
  rows[4] = Row(kFileStatusSkipped);
  run.ChooseOriginalsToTrash(paths, rows, true);
  EXPECT_TRUE(run.OriginalsToTrash().empty());
  // A batch that wrote nothing trashes nothing.
  rows[0] = Row(kFileStatusConverted);
  run.ChooseOriginalsToTrash(paths, rows, false);
  EXPECT_TRUE(run.OriginalsToTrash().empty());
}

TEST(ConversionRun, ACommandLineIsToldEveryFileItNamedThatWasNotConverted) {
  qvtest::TempDir dir;
  const std::string listed = dir.path() + "/listed.png", text = dir.path() + "/notes.txt";
  const std::string linked = dir.path() + "/linked.png";
  ASSERT_TRUE(qvtest::WriteFile(listed, "x"));
  ASSERT_TRUE(qvtest::WriteFile(text, "x"));
  ASSERT_EQ(symlink(listed.c_str(), linked.c_str()), 0);
  QVConversionRun run;
  const std::vector<std::string> paths = {listed,           "/in/ok.png",   "/in/bad.png",
                                          "/in/waiting.png", "/in/told.png", "/in/unreached.png"};
  for (const std::string& named : {listed, linked, text, dir.path(), dir.path() + "/absent.png", std::string()})
    run.NoteCommandLineAdd(named, paths);
  run.NoteCommandLineConvert(
      {"/in/ok.png", "/in/bad.png", "/in/waiting.png", "/in/told.png", "/in/unreached.png", "/in/gone.png"});
  run.NoteCommandLineConvert({"/in/bad.png"});  // named twice, told once
  const std::vector<QVFileRow> rows = {Row(kFileStatusConverted), Row(kFileStatusConverted),
                                       Row(kFileStatusLoadFailed), Row(kFileStatusScheduled),
                                       Row(-1, "Skipped by the user"),
                                       // the batch stopped before it (its output folder could not be made)
                                       Row(-1, std::string(kReadyStatusPrefix) + "PNG")};
  EXPECT_EQ(run.CommandLineFailures(paths, rows),
            (std::vector<std::string>{
                text + ": not an image file that can be opened",
                dir.path() + "/absent.png: " + std::strerror(ENOENT),
                "/in/bad.png: " + std::string(GetFileStatusText(kFileStatusLoadFailed)),
                "/in/waiting.png: not converted",
                "/in/told.png: Skipped by the user",
                "/in/unreached.png: not converted",
                "/in/gone.png: not converted",  // left the list before its conversion ended
            }));
}

// A PDF refused for its version says so in its one line, naming the version; one refused for its
// permissions says what would open it.
TEST(ConversionRun, ARefusedPdfIsToldInOneLineNamingWhy) {
  qvtest::TempDir dir;
  const std::string newer = dir.path() + "/newer.pdf";
  ASSERT_TRUE(qvtest::WriteFile(
      newer, "%PDF-2.0\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"));
  QVConversionRun run;
  const std::vector<std::string> paths = {newer, "/in/withheld.pdf"};
  run.NoteCommandLineConvert(paths);
  const std::vector<QVFileRow> rows = {Row(kFileStatusVersionUnsupported),
                                       Row(kFileStatusAccessLimited)};
  EXPECT_EQ(run.CommandLineFailures(paths, rows),
            (std::vector<std::string>{
                newer + ": This version of the PDF file is not supported (PDF 2.0)",
                "/in/withheld.pdf: Access limited by PDF access permissions, the owner password "
                "is needed"}));
}

// A command line that quits is told, one line a file and kind, what its converted files left
// out: a page drawn in part, a profile that could not be read, metadata the output cannot hold
// (reported once for the Exif and again for the XMP); the window's outcome clears nothing of it.
TEST(ConversionRun, ACommandLineIsToldWhatEachFileLeftOut) {
  QVConversionRun run;
  run.BeginBatch();
  run.NoteStatus(Record(kFileStatusMetadataDropped, "/in/a.png", ""));
  run.NoteStatus(Record(kFileStatusMetadataDropped, "/in/a.png", "/out/a.jpg"));
  run.NoteStatus(Record(kFileStatusConverted, "/in/a.png", "/out/a.jpg"));
  run.NoteStatus(Record(kFileStatusColourProfileDropped, "/in/b.tif", ""));
  run.NoteStatus(Record(kFileStatusPageIncomplete, "/in/b.tif", ""));
  run.NoteStatus(Record(kFileStatusConverted, "/in/b.tif", "/out/b.jpg"));
  run.NoteStatus(Record(kFileStatusConverted, "/in/c.png", "/out/c.jpg"));
  run.EndOutcome();
  EXPECT_EQ(run.CommandLineNotes(),
            (std::vector<std::string>{
                "/in/a.png: its metadata is too large for the output format and was left out.",
                std::string("/in/b.tif: ") + GetFileStatusNote(kFileStatusColourProfileDropped),
                std::string("/in/b.tif: ") + GetFileStatusNote(kFileStatusPageIncomplete)}));
  run.BeginBatch();
  EXPECT_TRUE(run.CommandLineNotes().empty());
}
