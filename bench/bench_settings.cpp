// The settings store's read path, the XML reader and writer, property lists and the ciphers on
// the sizes they meet (SVG and settings documents, attachments, enciphered values).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/settings/LBase64.h"
#include "base/settings/LBlowfish.h"
#include "base/settings/LMD5.h"
#include "base/settings/LPropertyList.h"
#include "base/settings/LSettings.h"
#include "base/settings/LXmlNode.h"

namespace {

// Times the settings code on input generated in memory by fixed rules, so that runs can be
// compared. Each benchmark prepares its input once and then repeats one operation; where that
// builds a document, text or buffer, it does so in a fresh object, so growing it is part of the
// time. The cached read also needs a store on disk, for which it points the process at a temporary
// folder. Each step of SvgLikeDocument adds a group with a path and a text, so 10000 steps give
// 30000 elements below the root, with entities to resolve and attributes to split.
std::string SvgLikeDocument(int elements) {
  std::string text = "<?xml version=\"1.0\"?>\n<svg width=\"100\" height=\"100\">\n";
  for (int i = 0; i < elements; ++i) {
    text += "\t<g id=\"g" + std::to_string(i) + "\" transform=\"translate(1 2)\">\n";
    text += "\t\t<path d=\"M 0 0 L 10 10 C 1 2 3 4 5 6 Z\" fill=\"#ff0000\"/>\n";
    text += "\t\t<text x=\"1\" y=\"2\">Label &amp; more &#x1F600;</text>\n\t</g>\n";
  }
  return text + "</svg>\n";
}

std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // 131 is odd, so all 256 byte values occur before the sequence repeats: 7, 138, 13 and so on.
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 131 + 7);
  return bytes;
}

void BM_XmlParse(benchmark::State& state) {
  const std::string text = SvgLikeDocument(int(state.range(0)));
  for (auto _ : state) {
    LXmlNode document;
    char error[260];
    benchmark::DoNotOptimize(ParseXmlText(document, text.c_str(), nullptr, error));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParse)->Arg(100)->Arg(10000);

void BM_XmlWrite(benchmark::State& state) {
  const std::string text = SvgLikeDocument(int(state.range(0)));
  LXmlNode document;
  char error[260];
  // Parsed once outside the loop; only the writing is timed.
  ParseXmlText(document, text.c_str(), nullptr, error);
  for (auto _ : state) {
    LStringLongTemplate<char> out;
    WriteXmlDocument(document, out);
    benchmark::DoNotOptimize(out.data);
  }
  // The rate is counted on the text the document was parsed from, not on the text written.
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlWrite)->Arg(10000);

void BM_PlistParse(benchmark::State& state) {
  LPlistHolder dictionary(NewPlistContainer(kPlistDictionary));
  // The keys all differ, and the ampersand in the value has to be escaped in XML, so the parser
  // meets an entity in each value.
  for (int i = 0; i < state.range(0); ++i)
    dictionary->SetString(("Section/Key" + std::to_string(i)).c_str(), "value & text");
  LStringLongTemplate<char> xml;
  WritePropertyListXml(*dictionary, xml);
  for (auto _ : state) {
    LPlistHolder parsed(ParsePropertyListXml(xml.CStr()));
    benchmark::DoNotOptimize(parsed.Get());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * xml.Length()));
}
BENCHMARK(BM_PlistParse)->Arg(1000);

// A read that finds the file unchanged: locks and a stat, no parsing.
void BM_SettingsCachedRead(benchmark::State& state) {
  // A writable array, because mkdtemp puts the folder's real name in place of the six X
  // characters.
  char folder[] = "/tmp/qvbench.XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  // Must come before the first settings call, so that the keys go to the temporary folder and not
  // to the user's own settings. The last argument replaces a value that is already set.
  setenv("XDG_CONFIG_HOME", folder, 1);
  for (int i = 0; i < 500; ++i)
    SetSettingString("Settings", ("Key" + std::to_string(i)).c_str(), "12");
  // Key250 is one of the 500 keys just written, so the read has a stored value to find and does
  // not rest on the default of 0.
  for (auto _ : state) benchmark::DoNotOptimize(GetSettingInt("Settings", "Key250", 0));
  const std::string files[] = {"/com.ostrelsoftware.quorvanta.plist",
                               "/.com.ostrelsoftware.quorvanta.plist.lock"};
  // rmdir removes only an empty folder, so the store and its lock file have to go first.
  for (const auto& file : files) unlink((folder + file).c_str());
  rmdir(folder);
}
BENCHMARK(BM_SettingsCachedRead);

void BM_Base64Encode(benchmark::State& state) {
  const auto data = Bytes(size_t(state.range(0)));
  for (auto _ : state) {
    LStringLongTemplate<char> out;
    Base64EncodeToString(data.data(), data.size(), out, 0);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_Base64Encode)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  const auto data = Bytes(size_t(state.range(0)));
  LStringLongTemplate<char> text;
  Base64EncodeToString(data.data(), data.size(), text, 0);
  for (auto _ : state) {
    LByteBuffer out;
    DecodeBase64(text.CStr(), text.Length(), out);
    benchmark::DoNotOptimize(out.data.Get());
  }
  // Counted on the encoded text. Four characters stand for three bytes, so this rate is about a
  // third higher than one counted on the decoded bytes.
  state.SetBytesProcessed(int64_t(state.iterations() * text.Length()));
}
BENCHMARK(BM_Base64Decode)->Arg(1 << 20);

void BM_MD5(benchmark::State& state) {
  const auto data = Bytes(size_t(state.range(0)));
  uint8_t digest[16];
  for (auto _ : state) {
    MD5Digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_MD5)->Arg(1 << 20);

void BM_BlowfishEncrypt(benchmark::State& state) {
  auto data = Bytes(size_t(state.range(0)));
  LBlowfishSchedule schedule;
  // The key schedule is set up once, so its cost stays out of the time.
  BlowfishInit(schedule, "benchmark key");
  for (auto _ : state) {
    // Encrypts in place, so each iteration enciphers the output of the one before. 1 << 16 bytes
    // are exactly 8192 of Blowfish's 8-byte blocks, with no partial block at the end.
    BlowfishEncryptBuffer(schedule, data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_BlowfishEncrypt)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
