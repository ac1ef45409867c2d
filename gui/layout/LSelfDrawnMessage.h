// The messages of the self-drawn controls: typed requests and queries that travel between light
// controls drawn by the program inside one painted view, and the containers that deliver them to
// children by identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A message: the code (parameter kind in the top six bits, direction in bit 25, the id below),
// the parameter itself or a pointer to it, the byte size of a pointed-to structure, and a status
// that starts at 2 (not handled).
struct LSelfDrawnMessage {
  LSelfDrawnMessage(int32_t code, uint64_t value, uint64_t size) : code(code), value(value), size(size) {}
  int32_t GetCode() const { return code; }

  int32_t code;
  uint64_t value;
  uint64_t size;
  int32_t status = 2;
};

// Message codes used by the notification bar.
enum : int32_t {
  kSelfDrawnSetBounds = 0x12000101,          // struct in: four floats left, top, right, bottom
  kSelfDrawnSetNotification = 0x12000E8D,    // struct in: LNotificationBarContent
  kSelfDrawnIsNotificationShown = 0x18000E8F,  // bool out: one byte
};

class LSelfDrawnControl {
 public:
  explicit LSelfDrawnControl(int id) : id(id) {}
  virtual ~LSelfDrawnControl() = default;
  LSelfDrawnControl(const LSelfDrawnControl&) = delete;
  LSelfDrawnControl& operator=(const LSelfDrawnControl&) = delete;

  // 0 not this control's message, 1 handled, other values malformed.
  virtual int HandleMessage(LSelfDrawnMessage& message);

  int id;
  float bounds[4] = {};  // left, top, right, bottom
};

class LSelfDrawnContainer : public LSelfDrawnControl {
 public:
  explicit LSelfDrawnContainer(int id) : LSelfDrawnControl(id) {}

  LSelfDrawnControl* AddChild(std::unique_ptr<LSelfDrawnControl> child);
  LSelfDrawnControl* FindChild(int childId) const;
  // The result of the first child with the id; 0 when there is none.
  int SendMessageToChildById(int childId, LSelfDrawnMessage& message);
  // Vertical layout units to whole pixels.
  virtual int ScaleY(float units) const { return int(units * pixelsPerUnitY); }

  float pixelsPerUnitY = 12.0f;
  std::vector<std::unique_ptr<LSelfDrawnControl>> children;
};

int SendMessageToChildById(LSelfDrawnContainer* container, int childId, LSelfDrawnMessage& message);
