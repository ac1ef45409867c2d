// The default notification centre: named notifications about an object, delivered at once and in
// registration order to the observers of that name (and that object, or any object). Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AKObject;

struct AKNotification {
  std::string name;
  AKObject* object = nullptr;
  std::map<std::string, double> numbers;  // the numeric entries of the user info

  double GetNumber(const std::string& key, double def) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? def : it->second;
  }
};

class AKNotificationCenter {
 public:
  using Observer = std::function<void(const AKNotification&)>;

  static AKNotificationCenter& GetDefault();

  // Observes name (every name when empty) posted about object (any object when null). The token
  // removes the registration; 0 is never a token.
  uint64_t AddObserver(const std::string& name, const AKObject* object, Observer observer,
                       const void* owner = nullptr);
  void RemoveObserver(uint64_t token);
  // Removes every registration made with that owner.
  void RemoveObserversOfOwner(const void* owner);
  // Removes every registration about that object (a dying object calls it).
  void RemoveObserversOfObject(const AKObject* object);

  void Post(const AKNotification& notification);
  void Post(const std::string& name, AKObject* object) {
    AKNotification n;
    n.name = name;
    n.object = object;
    Post(n);
  }

 private:
  struct Entry {
    uint64_t token;
    std::string name;
    const AKObject* object;
    const void* owner;
    std::shared_ptr<Observer> observer;
  };
  std::vector<Entry> entries_;
  uint64_t nextToken_ = 1;
};

// Names the view model posts.
extern const char* const kAKWindowDidChangeBackingPropertiesNotification;  // "OldScaleFactor"
extern const char* const kAKBackingPropertyOldScaleFactorKey;
extern const char* const kAKApplicationWillResignActiveNotification;
extern const char* const kAKApplicationWillBecomeActiveNotification;
extern const char* const kAKApplicationDidResignActiveNotification;
extern const char* const kAKApplicationDidBecomeActiveNotification;
extern const char* const kAKWindowDidBecomeKeyNotification;
extern const char* const kAKWindowDidResignKeyNotification;
extern const char* const kAKViewFrameDidChangeNotification;
extern const char* const kAKViewBoundsDidChangeNotification;
extern const char* const kAKScreensDidChangeNotification;
// Posted about the window before its modal session begins.
extern const char* const kAKApplicationWillBeginModalSessionNotification;
