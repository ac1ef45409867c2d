/*
 * Tests the codec dispatcher against a made-up image format, so its routing, error codes and
 * messages can be checked without a real codec. The fixture empties the codec table and registers
 * fake routes. Tests build a request, pass it to a dispatch function with a recording progress
 * handler, and compare the result, the pixels or bytes and the messages shown. The fakes return 0
 * for success, 1 for cancelled and 2 for failure, and the dispatcher is expected to answer with
 * the same codes. The table is shared by the whole program, so it has to be filled before workers
 * start and restored after each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "../image/ImageTestUtil.h"
#include "TestSupport.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/BuiltinCodecs.h"

namespace {

// Counts cancellation polls (never cancels unless cancelFrom is lowered) and keeps the reports.
class Recorder : public imagetest::CancellingHandler {
 public:
  Recorder() : CancellingHandler(INT_MAX) {}
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }

  std::vector<std::string> messages;
  std::string status;
};

// A tiny format: "FK", width, height (one byte each), then one grey byte per pixel. A width of
// 0 decodes to nothing although the decoder reports success.
template <typename Reader>
int DecodeFake(LProgressHandler* progress, Reader* reader, LImageBuffer* out, int32_t* bpp) {
  // The status is set before any byte is read, so a status left empty means the decoder was not
  // entered. The reader type is a template parameter because only Read is needed, which lets the
  // memory and file routes share this body and give identical pixels.
  progress->SetStatusText("Decoding FAKE image", 0);
  uint8_t header[4];
  if (reader->Read(header, 4) != 4) return 2;
  if (header[0] != 'F' || header[1] != 'K') {
    progress->ShowMessage("Not a fake image");
    return 2;
  }
  // Returns before Create, so out stays without pixels while the result claims success. The
  // dispatcher has to notice this and report 2 with its own message.
  if (header[2] == 0) return 0;
  if (!out->Create(header[2], header[3], PixelFormatBGRA32)) return 2;
  for (int y = 0; y < header[3]; ++y) {
    // Polled once per row, after the image has been allocated, so a cancelled decode can leave a
    // partly filled image in out.
    if (progress->IsCancelled()) return 1;
    // Rows are found through the stride, not 4 * width, because a row may be longer than its
    // pixels.
    uint8_t* row = out->GetWritablePixels() + y * out->GetStride();
    for (int x = 0; x < header[2]; ++x) {
      uint8_t grey;
      // Truncated data fails here: with 3 x 2 declared and only the byte 10 present, the first
      // pixel is stored and the second read returns 2.
      if (reader->Read(&grey, 1) != 1) return 2;
      // The grey value goes into all three colour bytes, so the encoder can recover it from the
      // first byte of each pixel.
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
      row[4 * x + 3] = 255;
    }
  }
  *bpp = 8;
  return 0;
}

int FakeMemoryDecoder(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeFake(p, r->memorySource, r->out, &r->sourceBitsPerPixel);
}
int FakeFileDecoder(LProgressHandler* p, LImageDecodeRequest* r) {
  return DecodeFake(p, r->fileSource, r->out, &r->sourceBitsPerPixel);
}

// The grey bytes, then the JPEG quality it was handed, so the settings are seen to arrive.
std::vector<uint8_t> EncodeFakeBytes(const LImageEncodeRequest* r) {
  const LImageBuffer& image = *r->image;
  // Each dimension gets one byte. Both encoders refuse widths above 255 before calling this, since
  // uint8_t(300) would store 44.
  std::vector<uint8_t> bytes = {'F', 'K', uint8_t(image.GetWidth()), uint8_t(image.GetHeight())};
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetPixels() + y * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x) bytes.push_back(row[4 * x]);
  }
  // The settings are dereferenced without a check, so this relies on the dispatcher supplying
  // default settings when the request has none.
  bytes.push_back(uint8_t(r->settings->jpeg.GetQuality()));
  return bytes;
}
int FakeMemoryEncoder(LProgressHandler* p, const LImageEncodeRequest* r) {
  p->SetStatusText("Encoding FAKE image", 0);
  if (r->image->GetWidth() > 255) return 2;
  std::vector<uint8_t> bytes = EncodeFakeBytes(r);
  // The memory writer's result is used as a plain success flag, while the file writer below
  // returns a byte count that must equal the size, so a short write counts as failure.
  return r->memoryOutput->Write(bytes.data(), bytes.size()) ? 0 : 2;
}
int FakeFileEncoder(LProgressHandler* p, const LImageEncodeRequest* r) {
  p->SetStatusText("Encoding FAKE image", 0);
  if (r->image->GetWidth() > 255) return 2;
  std::vector<uint8_t> bytes = EncodeFakeBytes(r);
  return r->fileOutput->Write(bytes.data(), bytes.size()) == bytes.size() ? 0 : 2;
}

// Result the layered fake returns. It is a global because the decoder's fixed signature has no
// room for a test parameter; a test that changes it must set it back to 0.
int gLayeredResult = 0;
int FakeLayeredDecoder(LProgressHandler*, LLayeredDecodeRequest* r) {
  // What the dispatcher hands over.
  if (r->version != -1 || r->layerCount != 0 || r->sourceBitsPerPixel != 0) return 2;
  // The layers are allocated before the result is chosen, so the failing run also leaves layers
  // behind for the dispatcher to free.
  if (!r->AllocateLayers(3)) return 2;
  for (uint64_t i = 0; i < r->layerCount; ++i) r->layers[i].Create(4, 4, PixelFormatBGRA32);
  r->version = 3;
  r->sourceBitsPerPixel = 16;
  // The flat image is 2 x 2 while the layers are 4 x 4, so a width of 2 at the caller shows that
  // the image came from out and not from a layer.
  if (gLayeredResult == 0) r->out->Create(2, 2, PixelFormatBGR24);
  return gLayeredResult;
}

// The fake format borrows a real id because registration refuses ids outside the known range, such
// as 55 or -1.
constexpr int32_t kFakeId = kImageCodecRAS;

class Dispatch : public ::testing::Test {
 protected:
  // The dispatcher's contract is checked over an empty table; the built-in codecs come back
  // afterwards for the tests that follow in the same program.
  void SetUp() override {
    // Registering adds to the routes an id already has, so leftovers must be removed first or a
    // built-in route could answer in place of a fake.
    for (int32_t id = 0; id < kImageCodecCount; ++id) UnregisterImageCodec(id);
    LImageCodecRoutes routes;
    routes.memoryDecoder = FakeMemoryDecoder;
    routes.fileDecoder = FakeFileDecoder;
    routes.memoryEncoder = FakeMemoryEncoder;
    routes.fileEncoder = FakeFileEncoder;
    ASSERT_TRUE(RegisterImageCodec(kFakeId, routes));
    // The layered route needs its own id and its own routes object, because a registration mixing
    // plain and layered decoders is refused.
    LImageCodecRoutes layered;
    layered.memoryLayeredDecoder = FakeLayeredDecoder;
    ASSERT_TRUE(RegisterImageCodec(kImageCodecPSD, layered));
  }
  void TearDown() override { ASSERT_TRUE(RegisterBuiltinCodecs()); }

  // Runs one memory decode through the dispatcher. An empty vector becomes a null pointer with
  // size 0, and bpp is copied back whatever the result.
  int DecodeMemory(const std::vector<uint8_t>& bytes, int32_t id, LImageBuffer* out,
                   int32_t* bpp = nullptr) {
    LMemoryReader reader(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.id = id;
    request.out = out;
    // None of the fakes produces 99, so an 8 or 16 seen afterwards must have been written during
    // the dispatch.
    request.sourceBitsPerPixel = 99;
    int result = DispatchMemoryDecoder(&progress, &request);
    if (bpp) *bpp = request.sourceBitsPerPixel;
    return result;
  }

  Recorder progress;
};

// A 3 x 2 image: the rows are 10, 20, 30 and 40, 50, 60.
const std::vector<uint8_t> kGood = {'F', 'K', 3, 2, 10, 20, 30, 40, 50, 60};

TEST_F(Dispatch, MemoryDecodeCases) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t id;
    int cancelFrom;
    int result;
    std::vector<std::string> messages;
  };
  // The general message is expected only where a registered codec ran and failed. Requests turned
  // away earlier, and cancelled ones, stay silent. Null data gives 2 normally but 1 when cancelled
  // from the start, so cancellation is checked before the source.
  const std::string failed = "The image could not be loaded.";
  const Case cases[] = {
      {"decoded", kGood, kFakeId, INT_MAX, 0, {}},
      {"null data", {}, kFakeId, INT_MAX, 2, {}},
      {"cancelled before the data is looked at", {}, kFakeId, 0, 1, {}},
      {"cancelled inside the codec", kGood, kFakeId, 2, 1, {}},
      {"ICNS has no decoder", kGood, kImageCodecICNS, INT_MAX, 2, {}},
      {"APNG has no decoder", kGood, kImageCodecAPNG, INT_MAX, 2, {}},
      {"a format nobody registered", kGood, kImageCodecTGA, INT_MAX, 2, {}},
      {"invalid id", kGood, 55, INT_MAX, 2, {}},
      {"no id", kGood, -1, INT_MAX, 2, {}},
      {"success without an image", {'F', 'K', 0, 0}, kFakeId, INT_MAX, 2, {failed}},
      {"reads past the end", {'F', 'K', 3, 2, 10}, kFakeId, INT_MAX, 2, {failed}},
      {"codec's own message first",
       {'X', 'Y', 1, 1, 0},
       kFakeId,
       INT_MAX,
       2,
       {"Not a fake image", failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder clears the messages, the status and the poll count, which would otherwise
    // shift the point where the next case cancels.
    progress = Recorder();
    progress.cancelFrom = c.cancelFrom;
    LImageBuffer out;
    int32_t bpp = -1;
    EXPECT_EQ(DecodeMemory(c.bytes, c.id, &out, &bpp), c.result);
    EXPECT_EQ(progress.messages, c.messages);
    if (c.result == 0) {
      EXPECT_EQ(bpp, 8);
      EXPECT_EQ(out.GetWidth(), 3);
      EXPECT_EQ(out.GetHeight(), 2);
      // Last pixel: one stride down to row 1, then 2 * 4 = 8 bytes to column 2, where the grey
      // byte is 60.
      EXPECT_EQ(out.GetPixels()[out.GetStride() + 8], 60);
      EXPECT_EQ(progress.status, "Decoding FAKE image");
    }
  }
}

TEST_F(Dispatch, FileDecodeAgreesWithMemory) {
  qvtest::TempDir dir;
  const std::string path = dir.file("image.fake");
  ASSERT_TRUE(qvtest::WriteFile(path, std::string(kGood.begin(), kGood.end())));
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LBufferedFileReader reader(fd);
  LImageBuffer fromFile;
  LImageDecodeRequest request;
  request.fileSource = &reader;
  request.id = kFakeId;
  request.out = &fromFile;
  EXPECT_EQ(DispatchFileDecoder(&progress, &request), 0);
  EXPECT_EQ(request.sourceBitsPerPixel, 8);
  // Closed only after the dispatch, because the decoder reads from the descriptor while it runs.
  close(fd);

  LImageBuffer fromMemory;
  ASSERT_EQ(DecodeMemory(kGood, kFakeId, &fromMemory), 0);
  // The sizes must match first, since the comparison below uses one length for both buffers.
  ASSERT_EQ(fromFile.GetDataSize32(), fromMemory.GetDataSize32());
  EXPECT_EQ(memcmp(fromFile.GetPixels(), fromMemory.GetPixels(), fromFile.GetDataSize32()), 0);

  // A reader without a descriptor and a null reader both give 2 with no message, so they are
  // refused before the codec is called.
  LBufferedFileReader closed;
  request.fileSource = &closed;
  EXPECT_EQ(DispatchFileDecoder(&progress, &request), 2);
  request.fileSource = nullptr;
  EXPECT_EQ(DispatchFileDecoder(&progress, &request), 2);
  EXPECT_TRUE(progress.messages.empty());
}

TEST_F(Dispatch, LayeredDecoders) {
  LImageBuffer out;
  int32_t bpp = 0;
  gLayeredResult = 0;
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecPSD, &out, &bpp), 0);
  EXPECT_EQ(bpp, 16);
  // Taken from the 2 x 2 image the fake puts in out.
  EXPECT_EQ(out.GetWidth(), 2);
  // The bits per pixel come back whatever the result; the layers are freed either way (the
  // sanitizer build would report them).
  gLayeredResult = 2;
  LImageBuffer failed;
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecPSD, &failed, &bpp), 2);
  EXPECT_EQ(bpp, 16);
  EXPECT_EQ(progress.messages, std::vector<std::string>{"The image could not be loaded."});
  // Put back so that later users of the layered fake see success again.
  gLayeredResult = 0;
  // PSB and XCF have nothing registered; a file-side PSD neither.
  progress.messages.clear();
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecPSB, &failed), 2);
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecXCF, &failed), 2);
  EXPECT_TRUE(progress.messages.empty());
}

TEST_F(Dispatch, Registration) {
  LImageCodecRoutes decoder;
  decoder.memoryDecoder = FakeMemoryDecoder;
  LImageCodecRoutes layered;
  layered.fileLayeredDecoder = FakeLayeredDecoder;
  LImageCodecRoutes encoder;
  encoder.fileEncoder = FakeFileEncoder;
  // A route is accepted only if the format has that side and that kind of decoder: PSD refuses a
  // plain decoder, BMP a layered one, and EPS takes an encoder but no decoder.
  struct Case {
    int32_t id;
    const LImageCodecRoutes* routes;
    bool accepted;
  };
  const Case cases[] = {
      {kImageCodecICNS, &decoder, false},
      {kImageCodecEPS, &decoder, false},
      {kImageCodecGPR, &decoder, false},
      {kImageCodecPSD, &decoder, false},
      {kImageCodecBMP, &layered, false},
      {kImageCodecXCF, &layered, true},
      {kImageCodecPSB, &encoder, false},
      {kImageCodecDNG, &encoder, false},
      {kImageCodecEPS, &encoder, true},
      {kImageCodecSVG, &encoder, true},
      {55, &decoder, false},
      {-1, &encoder, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegisterImageCodec(c.id, *c.routes), c.accepted) << c.id;
    // Runs for refused ids too, including 55 and -1, so unregistering must tolerate an id outside
    // the table.
    UnregisterImageCodec(c.id);
  }
  // These answers describe what a format may have, not what is registered: JPEG2000 has no route
  // at this point and still reports an encoder side.
  EXPECT_TRUE(ImageCodecSideExists(kImageCodecJPEG2000, LImageCodecSide::MemoryEncode));
  EXPECT_FALSE(ImageCodecSideExists(kImageCodecMPO, LImageCodecSide::FileEncode));
  EXPECT_TRUE(ImageCodecSideExists(kImageCodecMPO, LImageCodecSide::FileDecode));
  EXPECT_FALSE(ImageCodecSideExists(55, LImageCodecSide::FileDecode));

  // A refused registration changes nothing; a partial one keeps the other routes.
  LImageCodecRoutes both;
  both.memoryDecoder = FakeMemoryDecoder;
  both.fileLayeredDecoder = FakeLayeredDecoder;
  EXPECT_FALSE(RegisterImageCodec(kImageCodecTGA, both));
  LImageBuffer out;
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecTGA, &out), 2);
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, decoder));
  // Adds only a file encoder. The decode that follows still succeeds, which shows that empty
  // routes do not erase registered ones.
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, encoder));
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecTGA, &out), 0);
  UnregisterImageCodec(kImageCodecTGA);
  EXPECT_EQ(DecodeMemory(kGood, kImageCodecTGA, &out), 2);
}

TEST_F(Dispatch, Encode) {
  LImageBuffer image;
  ASSERT_EQ(DecodeMemory(kGood, kFakeId, &image), 0);
  LImageEncodeSettings settings;
  settings.jpeg.SetQuality(42);

  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kFakeId;
  request.settings = &settings;
  request.memoryOutput = &output;
  // The encoders are not asked about cancellation by the dispatcher.
  progress.cancelFrom = 0;
  ASSERT_EQ(DispatchMemoryEncoder(&progress, &request), 0);
  // The decode and encode cancel out, so the output is the input plus the quality byte 42.
  std::vector<uint8_t> expected = kGood;
  expected.push_back(42);
  EXPECT_EQ(std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetSize()), expected);
  EXPECT_EQ(progress.status, "Encoding FAKE image");

  // Without settings the encoder sees the defaults.
  request.settings = nullptr;
  // Reopens the writer on the same block for a second run; the last byte is then the default
  // quality, 100.
  output.writer.Open(&block);
  ASSERT_EQ(DispatchMemoryEncoder(&progress, &request), 0);
  EXPECT_EQ(block.GetData()[block.GetSize() - 1], 100);

  // The file side writes the same bytes.
  qvtest::TempDir dir;
  const std::string path = dir.file("out.fake");
  LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(writer.IsOpen());
  request.settings = &settings;
  // Cleared so that the file dispatch cannot succeed by way of the memory output.
  request.memoryOutput = nullptr;
  request.fileOutput = &writer;
  ASSERT_EQ(DispatchFileEncoder(&progress, &request), 0);
  writer.Close();
  EXPECT_EQ(qvtest::ReadFile(path), std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(progress.messages.empty());
}

TEST_F(Dispatch, EncodeFailures) {
  LImageBuffer image;
  ASSERT_EQ(DecodeMemory(kGood, kFakeId, &image), 0);
  LImageBuffer empty;
  LImageBuffer wide;
  // 300 is above the fake's limit of 255. This is the one case where the encoder itself runs and
  // fails, hence the single message.
  ASSERT_TRUE(wide.Create(300, 1, PixelFormatBGRA32));
  LMemoryBlock block;
  LMemoryOutput open(&block);
  LMemoryOutput closed;
  struct Case {
    const char* name;
    const LImageBuffer* image;
    int32_t id;
    LMemoryOutput* output;
    int result;
    size_t messages;
  };
  const Case cases[] = {
      {"no pixels", &empty, kFakeId, &open, 2, 0},
      {"no image", nullptr, kFakeId, &open, 2, 0},
      {"writer without a block", &image, kFakeId, &closed, 2, 0},
      {"no output", &image, kFakeId, nullptr, 2, 0},
      {"PSB is never written", &image, kImageCodecPSB, &open, 2, 0},
      {"nothing registered", &image, kImageCodecPNG, &open, 2, 0},
      {"invalid id", &image, 60, &open, 2, 0},
      {"encoder failed", &wide, kFakeId, &open, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress = Recorder();
    LImageEncodeRequest request;
    request.image = c.image;
    request.id = c.id;
    request.memoryOutput = c.output;
    EXPECT_EQ(DispatchMemoryEncoder(&progress, &request), c.result);
    // Asserted rather than expected, because the next check indexes the first message.
    ASSERT_EQ(progress.messages.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(progress.messages[0], "The image could not be saved");
    }
  }
  LFileWriter none;
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kFakeId;
  request.fileOutput = &none;
  EXPECT_EQ(DispatchFileEncoder(&progress, &request), 2);
  // Even a null request must give 2 and not be dereferenced.
  EXPECT_EQ(DispatchFileEncoder(&progress, nullptr), 2);
}

TEST(DispatchTables, PlatformDecodeTags) {
  struct Case {
    int32_t id;
    bool known;
    int32_t kind, format;
  };
  const Case cases[] = {{7, true, 1, 8},   {8, true, 1, 8},   {9, true, 1, 8},
                        {17, true, 2, 17}, {43, true, 1, -1}, {10, true, 1, -1},
                        {3, true, 0, 3},   {0, false, 5, 5},  {55, false, 5, 5}};
  for (const Case& c : cases) {
    // 5 is a marker that no known id yields, so the cases expecting 5 show that an unknown id
    // leaves both outputs untouched.
    int32_t kind = 5, format = 5;
    EXPECT_EQ(GetPlatformDecodeTag(c.id, &kind, &format), c.known) << c.id;
    EXPECT_EQ(kind, c.kind) << c.id;
    EXPECT_EQ(format, c.format) << c.id;
  }
}

// Workers decode and encode at once, each with its own request, source and output.
TEST_F(Dispatch, ConcurrentWorkers) {
  std::vector<std::thread> workers;
  // One slot per worker, written only by that worker and read after the joins, so no lock is
  // needed.
  std::vector<int> failures(4, 0);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w, &failures] {
      // Each thread has its own handler, because the fixture's recorder appends to a vector
      // without locking.
      LDefaultProgressHandler quiet;
      // Each worker has its own width, 1 to 4, and its own greys, so mixed-up requests would show.
      // Worker 2 uses 3 x 3 pixels with values 20 to 28.
      std::vector<uint8_t> bytes = {'F', 'K', uint8_t(1 + w), 3};
      for (int i = 0; i < 3 * (1 + w); ++i) bytes.push_back(uint8_t(w * 10 + i));
      for (int round = 0; round < 200; ++round) {
        LMemoryReader reader(bytes.data(), bytes.size());
        LImageBuffer image;
        LImageDecodeRequest decode;
        decode.memorySource = &reader;
        decode.id = kFakeId;
        decode.out = &image;
        LMemoryBlock block;
        LMemoryOutput output(&block);
        LImageEncodeRequest encode;
        encode.image = &image;
        encode.id = kFakeId;
        encode.memoryOutput = &output;
        // The order matters: the encoder runs only after a successful decode, and the size is
        // checked before the bytes are compared. The extra byte is the quality, which is left out
        // of the comparison.
        if (DispatchMemoryDecoder(&quiet, &decode) != 0 ||
            DispatchMemoryEncoder(&quiet, &encode) != 0 || block.GetSize() != bytes.size() + 1 ||
            memcmp(block.GetData(), bytes.data(), bytes.size()) != 0) {
          ++failures[w];
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
