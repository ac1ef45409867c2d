/*
 * Keeps one process-wide list of registrations and delivers a notification by calling the matching
 * observers directly, before Post returns. AddObserver appends an entry and hands back its token;
 * the removal methods drop entries by token, owner or object. Post gathers the matching tokens
 * first and looks each one up again before its call, so the list may change while observers run.
 */
#include "platform/appkit/AKNotificationCenter.h"

#include <memory>

const char* const kAKWindowDidChangeBackingPropertiesNotification =
    "AKWindowDidChangeBackingProperties";
const char* const kAKBackingPropertyOldScaleFactorKey = "OldScaleFactor";
const char* const kAKApplicationWillResignActiveNotification = "AKApplicationWillResignActive";
const char* const kAKApplicationWillBecomeActiveNotification = "AKApplicationWillBecomeActive";
const char* const kAKApplicationDidResignActiveNotification = "AKApplicationDidResignActive";
const char* const kAKApplicationDidBecomeActiveNotification = "AKApplicationDidBecomeActive";
const char* const kAKWindowDidBecomeKeyNotification = "AKWindowDidBecomeKey";
const char* const kAKWindowDidResignKeyNotification = "AKWindowDidResignKey";
const char* const kAKViewFrameDidChangeNotification = "AKViewFrameDidChange";
const char* const kAKViewBoundsDidChangeNotification = "AKViewBoundsDidChange";
const char* const kAKScreensDidChangeNotification = "AKScreensDidChange";
const char* const kAKApplicationWillBeginModalSessionNotification = "AKApplicationWillBeginModalSession";

AKNotificationCenter& AKNotificationCenter::GetDefault() {
  static AKNotificationCenter* center = new AKNotificationCenter;  // lives until exit
  return *center;
}

uint64_t AKNotificationCenter::AddObserver(const std::string& name, const AKObject* object,
                                           Observer observer, const void* owner) {
  uint64_t token = nextToken_++;
  entries_.push_back({token, name, object, owner, std::make_shared<Observer>(std::move(observer))});
  return token;
}

// An unknown or already removed token changes nothing.
void AKNotificationCenter::RemoveObserver(uint64_t token) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].token == token) {
      entries_.erase(entries_.begin() + long(i));
      return;
    }
  }
}

void AKNotificationCenter::RemoveObserversOfOwner(const void* owner) {
  // Null is the default owner, so letting it through would remove the registrations made without
  // one.
  if (!owner) return;
  std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
}

void AKNotificationCenter::RemoveObserversOfObject(const AKObject* object) {
  // A null object marks an observer of any object; without this check those registrations would go
  // too.
  if (!object) return;
  std::erase_if(entries_, [object](const Entry& e) { return e.object == object; });
}

void AKNotificationCenter::Post(const AKNotification& notification) {
  // Observers may add and remove registrations while being called: walk a snapshot of tokens
  // and call only those still registered when their turn comes.
  std::vector<uint64_t> tokens;
  // A registration added by an observer during the calls is not in this snapshot, so it first
  // hears the next post.
  for (const Entry& e : entries_) {
    if ((e.name.empty() || e.name == notification.name) &&
        (!e.object || e.object == notification.object)) {
      tokens.push_back(e.token);
    }
  }
  for (uint64_t token : tokens) {
    // This reference keeps the callable alive through its own call, even when the observer removes
    // its registration meanwhile.
    std::shared_ptr<Observer> observer;
    for (const Entry& e : entries_) {
      if (e.token == token) {
        observer = e.observer;
        break;
      }
    }
    if (observer) (*observer)(notification);
  }
}
